/*
 * Records what happened to each item a run did not write, and hooks the engine's events during
 * extraction to fill that record and to put a zone mark on written files. TRunTally keys items by
 * name with PathDelim turned into "/". It keeps the first outcome noted per item and the first
 * failure message, and turns them into one summary line. Each TSFXArchiver hook calls the TKelvane
 * handler first and then reads the answer it left. The zone mark needs this order per item:
 * ppStart clears the per-item state, DoExtractFile and DoConfirmOverwrite fill it, and ppEnd uses
 * it.
 */
#include "app/SFXArchiver.h"

#include <algorithm>

#include "app/ZoneMark.h"
#include "engine/KelDestPath.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {

// Resets all three pieces of state so one tally can serve a fresh run; RunTest clears it just
// before testing.
void TRunTally::Clear() {
  FItems.clear();
  FFirstFailure.clear();
  FAborted = false;
}

namespace {

// Events see disk separators, the password question the stored ones: one item
// must count once.
UString Key(const UString& name) {
  // Where PathDelim is a backslash, "dir\a.txt" from an event and "dir/a.txt" from the password
  // question both become "dir/a.txt".
  UString key = name;
  std::replace(key.begin(), key.end(), PathDelim, u'/');
  return key;
}

}  // namespace

void TRunTally::Note(const UString& name, TItemOutcome outcome, const UString& message) {
  // emplace fails on a key already present, so the first outcome wins. A skip followed by a
  // failure of the same item stays one skipped entry, and the failure message is not taken either.
  if (!FItems.emplace(Key(name), TEntry{outcome}).second) return;
  if (outcome == ioFailed && FFirstFailure.empty()) FFirstFailure = message;
}

std::optional<TItemOutcome> TRunTally::Find(const UString& name) const {
  const auto it = FItems.find(Key(name));
  if (it == FItems.end()) return std::nullopt;
  return it->second.Outcome;
}

// A linear pass over every entry; each comparison adds 0 or 1.
size_t TRunTally::Count(TItemOutcome outcome) const {
  size_t n = 0;
  for (const auto& [name, entry] : FItems)
    n += entry.Outcome == outcome;
  return n;
}

// Example: 2 kept and 1 failed with "disk full", verb "extracted", not aborted, gives "3 items
// were not extracted (2 kept, 1 failed: disk full)". An abort with no items gives only "the run
// was aborted". The counts always come in the order kept, skipped, failed.
std::string TRunTally::Summary(const char* verb) const {
  if (Complete()) return {};
  std::string parts;
  const auto add = [&](size_t n, const char* what) {
    if (n == 0) return;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(n) + " " + what;
  };
  add(Count(ioKept), "kept");
  add(Count(ioSkipped), "skipped for want of a password");
  add(Count(ioFailed), "failed");
  if (!FFirstFailure.empty()) parts += ": " + ToUtf8(FFirstFailure);
  std::string line;
  if (FAborted) line = std::string("the run was aborted");
  if (!FItems.empty()) {
    if (!line.empty()) line += "; ";
    line += std::to_string(FItems.size()) +
            (FItems.size() == 1 ? " item was not " : " items were not ") + verb + " (" + parts +
            ")";
  }
  return line;
}

// The base handler gets the answer and may change DestFileName through the reference. Its final
// value is stored as the path to mark at ppEnd.
void TSFXArchiver::DoConfirmOverwrite(const UString& SourceFileName, UString& DestFileName,
                                      bool& Confirm) {
  TKelvane::DoConfirmOverwrite(SourceFileName, DestFileName, Confirm);
  FExtractingPath = DestFileName;
  // A declined overwrite leaves the existing file. FNotWritten keeps ppEnd from marking it.
  if (!Confirm) {
    FTally.Note(SourceFileName, ioKept);
    FNotWritten = true;
  }
}

void TSFXArchiver::DoPassword(const UString& FileName, AnsiString& NewPassword, bool& SkipFile) {
  TKelvane::DoPassword(FileName, NewPassword, SkipFile);
  // A skipped item is never written, so it is noted and excluded from marking.
  if (SkipFile) {
    FTally.Note(FileName, ioSkipped);
    FNotWritten = true;
  }
}

void TSFXArchiver::DoExtractFile(UString& FileName, uint32_t& FileAttr, const AnsiString& Comment) {
  // Stored after the base handler, which may rename the item through the reference. ppEnd marks
  // this name when no overwrite path was recorded.
  TKelvane::DoExtractFile(FileName, FileAttr, Comment);
  FExtracting = FileName;
}

void TSFXArchiver::DoFileProgress(const UString& FileName, double Progress,
                                  TKelProcessOperation Operation, TKelProgressPhase ProgressPhase,
                                  bool& Cancel) {
  TKelvane::DoFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
  // Only extraction is tracked, and only when a zone mark was given.
  if (Operation != poExtract || !FZoneMark) return;
  // Clearing at each item's start keeps a previous item's name or kept flag from reaching this
  // item's ppEnd.
  if (ProgressPhase == ppStart) {
    FExtracting.clear();
    FExtractingPath.clear();
    FNotWritten = false;
    return;
  }
  if (ProgressPhase != ppEnd || FNotWritten || FExtracting.empty()) return;
  // A kept file is not this archive's: it keeps the mark it has.
  UString path = FExtractingPath;
  // Without an overwrite question there is no destination path. A relative item name is joined to
  // the directory that BaseDirectory derives from BaseDir() and CurrentDirectory().
  if (path.empty())
    path = IsFullDiskPath(FExtracting) ? FExtracting
                                       : BaseDirectory(BaseDir(), CurrentDirectory()) + FExtracting;
  // The mark is written only when IsFile finds a file at the path.
  if (IsFile(path)) WriteZoneMark(path, *FZoneMark);
}

void TSFXArchiver::DoProcessFileFailure(const UString& FileName, TKelProcessOperation Operation,
                                        int32_t NativeError, int32_t ErrorCode,
                                        const UString& ErrorMessage, TKelAction& Action) {
  // After a retry the item is tried again, so no outcome is noted yet.
  TKelvane::DoProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
  if (Action == fxaRetry) return;
  FTally.Note(FileName, ioFailed, ErrorMessage);
  // An abort also flags the run, and Summary puts that first.
  if (Action == fxaAbort) FTally.SetAborted();
}

}  // namespace kelvane
