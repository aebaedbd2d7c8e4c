/*
 * Holds what every archive-changing command does around its change. OpenForWriting opens an
 * existing archive read-write, or creates one, and refuses a split or damaged archive after
 * closing it. A TWriteRun is built on an opened archiver and can be given CountWholeFiles and
 * Accept; Run then attaches handlers to the archiver's events and calls the change. The handlers
 * record cancels, failures, changed sources and stored items in the run's fields. Finish turns
 * these into the exit status, and the destructor detaches every handler again.
 */
#include "cli/WriteRun.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/DiskFile.h"
#include "cli/Interrupt.h"
#include "platform/FileSystem.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

constexpr int32_t NativeWriteError = 46;
constexpr int32_t NativeDiskFull = 65;

// Size on disk for the progress bar; a negative result from DiskFileSize counts as 0.
uint64_t DiskSize(const UString& path) {
  return static_cast<uint64_t>(std::max<int64_t>(DiskFileSize(path), 0));
}

}  // namespace

bool OpenForWriting(TCliArchiver& archiver, const std::string& path, bool create) {
  const UString name = FromUtf8(path);
  archiver.SetFileName(name);
  if (!IsFile(name)) {
    // Reached for a missing path when creating is not allowed, or when the path is a directory;
    // either way it goes to RequireArchiveFile before any create.
    if (!create || IsDirectory(name)) RequireArchiveFile(path);
    archiver.OpenArchive(fmCreate);
    return true;
  }
  archiver.OpenWaiting(fmOpenReadWrite | fmShareDenyWrite);
  // Volumes are written once: a set is changed as one file, made by repair.
  if (archiver.SpanningMode() != smNone) {
    archiver.CloseArchive();
    throw std::runtime_error(path +
                             ": a split archive cannot be changed; 'kelvane repair' makes it one "
                             "file, which can");
  }
  // A rebuilt directory is reported first; only when there is none is the structure check
  // consulted.
  std::string damage = RecoveryText(archiver.DirRecovery());
  if (damage.empty()) {
    const std::string structure = archiver.StructureDamage();
    if (!structure.empty()) damage = "structure invalid: " + structure;
  }
  if (!damage.empty()) {
    archiver.CloseArchive();
    throw std::runtime_error(path + " is damaged (" + damage +
                             "); it was not changed. 'kelvane repair' rebuilds it.");
  }
  return false;
}

void DropIfEmpty(TCliArchiver& archiver, bool created) {
  // Only a file this run made, still open and holding no item, is closed and deleted; an archive
  // that existed before is never removed here.
  if (!created || !archiver.Active() || archiver.ItemCount() > 0) return;
  const UString name = archiver.FileName();
  archiver.CloseArchive();
  RemoveFile(name);
}

TWriteRun::TWriteRun(TCliArchiver& archiver, bool quiet, bool verbose)
    : FArchiver(archiver), FQuiet(quiet), FVerbose(verbose) {}

// Every handler captures this run. Detaching them keeps the archiver, which outlives the run, from
// calling into a destroyed object.
TWriteRun::~TWriteRun() {
  FArchiver.SetOnOverallProgress(nullptr);
  FArchiver.SetOnFileProgress(nullptr);
  FArchiver.SetOnProcessFileFailure(nullptr);
  FArchiver.SetOnSourceChanged(nullptr);
  FArchiver.SetOnConfirmProcessFile(nullptr);
}

