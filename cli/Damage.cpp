/*
 * Turns what the engine reports about a damaged directory into words on standard error or JSON
 * members, plus texts for mismatched local records and unsupported methods. Two kinds of damage
 * are told apart in one order: a directory rebuilt from the local headers comes first, and only
 * when there was no rebuild is the directory's disagreement with its end record asked for.
 * WarnIfDamaged and WriteDamageJson keep that order, so the text and the JSON describe the same
 * case.
 */
#include "cli/Damage.h"

#include "cli/Commands.h"
#include "cli/ItemFormat.h"

namespace kelvane::cli {

std::string RecoveryText(const TKelDirRecovery& recovery) {
  // An empty result stands for "not rebuilt", so callers can test it with empty().
  if (!recovery.Rebuilt()) return {};
  std::string text = RecoveryCauseText(recovery.Cause);
  if (!recovery.Detail.empty()) text += " (" + recovery.Detail + ")";
  return text;
}

bool WarnIfDamaged(TCliArchiver& archiver) {
  const TKelDirRecovery recovery = archiver.DirRecovery();
  // DirectoryDisagreement is consulted only without a rebuild; after a rebuild the rebuilt
  // directory is what is read.
  if (!recovery.Rebuilt()) {
    const std::string disagreement = archiver.DirectoryDisagreement();
    if (disagreement.empty()) return false;
    PrintError("warning: the archive is damaged in its central directory: " + disagreement +
               "; read as its records say");
    return true;
  }
  // After a rebuild the item count is the number recovered: 1 gives "1 item was", 3 gives "3 items
  // were".
  const int32_t items = archiver.ItemCount();
  PrintError(std::string("warning: the archive is damaged in its ") + RecoveryPart(recovery.Cause) +
             ": " + RecoveryText(recovery) + "; " + std::to_string(items) +
             (items == 1 ? " item was" : " items were") + " recovered from the local headers");
  return true;
}

void WriteDamageJson(TJsonWriter& json, TCliArchiver& archiver) {
  const TKelDirRecovery recovery = archiver.DirRecovery();
  // The key "damage" is written before its value is chosen, so every branch below must write
  // exactly one value (an object or null) for the JSON to stay well formed.
  const std::string disagreement = recovery.Rebuilt() ? "" : archiver.DirectoryDisagreement();
  json.Field("damaged", recovery.Rebuilt() || !disagreement.empty());
  json.Key("damage");
  if (!disagreement.empty()) {
    json.BeginObject();
    json.Field("part", "central directory");
    json.Field("cause", "the directory disagrees with its end record");
    json.Field("detail", disagreement);
    json.EndObject();
    return;
  }
  if (!recovery.Rebuilt()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Field("part", RecoveryPart(recovery.Cause));
  json.Field("cause", RecoveryCauseText(recovery.Cause));
  json.Field("detail", recovery.Detail);
  // Only the rebuilt form carries a count; the disagreement object above has none.
  json.Field("recoveredItems", archiver.ItemCount());
  json.EndObject();
}

std::string LocalRecordWarningText(TKelLocalRecord record, TKelLocalMismatch mismatch) {
  const std::string what = LocalMismatchText(mismatch);
  const char* where = record == lrDataDescriptor ? "the data descriptor" : "the local header";
  // A malformed Zip64 field gets its own wording because it is broken in itself, not different
  // from the directory; the mismatch text is not used then.
  if (mismatch == lmZip64Field)
    return std::string(where) + "'s Zip64 field is malformed (repeated or of the wrong length)";
  return std::string(where) + "'s " + what + " differs from the central directory";
}

std::string UnsupportedMethodText(const TDirItem& item) {
  const uint16_t method = item.CompressionMethod;
  if (method == 0 || method == 8) return {};
  const std::string name = MethodName(item);
  std::string text = "method " + std::to_string(method);
  // When MethodName gives only "m" and the number, the parentheses would repeat it and are left
  // out: a name "m99" for method 99 gives "method 99 is not supported".
  if (name != "m" + std::to_string(method)) text += " (" + name + ")";
  return text + " is not supported";
}

}  // namespace kelvane::cli
