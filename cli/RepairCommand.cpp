// kelvane repair: what can be read of a damaged archive, as a new archive.
#include <cstdio>
#include <set>
#include <stdexcept>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/DiskFile.h"
#include "cli/Interrupt.h"
#include "cli/ItemRun.h"
#include "container/KelZipConst.h"
#include "engine/KelCommitJournal.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane repair ARCHIVE [-o OUTPUT] [OPTIONS]\n"
    "\n"
    "Rebuilds ARCHIVE from what can be read of it (a lost directory is found\n"
    "again from the items themselves) into OUTPUT, or in place of ARCHIVE.\n"
    "Items that verify are copied as they are stored; a damaged item is left\n"
    "out, unless --keep-damaged; an item that cannot be read at all is left\n"
    "out. Each damaged or lost item is named. Names, times, attributes and\n"
    "comments are kept. A split set becomes one file (in place, its other\n"
    "volumes are removed). In place, a change that an earlier run left\n"
    "interrupted is rolled back first.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE        write the repaired archive to FILE\n"
    "      --keep-damaged       keep what decodes of a damaged item, under its\n"
    "                           old CRC-32 (an AES item: under an authentication\n"
    "                           code one bit off), so that every tool still\n"
    "                           reports it damaged\n"
    "  -p, --password PW        the password of encrypted items (without one\n"
    "      --password-file FILE they are copied as stored, unchecked)\n"
    "  -q, --quiet              no progress or summary line\n"
    "  -h, --help               show this help\n"
    "\n"
    "The new archive is written beside its place and takes it only when\n"
    "complete, so a failure or Ctrl-C leaves ARCHIVE as it was. The exit\n"
    "status is 0 when every item was whole, 1 when an item was damaged or left\n"
    "out or the archive could not be repaired, 2 for a usage error, 130 when\n"
    "interrupted.\n";

// What a first read of the archive finds, kept so that it can be compared with what the repaired
// archive holds.
struct TSurvey {
  std::set<std::string> Names;    // every item found, as displayed
  std::set<std::string> Damaged;  // items that do not verify
  bool Interrupted = false;       // stopped by a signal: not complete
};

// Reads Path as far as it can be and tests each item; encrypted items are
// only tested when a password is given, as the repair only decodes them then.
TSurvey Survey(const std::string& path, const TParsedArgs& args) {
  TCliArchiver archiver;
  // A damaged archive must still open here, or nothing of it could be surveyed.
  archiver.SetOpenCorruptedArchives(true);
  ApplyPasswordOptions(archiver, args);
  // No prompt may interrupt the survey; only a password from -p or --password-file is used.
  archiver.SetCanAskPassword(false);
  archiver.OpenForReading(path);
  TSurvey survey;
  std::set<std::string> locked;
  for (int32_t i = 0; i < archiver.ItemCount(); ++i) {
    const TDirItem& item = archiver.Item(i);
    survey.Names.insert(DisplayText(item.Name.Str()));
    // Encrypted items with no password fail their test only for want of it. They are noted so that
    // those failures are not counted as damage.
    if ((item.CentralDir.genPurposeFlag & KelFlagEncrypted) && archiver.Password().empty())
      locked.insert(DisplayText(item.Name.Str()));
  }
  // No masks and no excludes: every item is tested.
  TItemRun run(archiver, {}, {}, args.Has("quiet"));
  run.Run([&archiver] { archiver.TestFiles(); });
  survey.Interrupted = run.Interrupted();
  // Failures and Names both use the displayed name, so the two sets can be matched.
  for (const TItemFailure& failure : run.Failures())
    if (!locked.count(failure.Name)) survey.Damaged.insert(failure.Name);
  return survey;
}

