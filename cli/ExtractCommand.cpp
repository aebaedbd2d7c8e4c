// kelvane extract: the selected items below a destination folder.
#include <algorithm>
#include <cstdio>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/DiskFile.h"
#include "cli/ItemRun.h"
#include "platform/FileSystem.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane extract ARCHIVE [MASK...] [-x EXCLUDE...] [-d DIR] [OPTIONS]\n"
    "       kelvane x ...\n"
    "\n"
    "Extracts the items of ARCHIVE (a split set is named by its last volume)\n"
    "with their stored folders, times and attributes. Stored names never reach\n"
    "outside DIR: leading \"/\" and \"..\" parts are dropped (on Windows drives\n"
    "too; device names such as CON get \"_\" in front, and \":\" and trailing\n"
    "dots or spaces become \"_\"). A \"\\\" separates folders only in items made\n"
    "on DOS or Windows hosts (elsewhere it is part of a Linux file name), and a\n"
    "name that is not UTF-8 comes back as the bytes it was stored with.\n"
    "Nothing is written through a link in DIR.\n"
    "\n"
    "MASK selects items by stored name (\"*\" and \"?\" match any characters,\n"
    "\"/\" included; case counts, except on Windows); a MASK that names a folder\n"
    "selects everything below it too; default: every item.\n"
    "\n"
    "Options:\n"
    "  -d, --dir DIR            extract below DIR (made when missing; default: .)\n"
    "  -x, --exclude MASK...    leave out the items these masks select\n"
    "      --overwrite WHEN     existing files: always, never, prompt, newer (the\n"
    "                           item is newer), older (the item is older); default:\n"
    "                           prompt on a terminal, never otherwise\n"
    "  -p, --password PW        password of encrypted items\n"
    "      --password-file FILE read the password from the first line of FILE\n"
    "                           (\"-\": standard input)\n"
    "      --no-dirs            put every file directly in DIR\n"
    "      --no-recurse         a mask selects only items in the folder it names\n"
    "      --attrs, --no-attrs  give files their stored attributes (default) or "
    "not\n" KEL_NAME_ENCODING_HELP
    "  -v, --verbose            name each item as it is done\n"
    "  -q, --quiet              no progress line, no names of kept files\n"
    "  -h, --help               show this help\n"
    "\n"
    "Without a terminal nobody is asked: an item whose password is missing or\n"
    "wrong fails. An existing file that is not replaced is named on standard\n"
    "error (\"kept: NAME (exists)\"). The exit status is 0 when every item was\n"
    "extracted, 1 when any failed or was kept or the archive is damaged (its\n"
    "items were recovered from the local headers), 2 for a usage error.\n";

// Without --overwrite, prompting is chosen only when standard input is a terminal, where someone
// can answer.
TKelOverwriteMode OverwriteMode(const TParsedArgs& a) {
  if (!a.Has("overwrite")) return IsTerminal(0) ? omPrompt : omNever;
  const std::string v = a.Last("overwrite");
  if (v == "always") return omAlways;
  if (v == "never") return omNever;
  if (v == "prompt") return omPrompt;
  if (v == "newer") return omIfNewer;
  if (v == "older") return omIfOlder;
  // Unknown values are usage errors, raised before the archive is opened.
  throw EUsageError("--overwrite takes always, never, prompt, newer or older, not '" + v + "'");
}

// Reasons without their own wording fall back to plain "exists".
const char* KeepReasonText(TKelKeepReason reason) {
  switch (reason) {
    case krNotOlder:
      return "exists, not older than the item";
    case krNotNewer:
      return "exists, not newer than the item";
    case krReadOnly:
      return "exists, read-only";
    default:
      return "exists";
  }
}

}  // namespace

