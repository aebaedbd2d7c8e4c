// kelvane merge: the items of other archives appended to one, each other
// archive in a commit of its own.
#include <cstdio>
#include <stdexcept>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/DiskFile.h"
#include "cli/Interrupt.h"
#include "cli/WriteRun.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane merge ARCHIVE OTHER... [OPTIONS]\n"
    "\n"
    "Appends the items of each OTHER archive to ARCHIVE, which is made when it\n"
    "is missing. Their data is copied as it is stored: nothing is decoded or\n"
    "encrypted again. OTHER may have a self-extractor stub in front.\n"
    "\n"
    "Options:\n"
    "      --overwrite WHEN     an item named as one ARCHIVE has already:\n"
    "                           never (default: keep ARCHIVE's), always,\n"
    "                           newer (take it when it is newer), older\n"
    "  -q, --quiet              no progress line\n"
    "  -h, --help               show this help\n"
    "\n"
    "Each OTHER is merged in one commit; Ctrl-C rolls the running one back.\n"
    "The exit status is 0 when every OTHER was merged, 1 when one could not\n"
    "be read (the ones before it stay merged), 2 for a usage error, 130 when\n"
    "interrupted.\n";

// Maps the --overwrite word to the archiver's mode. Any other word, including one in a different
// case, is a usage error.
TKelOverwriteMode OverwriteMode(const std::string& when) {
  if (when == "never") return omNever;
  if (when == "always") return omAlways;
  if (when == "newer") return omIfNewer;
  if (when == "older") return omIfOlder;
  throw EUsageError("--overwrite takes never, always, newer or older, not '" + when + "'");
}

}  // namespace

int RunMerge(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'}, {"overwrite", 0, true}, {"quiet", 'q'}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (a.Positional.empty()) throw EUsageError("no archive named");
  if (a.Positional.size() < 2) throw EUsageError("no archive to merge named");
  const TKelOverwriteMode mode = OverwriteMode(a.Last("overwrite", "never"));
  const std::vector<std::string> others(a.Positional.begin() + 1, a.Positional.end());
  uint64_t total = 0;
  // Every OTHER is checked and sized before ARCHIVE is opened, so an unreadable one stops the
  // command before anything is written. The sum of their sizes is the progress total.
  for (const std::string& other : others) {
    RequireArchiveFile(other);
    const int64_t size = DiskFileSize(FromUtf8(other));
    if (size < 0) throw std::runtime_error(other + ": cannot be read");
    total += static_cast<uint64_t>(size);
  }

  TCliArchiver archiver;
  // Created says whether this call made ARCHIVE, and it is passed to DropIfEmpty on both the
  // failure path and the normal path.
  const bool created = OpenForWriting(archiver, a.Positional[0], true);
  archiver.Options().SetOverwriteMode(mode);
  TWriteRun run(archiver, a.Has("quiet"), false);
  run.CountWholeFiles(total);
  size_t merged = 0;
  try {
    run.Run([&] {
      for (const std::string& other : others) {
        try {
          archiver.MergeWith(FromUtf8(other));
        } catch (const std::exception& e) {
          // Prefixes the error with the OTHER that caused it. The throw ends the loop, and the
          // OTHERs merged before it stay merged.
          throw std::runtime_error(other + ": " + e.what());
        }
        // A rolled-back commit is not counted as merged.
        if (run.RolledBack()) break;
        ++merged;
        // An interrupt after a commit that was not rolled back keeps that merge and stops before
        // the next OTHER.
        if (Interrupted()) break;
      }
    });
  } catch (...) {
    DropIfEmpty(archiver, created);
    throw;
  }
  DropIfEmpty(archiver, created);
  // Each OTHER is a commit of its own: the ones before an interrupt stay.
  if (Interrupted() && merged > 0 && merged < others.size()) {
    for (size_t i = 0; i < merged; ++i)
      PrintError(others[i] + ": merged");
    for (size_t i = merged; i < others.size(); ++i)
      PrintError(others[i] + ": not merged");
    run.RolledBackText = "interrupted; the merge of " + others[merged] + " was rolled back";
  }
  // The exit status comes from run.Finish, after RolledBackText has been set above when it
  // applies.
  return run.Finish();
}

}  // namespace kelvane::cli
