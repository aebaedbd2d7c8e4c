/*
 * Runs the self-extractor without its dialog. Batch extraction drives the dialog's own TForm1
 * through a TBatchView holding the command line's folder and overwrite choice. Listing and testing
 * open the running executable as an archive directly. In extraction and testing, a
 * TTerminalProgress is attached to the archiver and failure events are rerouted to print the
 * message and ignore the item. The archiver's tally then decides between esComplete and
 * esIncomplete. An exception in any of the three ends the run with esError and its message on err.
 */
#include "app/SFXBatch.h"

#include <unistd.h>

#include <exception>

#include "app/Application.h"
#include "app/TerminalProgress.h"
#include "app/uMain.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

// The dialog's view when nobody looks at it: the folder and the check box come
// from the command line, and there is no browser to run.
class TBatchView : public TForm1View {
 public:
  // The folder is set once through SetPathText before the extract handler runs. The folder browser
  // always answers "cancelled", and closing does nothing.
  explicit TBatchView(bool overwrite) : FOverwrite(overwrite) {}
  UString PathText() const override { return FPath; }
  void SetPathText(const UString& text) override { FPath = text; }
  bool OverwriteChecked() const override { return FOverwrite; }
  std::optional<UString> BrowseForFolder(const char*) override { return std::nullopt; }
  void CloseDialog() override {}

 private:
  UString FPath;
  bool FOverwrite;
};

// Every line on err is prefixed with the program name, e.g. "setup: disk full".
void Complain(const TSFXRun& run, std::FILE* err, const std::string& line) {
  std::fprintf(err, "%s: %s\n", run.ProgramName.c_str(), line.c_str());
}

// Reports the exception's message and turns it into esError.
int Failed(const TSFXRun& run, std::FILE* err, const std::exception_ptr& error) {
  Complain(run, err, ToUtf8(ExceptionMessage(error)));
  return esError;
}

// Passed to TTerminalProgress so it knows whether out is a terminal.
bool IsTerminal(std::FILE* f) {
  return ::isatty(::fileno(f)) != 0;
}

// An archiver set up as the dialog's, opened on the running executable.
class TOpenedArchive {
 public:
  // FOwner is declared before FArchiver, so it exists when its address is handed over here; that
  // member order must stay. The dialog's settings and the password are applied before the file is
  // named and opened.
  explicit TOpenedArchive(const TSFXRun& run) : FArchiver(new TSFXArchiver(&FOwner)) {
    ApplyArchiverSettings(*FArchiver);
    if (run.Password) FArchiver->SetPassword(*run.Password);
    FArchiver->SetFileName(run.ExePath);
    FArchiver->OpenArchive(kSFXOpenMode);
  }
  TSFXArchiver& operator*() { return *FArchiver; }
  TSFXArchiver* operator->() { return FArchiver; }

 private:
  TComponent FOwner{nullptr};
  TSFXArchiver* FArchiver;  // owned by FOwner
};

// Reads DOS-packed fields. In date, bits 15-9 are years since 1980, bits 8-5 the month and bits
// 4-0 the day. In time, bits 15-11 are the hour and bits 10-5 the minute; the two-second field is
// dropped. For example, time (13<<11)|(5<<5) prints "13:05".
std::string DosDateTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 15u, date & 31u, time >> 11, (time >> 5) & 63u);
  return text;
}

// On an incomplete tally the summary is printed on err, e.g. "setup: 1 item was not extracted (1
// kept)".
int Finished(const TSFXRun& run, std::FILE* err, const TRunTally& tally, const char* verb) {
  if (tally.Complete()) return esComplete;
  Complain(run, err, tally.Summary(verb));
  return esIncomplete;
}

// A failed item is named and the others still go on; the tally counts it.
void NameFailuresAndGoOn(TKelBaseArchiver& archiver, TTerminalProgress& progress,
                         const TSFXRun& run, std::FILE* err) {
  // The progress line is finished before the message so they do not share a line. fxaIgnore lets
  // the run move on to the next item. progress and run are captured by reference and must outlive
  // the run.
  archiver.SetOnProcessFileFailure(
      [&progress, &run, err](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                             int32_t, const UString& message, TKelAction& action) {
        progress.Finish();
        Complain(run, err, ToUtf8(message));
        action = fxaIgnore;
      });
}

}  // namespace