// Options are checked first, then the archive is opened and warned about, the folder made,
// extraction options set, and the item run made; the exit status weighs failures, kept files,
// damage, unmatched masks and unprocessed items alike.
int RunExtract(const std::vector<std::string>& args) {
  std::vector<TOptionSpec> specs = ItemRunOptions();
  specs.insert(specs.end(),
               {{"dir", 'd', true}, {"overwrite", 0, true}, {"no-dirs"}, {"attrs"}, {"no-attrs"}});
  const TParsedArgs a = ParseArgs(args, specs);
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (a.Positional.empty()) throw EUsageError("no archive named");
  if (a.Has("attrs") && a.Has("no-attrs")) throw EUsageError("give either --attrs or --no-attrs");
  const TKelOverwriteMode overwrite = OverwriteMode(a);
  const std::vector<std::string> masks(a.Positional.begin() + 1, a.Positional.end());

  // The process-long archiver is used because extraction only reads, so nothing is left open for
  // writing when the process ends.
  TCliArchiver& archiver = ArchiverUntilExit();
  // Passwords and the name encoding are applied before the archive is opened.
  ApplyPasswordOptions(archiver, a);
  ApplyNameEncoding(archiver, a);
  archiver.OpenForReading(a.Positional[0]);
  WarnMissingVolumes(archiver);
  // Damage is only remembered here: extraction goes on with what was read, but the exit status
  // becomes 1.
  const bool damaged = WarnIfDamaged(archiver);

  // The destination is made absolute; without --dir it is the current folder.
  const UString dir = FullPath(FromUtf8(a.Last("dir", ".")));
  // A folder that neither exists nor can be made ends the command before any item is touched.
  if (!IsDirectory(dir) && !CreateDirectories(dir)) {
    PrintError("cannot create the folder " + ToUtf8(dir) + ": " + MissingReason(ToUtf8(dir)));
    return ExitFailure;
  }
  archiver.SetBaseDir(dir);
  TKelOptions& o = archiver.Options();
  o.SetOverwriteMode(overwrite);
  o.SetCreateDirs(!a.Has("no-dirs"));
  o.SetRecurse(!a.Has("no-recurse"));
  o.SetSetAttributes(!a.Has("no-attrs"));

  // Unmatched masks are named but do not stop the other masks' items; they still make the exit
  // status 1 below.
  TItemRun run(archiver, masks, a.All("exclude"), a.Has("quiet"));
  for (const std::string& mask : run.UnmatchedMasks())
    PrintError("no item matches " + mask);
  if (a.Has("verbose"))
    run.OnItemDone = [](const std::string& name) { std::printf("%s\n", name.c_str()); };
  // Each failure is one line "NAME: message" on standard error.
  run.OnItemFailed = [](const TItemFailure& f) { PrintError(f.Name + ": " + f.Message); };
  // A file left as it was is an item not extracted: named, and never a success.
  int64_t kept = 0;
  const bool quiet = a.Has("quiet");
  // Kept files are counted even with --quiet, which only hides the line; the name's disk
  // separators become "/", so on Windows "src\a.txt" prints as "src/a.txt".
  archiver.SetOnKeepExisting([&kept, quiet](const UString& name, TKelKeepReason reason) {
    ++kept;
    if (quiet) return;
    UString stored = name;
    std::replace(stored.begin(), stored.end(), PathDelim, u'/');
    PrintError("kept: " + DisplayText(stored) + " (" + KeepReasonText(reason) + ")");
  });
  run.Run([&archiver] { archiver.ExtractFiles(); });
  // The archiver outlives this function and the hook refers to the local kept, so it is cleared as
  // soon as extraction ends.
  archiver.SetOnKeepExisting(nullptr);
  // Standard output is flushed so verbose names come out before the summary on standard error.
  std::fflush(stdout);

  // An interrupted run returns at once, without the counts below.
  if (run.Interrupted()) {
    PrintError("interrupted");
    return ExitInterrupted;
  }
  // Every selected item either ends or fails; one that did neither was not
  // looked at, which must not pass for success.
  const int64_t unaccounted =
      run.SelectedItems() - run.DoneItems() - static_cast<int64_t>(run.Failures().size());
  // With 10 items selected, 7 done and 2 failed, one item is unaccounted for; it is named and
  // keeps the status from 0.
  if (unaccounted > 0)
    PrintError(std::to_string(unaccounted) + " selected items were not processed");
  // Reads as "2 of 10 items failed".
  if (!run.Failures().empty())
    PrintError(std::to_string(run.Failures().size()) + " of " +
               std::to_string(run.SelectedItems()) + " items failed");
  // Success needs all five at once: no failure, no kept file, no damage, every mask matched and
  // every item accounted for.
  return run.Failures().empty() && kept == 0 && !damaged && run.UnmatchedMasks().empty() &&
                 unaccounted <= 0
             ? ExitOk
             : ExitFailure;
}

}  // namespace kelvane::cli
