// kelvane test: decodes the selected items and verifies them, writing nothing.
#include <cstdio>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/ItemRun.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane test ARCHIVE [MASK...] [-x EXCLUDE...] [OPTIONS]\n"
    "       kelvane t ...\n"
    "\n"
    "Decodes every selected item of ARCHIVE and checks its size and CRC-32 (or\n"
    "AES authentication code); nothing is written. Prints each failed item and\n"
    "a summary.\n"
    "\n"
    "MASK selects items by stored name (\"*\" and \"?\" match any characters,\n"
    "\"/\" included; case counts, except on Windows); a MASK that names a folder\n"
    "selects everything below it too; default: every item.\n"
    "\n"
    "Options:\n"
    "  -x, --exclude MASK...    leave out the items these masks select\n"
    "  -p, --password PW        password of encrypted items\n"
    "      --password-file FILE read the password from the first line of FILE\n"
    "                           (\"-\": standard input)\n"
    "      --no-recurse         a mask selects only items in the folder it names\n"
    "  -v, --verbose            also name each item that is good\n"
    "  -q, --quiet              no progress line\n" KEL_NAME_ENCODING_HELP
    "  -h, --help               show this help\n"
    "\n"
    "A damaged archive, whose directory had to be rebuilt from the local\n"
    "headers, is named as such with the items recovered and verified.\n"
    "\n"
    "The exit status is 0 when every item is good, 1 when any failed or the\n"
    "archive is damaged, 2 for a usage error.\n";

}  // namespace

// Opens the archive for reading, tests the items the masks select, and prints a line per failure
// and a summary. The status also reflects masks that match nothing, items never reported and a
// damaged directory.
int RunTest(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, ItemRunOptions());
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (a.Positional.empty()) throw EUsageError("no archive named");
  // Every positional after the archive is a mask; none means every item.
  const std::vector<std::string> masks(a.Positional.begin() + 1, a.Positional.end());

  // The archiver is held by reference from ArchiverUntilExit rather than made here.
  TCliArchiver& archiver = ArchiverUntilExit();
  ApplyPasswordOptions(archiver, a);
  ApplyNameEncoding(archiver, a);
  archiver.OpenForReading(a.Positional[0]);
  WarnMissingVolumes(archiver);
  // Damage is checked on opening, before the run. It decides the closing report and the status
  // even when every item verifies.
  const bool damaged = WarnIfDamaged(archiver);
  archiver.Options().SetRecurse(!a.Has("no-recurse"));

  TItemRun run(archiver, masks, a.All("exclude"), a.Has("quiet"));
  // An unmatched mask does not stop the test, but it makes the status 1.
  for (const std::string& mask : run.UnmatchedMasks())
    PrintError("no item matches " + mask);
  if (a.Has("verbose"))
    run.OnItemDone = [](const std::string& name) { std::printf("OK      %s\n", name.c_str()); };
  run.OnItemFailed = [](const TItemFailure& f) {
    std::printf("FAILED  %s: %s\n", f.Name.c_str(), f.Message.c_str());
    // Flushed at once, so each failure line keeps its place among the messages on standard error.
    std::fflush(stdout);
  };
  run.Run([&archiver] { archiver.TestFiles(); });

  if (run.Interrupted()) {
    std::fflush(stdout);
    PrintError("interrupted");
    return ExitInterrupted;
  }
  // Every selected item either ends or fails; one that did neither was not
  // looked at, which must not pass for success.
  const int64_t unaccounted =
      run.SelectedItems() - run.DoneItems() - static_cast<int64_t>(run.Failures().size());
  // Example: 5 selected, 3 done and 1 failed leave 1 unaccounted. It is reported, the summary says
  // 1 failed, and the status is 1.
  if (unaccounted > 0)
    PrintError(std::to_string(unaccounted) + " selected items were not processed");
  const size_t failed = run.Failures().size();
  const int64_t tested = run.SelectedItems();
  std::printf("%lld item%s tested, ", static_cast<long long>(tested), tested == 1 ? "" : "s");
  if (failed == 0 && unaccounted <= 0)
    std::printf("all good\n");
  else
    std::printf("%zu failed\n", failed);
  // Good items do not make a good archive: other readers see none of them.
  const TKelDirRecovery recovery = archiver.DirRecovery();
  // Damaged without a rebuilt directory: the disagreement the archiver found is printed instead of
  // a recovery count.
  if (damaged && !recovery.Rebuilt()) {
    std::printf("Archive damaged in its central directory: %s\n",
                archiver.DirectoryDisagreement().c_str());
  } else if (damaged) {
    // After a rebuild, ItemCount is the number of items found from local headers, and DoneItems is
    // how many of them verified.
    const int32_t recovered = archiver.ItemCount();
    std::printf(
        "Archive damaged in its %s: %s; %d item%s recovered from the local headers, %lld "
        "verified\n",
        RecoveryPart(recovery.Cause), RecoveryText(recovery).c_str(), recovered,
        recovered == 1 ? "" : "s", static_cast<long long>(run.DoneItems()));
  }
  std::fflush(stdout);
  // Status 0 needs all four: no failure, no damage, every mask matched and no item left
  // unaccounted.
  return failed == 0 && !damaged && run.UnmatchedMasks().empty() && unaccounted <= 0 ? ExitOk
                                                                                     : ExitFailure;
}

}  // namespace kelvane::cli
