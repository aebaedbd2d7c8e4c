/*
 * Copies one archiver's option set into another, field by field, when the source is a TKelOptions;
 * a source of any other type is handed to the TPersistent base instead.
 */
#include "engine/KelOptions.h"

namespace kelvane {

void TKelOptions::Assign(const TPersistent& source) {
  if (auto* other = dynamic_cast<const TKelOptions*>(&source)) {
    FStorePath = other->FStorePath;
    FRecurse = other->FRecurse;
    FOverwriteMode = other->FOverwriteMode;
    FCreateDirs = other->FCreateDirs;
    FReplaceReadOnly = other->FReplaceReadOnly;
    FSetAttributes = other->FSetAttributes;
    FSearchAttr = other->FSearchAttr;
    FFlushBuffers = other->FFlushBuffers;
    FOEMFileNames = other->FOEMFileNames;
    FNameCodePage = other->FNameCodePage;
    FFollowLinks = other->FFollowLinks;
    FRepairKeepsDamaged = other->FRepairKeepsDamaged;
    // Returns early so that the base Assign, which is only for sources of other types, never runs
    // after a TKelOptions source has been copied.
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace kelvane
