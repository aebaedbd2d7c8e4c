// What the commands that change an archive share: opening it for writing
// (rolling back an interrupted change of an earlier run, refusing a damaged
// archive), and one commit watched for progress, failures and Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliArchiver.h"
#include "cli/Progress.h"

namespace kelvane::cli {

// Opens the archive at Path for a change. A missing archive is made when
// Create (the result is then true), else it raises std::runtime_error, as it
// does for a damaged archive (a directory that had to be rebuilt, or items
// whose local headers or extents contradict it: writing it would settle the
// damage for good), which is closed again unchanged. Says so
// on standard error when the opening rolled back an interrupted change.
bool OpenForWriting(TCliArchiver& archiver, const std::string& path, bool create);

// Removes an archive this run made when it holds nothing after all (every
// source failed, or the change was interrupted).
void DropIfEmpty(TCliArchiver& archiver, bool created);

struct TWriteFailure {
  std::string Name;
  std::string Message;
};

// Watches one change of an open archive through the archiver's events.
class TWriteRun {
 public:
  TWriteRun(TCliArchiver& archiver, bool quiet, bool verbose);
  ~TWriteRun();
  TWriteRun(const TWriteRun&) = delete;
  TWriteRun& operator=(const TWriteRun&) = delete;

  // Runs Change (which begins and ends an update of its own) with the events
  // attached: a progress line on a terminal, -v names each item stored, a
  // failed item is named and left out (the others go on). Ctrl-C, SIGTERM or
  // SIGHUP stops the commit at its next report and rolls it back; one that
  // comes after the commit's end report finds the change made and keeps it.
  // When Change raises,
  // the open update is cancelled before the error passes on.
  void Run(const std::function<void()>& change);

  // Progress counted in whole files (an archive copied behind a stub, archives
  // merged): the bar's total is TotalBytes and each reported name is a file
  // on disk, not an item of the update.
  void CountWholeFiles(uint64_t totalBytes) {
    FWholeFiles = true;
    FTotal = totalBytes;
  }

  // Asked for each file or folder the engine finds while gathering; false
  // passes it over. Everything is taken when it is empty.
  std::function<bool(const UString& path)> Accept;

  // What Finish says of a change rolled back by a signal.
  std::string RolledBackText = "interrupted; the archive was left as it was";

  // The commit was stopped by a signal and the archive is as it was.
  bool RolledBack() const { return FCancelled; }
  const std::vector<TWriteFailure>& Failures() const { return FFailures; }
  int64_t StoredItems() const { return FStored; }

  // The status the command ends with, after naming failures on standard
  // error: 130 rolled back, 1 failures or files whose size changed while
  // they were read (a full disk rolls the change back), else 0 (an interrupt that came too late to
  // stop the change is named).
  int Finish();

 private:
  void MakeBar(bool terminal);

  TCliArchiver& FArchiver;
  bool FQuiet;
  bool FVerbose;
  bool FCancelled = false;
  bool FOutputFailed = false;  // the archive's disk refused a write
  std::unique_ptr<TProgressBar> FBar;
  std::vector<TWriteFailure> FFailures;
  int64_t FChanged = 0;  // files stored as read after their size changed
  int64_t FStored = 0;
  bool FWholeFiles = false;
  uint64_t FTotal = 0;
};

}  // namespace kelvane::cli