void TWriteRun::Run(const std::function<void()>& change) {
  const bool terminal = !FQuiet && IsTerminal(2);
  // Ctrl-C while files are gathered: the rest are passed over and the commit
  // stops at its first report, before it writes anything.
  FArchiver.SetOnConfirmProcessFile(
      [this](TKelBaseArchiver*, const UString& path, TKelProcessOperation, bool& confirm) {
        if (Interrupted()) {
          confirm = false;
          FCancelled = true;
        } else if (Accept && !Accept(path)) {
          confirm = false;
        }
      });
  FArchiver.SetOnOverallProgress([this, terminal](TKelBaseArchiver*, double, TKelProcessOperation,
                                                  TKelProgressPhase phase, bool& cancel) {
    // Item operations get their bar at the overall start, sized by the archiver's pending bytes.
    if (phase == ppStart && !FBar) MakeBar(terminal);
    // The end report comes once the change stands: a stop asked for before
    // it came too late, and nothing was rolled back.
    if (phase == ppEnd)
      FCancelled = false;
    else if (Interrupted())
      cancel = FCancelled = true;
  });
  // Whole files report their start before the overall one.
  FArchiver.SetOnFileProgress([this, terminal](TKelBaseArchiver*, const UString& name,
                                               double progress, TKelProcessOperation,
                                               TKelProgressPhase phase, bool& cancel) {
    if (phase == ppStart && !FBar && FWholeFiles) MakeBar(terminal);
    if (FBar) {
      switch (phase) {
        case ppStart:
          // In whole-file mode the bar is sized by FTotal, and each start is sized by the file's
          // size on disk.
          FBar->ItemStart(name, FWholeFiles ? DiskSize(name) : FArchiver.ItemSize(name));
          break;
        case ppProcess:
          FBar->ItemProgress(progress);
          break;
        case ppEnd:
          FBar->ItemEnd();
          break;
      }
    }
    if (phase == ppEnd) {
      ++FStored;
      if (FVerbose) {
        if (FBar) FBar->Clear();
        std::printf("%s\n", DisplayText(name).c_str());
        std::fflush(stdout);
      }
    }
    if (Interrupted()) cancel = FCancelled = true;
  });
  FArchiver.SetOnProcessFileFailure([this](TKelBaseArchiver*, const UString& name,
                                           TKelProcessOperation, int32_t nativeError, int32_t,
                                           const UString& message, TKelAction& action) {
    if (FBar) FBar->Clear();
    TWriteFailure failure{DisplayText(name), DisplayText(message)};
    // A full disk is the archive's failure, whichever item met it.
    if (nativeError == NativeDiskFull)
      PrintError("Cannot write \"" + DisplayText(FArchiver.FileName()) + "\": the disk is full");
    else
      PrintError(failure.Name + ": " + failure.Message);
    FFailures.push_back(std::move(failure));
    if (FBar) FBar->ItemEnd();
    // By default a failed item is skipped and the rest go on.
    action = fxaIgnore;
    // A full disk fails every item after this one too, and an archive with
    // only the items that fitted is not what was asked for: all or nothing.
    if (nativeError == NativeDiskFull || nativeError == NativeWriteError) {
      // Abort makes the change roll back; Finish then says the archive was left as it was.
      action = fxaAbort;
      FOutputFailed = true;
    }
    if (Interrupted()) {
      action = fxaAbort;
      FCancelled = true;
    }
  });
  FArchiver.SetOnSourceChanged([this](TKelBaseArchiver*, const UString& name, TKelProcessOperation,
                                      int64_t stated, int64_t read) {
    if (FBar) FBar->Clear();
    PrintError("warning: " + DisplayText(name) + ": its size changed while it was read (" +
               std::to_string(stated) + " bytes when opened); stored as read, " +
               std::to_string(read) + " bytes");
    ++FChanged;
  });
  TInterruptScope interrupts;
  try {
    change();
  } catch (...) {
    FBar.reset();
    // An update the change left open is cancelled before the error is rethrown to the command.
    if (FArchiver.InUpdate()) FArchiver.CancelUpdate();
    throw;
  }
  FBar.reset();
}

void TWriteRun::MakeBar(bool terminal) {
  FBar = std::make_unique<TProgressBar>(stderr, terminal,
                                        FWholeFiles ? FTotal : FArchiver.PendingBytes());
}

int TWriteRun::Finish() {
  std::fflush(stdout);
  // Order matters: a rollback by signal is reported alone with 130, before output failures or item
  // failures are looked at.
  if (FCancelled) {
    PrintError(RolledBackText);
    return ExitInterrupted;
  }
  if (Interrupted())
    PrintError("interrupted once the change was complete; the archive holds the change");
  // A write refused by the disk aborted the whole change, so per-item failures are not counted
  // after it.
  if (FOutputFailed) {
    PrintError("the archive could not be written; it was left as it was");
    return ExitFailure;
  }
  if (FChanged > 0)
    PrintError(std::to_string(FChanged) + (FChanged == 1 ? " file" : " files") +
               " changed while being read");
  if (!FFailures.empty())
    PrintError(std::to_string(FFailures.size()) + (FFailures.size() == 1 ? " item" : " items") +
               " failed");
  // Example: 2 failed items and no changed source print "2 items failed" and give 1; no failures
  // and no changes give 0.
  return FFailures.empty() && FChanged == 0 ? ExitOk : ExitFailure;
}

}  // namespace kelvane::cli
