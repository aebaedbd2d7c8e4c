/*
 * Sets up what extraction and testing share and follows one run of them. The free functions read
 * parsed options into the archiver. TItemRun fixes the selection and its byte total when it is
 * built, and Run attaches handlers that drive a progress bar and the run's counters while the
 * operation executes. FNext links the handlers: each item start advances it, and the failure
 * handler uses it to find the failing item. The destructor detaches every handler.
 */
#include "cli/ItemRun.h"

#include <algorithm>

#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/Interrupt.h"
#include "engine/PasswordFile.h"
#include "platform/CodePage.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane::cli {

std::vector<TOptionSpec> ItemRunOptions() {
  return {{"help", 'h'},           {"exclude", 'x', true, true},
          {"password", 'p', true}, {"password-file", 0, true},
          {"no-recurse"},          {"verbose", 'v'},
          {"quiet", 'q'},          {"name-encoding", 0, true}};
}

void ApplyNameEncoding(TCliArchiver& archiver, const TParsedArgs& args) {
  if (!args.Has("name-encoding")) return;
  const std::string given = args.Last("name-encoding");
  std::string digits = given;
  // Only the first matching prefix is removed: "CP850" and "ibm437" leave 850 and 437, and a bare
  // "932" is kept as it is.
  for (const char* prefix : {"CP", "cp", "Cp", "IBM", "ibm"})
    if (digits.starts_with(prefix)) {
      digits.erase(0, std::string_view(prefix).size());
      break;
    }
  uint32_t page = 0;
  // Allowing at most five digits keeps stoul within range, and the 0xFFFF test then rejects larger
  // values, so both "70000" and "CP" end in the usage error.
  const bool number = !digits.empty() && digits.size() <= 5 &&
                      digits.find_first_not_of("0123456789") == std::string::npos;
  if (number) page = static_cast<uint32_t>(std::stoul(digits));
  if (!number || page == 0 || page > 0xFFFF || !CodePageKnown(static_cast<uint16_t>(page)))
    throw EUsageError("--name-encoding: unknown code page '" + given +
                      "' (give one such as CP437, CP850 or CP932)");
  archiver.Options().SetNameCodePage(static_cast<uint16_t>(page));
}

void ApplyPasswordOptions(TCliArchiver& archiver, const TParsedArgs& args) {
  if (args.Has("password") && args.Has("password-file"))
    throw EUsageError("give either --password or --password-file");
  if (args.Has("password")) archiver.SetPassword(args.Last("password"));
  if (args.Has("password-file")) archiver.SetPassword(ReadPasswordFile(args.Last("password-file")));
  // Asking is allowed only when file descriptor 0, standard input, is a terminal.
  archiver.SetCanAskPassword(IsTerminal(0));
}

void WarnMissingVolumes(TCliArchiver& archiver) {
  if (archiver.SpanningMode() == smNone) return;
  for (const TVolumeFile& v : archiver.VolumeFiles())
    if (v.Size < 0) PrintError("volume " + DisplayText(FromUtf8(v.Path)) + " is missing");
}

TItemRun::TItemRun(TCliArchiver& archiver, const std::vector<std::string>& masks,
                   const std::vector<std::string>& exclusions, bool quiet)
    : FArchiver(archiver), FQuiet(quiet) {
  TKelArchiveItem f;
  for (const std::string& mask : masks) {
    // Each mask is first tried alone to find the ones that match nothing. The Select of all masks
    // together must come last, because it leaves the selection that the operation will use.
    archiver.Select({mask}, exclusions);
    if (!archiver.FindFirst(f)) FUnmatched.push_back(mask);
  }
  archiver.Select(masks, exclusions);
  FItems = archiver.SelectedItems();
  for (const int32_t index : FItems) {
    const TDirItem& item = archiver.Item(index);
    // Directories add no bytes, so the progress total counts file data only.
    const uint64_t size = item.IsDirectory() ? 0 : item.UncompressedSize();
    FSizes.push_back(size);
    FSelectedBytes += size;
  }
  FSelectedItems = static_cast<int64_t>(FSizes.size());
}

TItemRun::~TItemRun() {
  // The handlers capture this, so they are cleared before the run goes away while the archiver
  // lives on.
  FArchiver.SetOnFileProgress(nullptr);
  FArchiver.SetOnProcessFileFailure(nullptr);
  FArchiver.SetOnLocalRecordWarning(nullptr);
  FArchiver.SetBeforeQuestion(nullptr);
}

const TDirItem* TItemRun::StartedItem(const UString& name) const {
  // FNext is one past the last started item, so 0 means no item has started yet.
  if (FNext == 0 || FNext > FItems.size()) return nullptr;
  const TDirItem& item = FArchiver.Item(FItems[FNext - 1]);
  UString stored = item.Name;
  // The engine reports names with the disk separator, while the directory stores '/', so the two
  // are compared after converting.
  std::replace(stored.begin(), stored.end(), u'/', PathDelim);
  return stored == name ? &item : nullptr;
}

bool TItemRun::Interrupted() const {
  return cli::Interrupted();
}

void TItemRun::Run(const std::function<void()>& operation) {
  // The bar appears only when the run is not quiet and standard error is a terminal.
  TProgressBar bar(stderr, !FQuiet && IsTerminal(2), FSelectedBytes);
  FArchiver.SetBeforeQuestion([&bar] { bar.Clear(); });
  FArchiver.SetOnFileProgress([this, &bar](TKelBaseArchiver*, const UString& name, double progress,
                                           TKelProcessOperation, TKelProgressPhase phase,
                                           bool& cancel) {
    switch (phase) {
      case ppStart:
        // An item started beyond the counted ones gets size 0 instead of a read past FSizes.
        bar.ItemStart(name, FNext < FSizes.size() ? FSizes[FNext] : 0);
        ++FNext;
        break;
      case ppProcess:
        bar.ItemProgress(progress);
        break;
      case ppEnd:
        // A cancel is only reported back from here; the item did not end.
        if (Interrupted()) break;
        bar.ItemEnd();
        ++FDoneItems;
        if (OnItemDone) {
          bar.Clear();
          OnItemDone(DisplayText(name));
        }
        break;
    }
    if (Interrupted()) cancel = true;
  });
  FArchiver.SetOnProcessFileFailure([this, &bar](TKelBaseArchiver*, const UString& name,
                                                 TKelProcessOperation, int32_t, int32_t,
                                                 const UString& message, TKelAction& action) {
    TItemFailure failure{DisplayText(name), DisplayText(message)};
    // The engine's message does not say which method it lacks.
    if (const TDirItem* item = StartedItem(name)) {
      const std::string method = UnsupportedMethodText(*item);
      if (!method.empty()) failure.Message += "; " + method;
    }
    bar.Clear();
    bar.ItemEnd();
    if (OnItemFailed) OnItemFailed(failure);
    FFailures.push_back(std::move(failure));
    // Ignore moves on to the next item; after an interrupt the run is aborted instead.
    action = Interrupted() ? fxaAbort : fxaIgnore;
  });
  FArchiver.SetOnLocalRecordWarning([this, &bar](TKelBaseArchiver*, const UString& name,
                                                 TKelLocalRecord record,
                                                 TKelLocalMismatch mismatch) {
    ++FWarnings;
    bar.Clear();
    PrintError("warning: " + DisplayText(name) + ": " + LocalRecordWarningText(record, mismatch) +
               "; read by the central directory");
  });
  TInterruptScope interrupts;
  operation();
  // Clears the progress line so that the caller's summary starts on a clean line.
  bar.Clear();
}

}  // namespace kelvane::cli
