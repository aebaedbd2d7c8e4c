// kelvane rename: one item, or a folder with everything below it.
#include <cstdio>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/WriteRun.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane rename ARCHIVE OLD NEW\n"
    "\n"
    "Renames the item stored as OLD to NEW. A folder takes everything below it\n"
    "along. Only the names change: the items' data is copied as it is. NEW is\n"
    "stored as add stores names: a leading \"/\" and \"..\" parts dropped.\n"
    "\n"
    "Options:\n"
    "  -q, --quiet              no progress line\n"
    "  -h, --help               show this help\n"
    "\n"
    "The exit status is 0 when the item was renamed, 1 when there is no item\n"
    "OLD or another item is already named NEW (nothing is changed), 2 for a\n"
    "usage error, 130 when interrupted (Ctrl-C leaves the archive as it was).\n";

}  // namespace

int RunRename(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'}, {"quiet", 'q'}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  // Exactly three positionals are needed: the archive, the old name and the new one. Any other
  // count is a usage error, exit 2.
  if (a.Positional.size() != 3) throw EUsageError("rename takes an archive, an old and a new name");
  TCliArchiver archiver;
  // Create is false, so a missing archive is not made. A split or damaged archive is refused here,
  // before any change.
  OpenForWriting(archiver, a.Positional[0], false);
  TWriteRun run(archiver, a.Has("quiet"), false);
  // Both names go from UTF-8 to the archiver's strings. Running the rename inside Run lets a
  // signal roll it back.
  run.Run([&] { archiver.RenameFile(FromUtf8(a.Positional[1]), FromUtf8(a.Positional[2])); });
  // Finish turns the run's record into the exit status 0, 1 or 130.
  return run.Finish();
}

}  // namespace kelvane::cli
