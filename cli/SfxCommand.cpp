// kelvane sfx: a self-extractor made of a stub and an archive.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/DiskFile.h"
#include "cli/StubLocator.h"
#include "cli/WriteRun.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane sfx ARCHIVE OUTPUT [OPTIONS]\n"
    "\n"
    "Writes OUTPUT, a program that extracts ARCHIVE: the self-extractor stub\n"
    "followed by the archive, with the archive's offsets counting the stub.\n"
    "ARCHIVE itself is not changed, and zip tools still read OUTPUT.\n"
    "\n"
    "Options:\n"
    "      --stub KIND          gui (default: a window), console (a terminal),\n"
    "                           or the path of a stub file\n"
    "  -q, --quiet              no progress line\n"
    "  -h, --help               show this help\n"
    "\n"
    "OUTPUT is written beside its place and takes it, executable, only when\n"
    "complete. The exit status is 0 when OUTPUT was written, 1 when it could\n"
    "not be (an archive with volumes or with a stub already, a missing stub;\n"
    "nothing is changed), 2 for a usage error, 130 when interrupted.\n";

}  // namespace

int RunSfx(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'}, {"stub", 0, true}, {"quiet", 'q'}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  // Two positionals are needed: the archive and the output. OUTPUT is not checked here.
  if (a.Positional.size() != 2) throw EUsageError("sfx takes an archive and an output file");
  const std::string& archive = a.Positional[0];
  RequireArchiveFile(archive);
  TCliArchiver archiver;
  // The archive is only named, not opened for writing: it is read as the source of OUTPUT.
  archiver.SetFileName(FromUtf8(archive));
  // Without --stub the kind is gui. FindStub raises when the stub is missing or is not a program
  // of this system, before anything is written.
  const std::string stub = FindStub(a.Last("stub", "gui"));
  archiver.SetSFXStub(FromUtf8(stub));
  TWriteRun run(archiver, a.Has("quiet"), false);
  // The bar counts whole files against the archive's size on disk; a negative size from
  // DiskFileSize is taken as 0.
  run.CountWholeFiles(static_cast<uint64_t>(std::max<int64_t>(DiskFileSize(FromUtf8(archive)), 0)));
  // MakeSFX runs inside Run, so a failure cancels the open update and a signal stops the write.
  run.Run([&] { archiver.MakeSFX(FromUtf8(a.Positional[1])); });
  return run.Finish();
}

}  // namespace kelvane::cli
