// kelvane info: what the archive as a whole is.
#include <cinttypes>
#include <cstdio>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/ItemFormat.h"
#include "cli/JsonWriter.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane info ARCHIVE [OPTIONS]\n"
    "\n"
    "Describes ARCHIVE: its comment, the number of items, files and folders,\n"
    "sizes, whether it has Zip64 records, the size of a stub in front of it\n"
    "(a self-extractor), for a multi-volume archive its mode and volumes, and\n"
    "whether it is damaged (its directory rebuilt from the local headers, or\n"
    "at odds with its end record).\n"
    "\n"
    "Options:\n"
    "      --json   write the description as JSON\n"
    "  -h, --help   show this help\n";

// Totals over every item of the archive. Size and Compressed leave folders out, but Encrypted
// counts folders and files alike, because Summarize tests encryption before it tests for a folder.
struct TSummary {
  int64_t Items = 0, Files = 0, Folders = 0, Encrypted = 0;
  uint64_t Size = 0, Compressed = 0;
};

// Walks every item once by index. A folder is counted and skipped before its sizes are added, so 3
// files and 2 folders give Items 5, Folders 2 and Files 3, with sizes taken from the 3 files only.
TSummary Summarize(TCliArchiver& archiver) {
  TSummary s;
  s.Items = archiver.ItemCount();
  for (int32_t i = 0; i < archiver.ItemCount(); ++i) {
    const TDirItem& item = archiver.Item(i);
    if (!EncryptionName(item).empty()) ++s.Encrypted;
    if (IsFolder(item)) {
      ++s.Folders;
      continue;
    }
    s.Size += item.UncompressedSize();
    s.Compressed += item.CompressedSize();
  }
  // Counted as list counts them: a folder item with a hidden or system mark
  // is still a folder.
  s.Files = s.Items - s.Folders;
  return s;
}

// Adds an s unless N is exactly 1: Counted(1, "file") is "1 file", and Counted(0, "item") is "0
// items".
std::string Counted(int64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Any mode other than spanning and splitting, smNone included, is shown as "none".
const char* SpanningName(TKelSpanningMode mode) {
  switch (mode) {
    case smSpanning:
      return "spanned";
    case smSplitting:
      return "split";
    default:
      return "none";
  }
}

void PrintText(TCliArchiver& archiver, const std::string& path, const TSummary& s,
               const std::vector<TVolumeFile>& volumes) {
  std::printf("Archive:       %s\n", DisplayText(FromUtf8(path)).c_str());
  const std::string comment = CommentText(archiver.Comment());
  std::printf("Comment:       %s\n",
              comment.empty() ? "(none)" : DisplayText(FromUtf8(comment)).c_str());
  std::printf("Items:         %s (%s, %s)\n", Counted(s.Items, "item").c_str(),
              Counted(s.Files, "file").c_str(), Counted(s.Folders, "folder").c_str());
  std::printf("Encrypted:     %s\n", Counted(s.Encrypted, "item").c_str());
  std::printf("Size:          %" PRIu64 " bytes (%s)\n", s.Size,
              HumanBytes(double(s.Size)).c_str());
  std::printf("Compressed:    %" PRIu64 " bytes (%s), %d%% saved\n", s.Compressed,
              HumanBytes(double(s.Compressed)).c_str(), SavedPercent(s.Size, s.Compressed));
  // The archive's bytes on disk are the sum of its volumes. A missing volume has a negative Size
  // and adds nothing, so volumes of 100 and -1 bytes give 100.
  int64_t archiveBytes = 0;
  for (const TVolumeFile& v : volumes)
    archiveBytes += v.Size > 0 ? v.Size : 0;
  std::printf("Archive size:  %" PRId64 " bytes (%s)\n", archiveBytes,
              HumanBytes(double(archiveBytes)).c_str());
  std::printf("Zip64:         %s\n", archiver.Zip64() ? "yes" : "no");
  std::printf("Stub size:     %" PRId64 " bytes\n", archiver.StubSize());
  std::printf("Spanning mode: %s\n", SpanningName(archiver.SpanningMode()));
  // Three cases, checked in this order: a directory rebuilt from the local headers, then a
  // directory that disagrees (a non-empty message), else undamaged.
  const TKelDirRecovery recovery = archiver.DirRecovery();
  if (recovery.Rebuilt())
    std::printf("Damaged:       yes, in its %s: %s; directory rebuilt from the local headers\n",
                RecoveryPart(recovery.Cause), RecoveryText(recovery).c_str());
  else if (const std::string disagreement = archiver.DirectoryDisagreement(); !disagreement.empty())
    std::printf("Damaged:       yes, in its central directory: %s\n", disagreement.c_str());
  else
    std::printf("Damaged:       no\n");
  std::printf("Volumes:       %zu\n", volumes.size());
  // A single-volume archive gets no volume lines; the count above already shows it.
  if (volumes.size() > 1)
    for (const TVolumeFile& v : volumes) {
      if (v.Size < 0)
        std::printf("  %s (missing)\n", DisplayText(FromUtf8(v.Path)).c_str());
      else
        std::printf("  %s (%" PRId64 " bytes)\n", DisplayText(FromUtf8(v.Path)).c_str(), v.Size);
    }
}

void PrintJson(TCliArchiver& archiver, const std::string& path, const TSummary& s,
               const std::vector<TVolumeFile>& volumes) {
  // Writes the same facts as PrintText except the summed archive size, with the damage fields
  // written by WriteDamageJson. The comment is written even when it is empty, as "".
  TJsonWriter json(stdout);
  json.BeginObject();
  json.Field("archive", ValidUtf8(FromUtf8(path)));
  json.Field("comment", CommentText(archiver.Comment()));
  json.Field("items", s.Items);
  json.Field("files", s.Files);
  json.Field("folders", s.Folders);
  json.Field("encrypted", s.Encrypted);
  json.Field("size", s.Size);
  json.Field("compressed", s.Compressed);
  json.Field("zip64", archiver.Zip64());
  json.Field("stubSize", archiver.StubSize());
  json.Field("spanningMode", SpanningName(archiver.SpanningMode()));
  WriteDamageJson(json, archiver);
  json.Key("volumes");
  json.BeginArray();
  for (const TVolumeFile& v : volumes) {
    json.BeginObject();
    json.Field("path", ValidUtf8(FromUtf8(v.Path)));
    json.Key("size");
    // A missing volume gets a null size instead of its negative marker.
    if (v.Size < 0)
      json.Null();
    else
      json.Number(v.Size);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  json.Finish();
}

}  // namespace

// Takes exactly one archive and no masks. It opens the archive and lets WarnIfDamaged report
// damage, then gathers the totals and volumes before printing either form. Damage does not change
// the exit status, which is ExitOk.
int RunInfo(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'}, {"json"}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  // Naming no archive and naming two or more are separate usage errors.
  if (a.Positional.size() != 1)
    throw EUsageError(a.Positional.empty() ? "no archive named" : "info takes one archive");
  TCliArchiver& archiver = ArchiverUntilExit();
  archiver.OpenForReading(a.Positional[0]);
  WarnIfDamaged(archiver);
  const TSummary summary = Summarize(archiver);
  const std::vector<TVolumeFile> volumes = archiver.VolumeFiles();
  if (a.Has("json"))
    PrintJson(archiver, a.Positional[0], summary, volumes);
  else
    PrintText(archiver, a.Positional[0], summary, volumes);
  return ExitOk;
}

}  // namespace kelvane::cli