// Repairs Archive into Output; true when a signal stopped it before the
// repaired archive took its place (nothing was then written).
bool RepairInto(const std::string& archive, const std::string& output, const TParsedArgs& args) {
  TCliArchiver archiver;
  archiver.SetFileName(FromUtf8(archive));
  archiver.Options().SetRepairKeepsDamaged(args.Has("keep-damaged"));
  ApplyPasswordOptions(archiver, args);
  archiver.SetCanAskPassword(false);
  // Set by the progress handler when it cancels the repair; this is the only sign of a stop that
  // is returned.
  bool stopped = false;
  archiver.SetOnOverallProgress(
      [&stopped](TKelBaseArchiver*, double, TKelProcessOperation, TKelProgressPhase, bool& cancel) {
        // Each overall report checks for a pending signal; setting cancel asks the archiver to
        // stop.
        if (Interrupted()) cancel = stopped = true;
      });
  TInterruptScope interrupts;
  archiver.RepairArchive(FromUtf8(output));
  return stopped;
}

// The names a repaired archive holds.
std::set<std::string> KeptNames(const std::string& path) {
  TCliArchiver archiver;
  archiver.OpenForReading(path);
  std::set<std::string> names;
  for (int32_t i = 0; i < archiver.ItemCount(); ++i)
    names.insert(DisplayText(archiver.Item(i).Name.Str()));
  return names;
}

}  // namespace

int RunRepair(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'},
                                         {"keep-damaged", 0},
                                         {"output", 'o', true},
                                         {"password", 'p', true},
                                         {"password-file", 0, true},
                                         {"quiet", 'q'}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (a.Positional.size() != 1) throw EUsageError("repair takes one archive");
  const std::string& archive = a.Positional[0];
  RequireArchiveFile(archive);
  // Without -o the output is the archive itself, so the repair goes in place.
  const std::string output = a.Last("output", archive);
  // IsSameFile also catches another spelling of the same path, e.g. a relative one, so that too
  // counts as in place.
  const bool inPlace = output == archive || IsSameFile(FromUtf8(output), FromUtf8(archive));
  // Repair writes: what an interrupted change left is rolled back first.
  if (inPlace && RollBackInterruptedCommit(FromUtf8(archive)))
    PrintError(archive + ": a change of an earlier run was interrupted; it was rolled back");

  // The survey runs before the repair, while the original items can still be read. Its names are
  // what the result is checked against.
  const TSurvey survey = Survey(archive, a);
  if (survey.Interrupted) {
    PrintError("interrupted; nothing was changed");
    return ExitInterrupted;
  }
  // A stop inside the repair leaves ARCHIVE as it was, so the message is the same as for an
  // interrupted survey.
  if (RepairInto(archive, output, a)) {
    PrintError("interrupted; nothing was changed");
    return ExitInterrupted;
  }
  // A signal seen only now came after the repaired archive took its place, so the result is kept
  // and the signal only noted.
  if (Interrupted()) PrintError("interrupted once the repair was complete; it was kept");
  const std::set<std::string> kept = KeptNames(output);
  size_t damaged = 0;
  // For each surveyed name: absent from the output means left out, with the reason taken from the
  // survey. Present and damaged means what decoded was kept, and it is counted.
  for (const std::string& name : survey.Names) {
    const bool bad = survey.Damaged.count(name) > 0;
    if (!kept.count(name)) {
      PrintError(name + (bad ? ": damaged; left out (--keep-damaged keeps what decodes)"
                             : ": could not be read; left out"));
    } else if (bad) {
      PrintError(name + ": damaged; what could be decoded of it is kept, marked damaged");
      ++damaged;
    }
  }
  // Worked example: 10 items surveyed and 8 in the output give 2 lost. With 1 kept item damaged
  // the status is 1; with neither it is 0.
  const size_t lost = survey.Names.size() - kept.size();
  // -q silences only this summary; the left-out and damaged lines above are printed regardless.
  if (!a.Has("quiet"))
    std::printf("%s: %zu of %zu items kept, %zu of them damaged\n", output.c_str(), kept.size(),
                survey.Names.size(), damaged);
  return lost > 0 || damaged > 0 ? ExitFailure : ExitOk;
}

}  // namespace kelvane::cli