int RunBatchExtract(const TSFXRun& run, const std::string& dest, std::FILE* out, std::FILE* err) {
  TComponent application(nullptr);
  TBatchView view(run.Overwrite);
  // The form's constructor gets the view and the executable path. The path is put into the view
  // before bnExtractClick, which reads it back through PathText.
  auto* form = new TForm1(&application, view, run.ExePath);  // owned by application
  view.SetPathText(FromUtf8(dest));
  if (run.Password) form->Archiver->SetPassword(*run.Password);
  // The progress gets the tally so it can show it; it is attached before the failure handler is
  // replaced.
  TTerminalProgress progress(out, IsTerminal(out), &form->Archiver->Tally());
  progress.Attach(*form->Archiver);
  NameFailuresAndGoOn(*form->Archiver, progress, run, err);
  try {
    form->bnExtractClick();
  } catch (...) {
    progress.Finish();
    return Failed(run, err, std::current_exception());
  }
  progress.Finish();
  return Finished(run, err, form->Archiver->Tally(), "extracted");
}

int RunList(const TSFXRun& run, std::FILE* out, std::FILE* err) {
  try {
    TOpenedArchive archive(run);
    // Columns: 12-wide sizes, a 16-wide date, then the name.
    std::fprintf(out, "%12s %12s  %-16s  %s\n", "Size", "Packed", "Modified", "Name");
    int64_t size = 0, packed = 0, count = 0;
    TKelArchiveItem item;
    // "*.*" with KelAllItemsAttr walks every item, folders included. A folder's name gets a
    // trailing PathDelim and an encrypted item gets "(encrypted)".
    for (bool found = archive->FindFirst(u"*.*", item, KelAllItemsAttr, u""); found;
         found = archive->FindNext(item)) {
      std::fprintf(
          out, "%12lld %12lld  %s  %s%s\n", static_cast<long long>(item.UncompressedSize),
          static_cast<long long>(item.CompressedSize),
          DosDateTime(item.LastModFileDate, item.LastModFileTime).c_str(),
          ToUtf8(item.StoredPath + item.FileName +
                 ((item.ExternalFileAttributes & faDirectory) ? UString(1, PathDelim) : UString()))
              .c_str(),
          item.Encrypted ? "  (encrypted)" : "");
      size += item.UncompressedSize;
      packed += item.CompressedSize;
      ++count;
    }
    // The total line leaves the date column blank and says "1 item" or "N items".
    std::fprintf(out, "%12lld %12lld  %-16s  %lld item%s\n", static_cast<long long>(size),
                 static_cast<long long>(packed), "", static_cast<long long>(count),
                 count == 1 ? "" : "s");
    archive->CloseArchive();
  } catch (...) {
    return Failed(run, err, std::current_exception());
  }
  return esComplete;
}

int RunTest(const TSFXRun& run, std::FILE* out, std::FILE* err) {
  try {
    TOpenedArchive archive(run);
    TTerminalProgress progress(out, IsTerminal(out), &archive->Tally());
    progress.Attach(*archive);
    NameFailuresAndGoOn(*archive, progress, run, err);
    // Cleared after opening, so only outcomes noted during the test itself decide the result.
    archive->Tally().Clear();
    archive->TestFiles(u"*.*", KelAllItemsAttr, u"");
    archive->CloseArchive();
    progress.Finish();
    // "No errors found." appears only for a complete tally; otherwise Finished prints the summary
    // with the verb "tested good".
    if (archive->Tally().Complete()) std::fprintf(out, "No errors found.\n");
    return Finished(run, err, archive->Tally(), "tested good");
  } catch (...) {
    return Failed(run, err, std::current_exception());
  }
}

}  // namespace kelvane
