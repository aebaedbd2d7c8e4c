/*
 * Adapts the engine's archiver to the command-line tool. It opens an archive by waiting a bounded
 * time while another process holds it, then reports open warnings and any rollback. Read-only
 * views over the open central directory cover items, sizes, volumes and pending work. Mask
 * selection is translated into the engine's disk form. Question hooks either refuse at once or run
 * FBeforeQuestion before asking. Most accessors call CheckActive first, so the archive must be
 * open. Free helpers expand folder masks and make names printable as UTF-8.
 */
#include "cli/CliArchiver.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "cli/Commands.h"
#include "cli/DiskFile.h"
#include "container/KelDirManager.h"
#include "container/KelUnixFields.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

// The native error code carried by both password refusals in DoPassword.
constexpr int NativeInvalidPassword = 67;
// How long an opening waits for others to let go of the archive.
constexpr auto kWaitForOthers = std::chrono::seconds(5);
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// The in-use case is recognised only by this text in the message.
bool InUseByOthers(const EStreamError& e) {
  return e.Message().find(u"in use by another process") != UString::npos;
}

}  // namespace

void TCliArchiver::OpenForReading(const std::string& path) {
  RequireArchiveFile(path);
  SetFileName(FromUtf8(path));
  // Other processes are denied writing while the archive is read.
  OpenWaiting(fmOpenRead | fmShareDenyWrite);
}

// Only an open error whose message says "in use" is retried; any other error is rethrown at once.
// Past the deadline a runtime_error names the file. Warnings and the rollback notice are printed
// only after a successful open.
void TCliArchiver::OpenWaiting(uint16_t mode) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitForOthers;
  for (;;) {
    try {
      OpenArchive(mode);
      break;
    } catch (const EFOpenError& e) {
      if (!InUseByOthers(e)) throw;
      if (std::chrono::steady_clock::now() >= deadline)
        throw std::runtime_error(ToUtf8(FileName()) +
                                 ": in use by another process; try again when it is done");
      std::this_thread::sleep_for(kWaitStep);
    }
  }
  const std::string path = ToUtf8(FileName());
  for (const UString& warning : OpenWarnings())
    PrintError("warning: " + ToUtf8(warning));
  if (RolledBackInterruptedCommit())
    PrintError(path + ": a change of an earlier run was interrupted; it was rolled back");
}

int32_t TCliArchiver::ItemCount() const {
  CheckActive();
  return DMHandle->CDir.Count();
}

const TDirItem& TCliArchiver::Item(int32_t index) const {
  CheckActive();
  return DMHandle->CDir.GetItemPtr(index);
}

bool TCliArchiver::Zip64() const {
  CheckActive();
  return DMHandle->Zip64();
}

int64_t TCliArchiver::StubSize() const {
  CheckActive();
  return DMHandle->StubSize;
}

int64_t TCliArchiver::VolumeCount() const {
  CheckActive();
  const uint16_t disk = DMHandle->CentralDirEnd.diskNumber;
  // 0xFFFF in the classic record defers to the Zip64 locator's total, taken as at least 1.
  // Otherwise the field is zero-based: diskNumber 2 gives 3 volumes.
  if (disk == 0xFFFF && DMHandle->Zip64())
    return std::max<int64_t>(1, DMHandle->Zip64CentralDirEndLocator.totalNumberOfDisks);
  return int64_t(disk) + 1;
}

std::vector<TVolumeFile> TCliArchiver::VolumeFiles() {
  std::vector<TVolumeFile> files;
  const int64_t count = VolumeCount();
  for (int64_t n = 0; n < count; ++n) {
    UString name = FileName();
    // For 3 volumes the numbers passed are 0, 1 and -1; only the last volume gets -1.
    MakeVolumeFileName(name, n + 1 == count ? -1 : int32_t(n), true);
    TVolumeFile file;
    file.Path = ToUtf8(name);
    // Each volume's size is read from the disk under the name built for it.
    file.Size = DiskFileSize(name);
    files.push_back(std::move(file));
  }
  return files;
}

int32_t TCliArchiver::ModifiedItems() const {
  CheckActive();
  int32_t count = 0;
  for (int32_t i = 0; i < DMHandle->CDir.Count(); ++i)
    count += DMHandle->CDir.GetItemPtr(i).Modified ? 1 : 0;
  return count;
}

// Sums the uncompressed sizes of modified items being added, updated or moved. Folders and other
// operations count 0.
uint64_t TCliArchiver::PendingBytes() const {
  CheckActive();
  uint64_t total = 0;
  for (int32_t i = 0; i < DMHandle->CDir.Count(); ++i) {
    const TDirItem& item = DMHandle->CDir.GetItemPtr(i);
    const bool storedAnew =
        item.Operation == poAdd || item.Operation == poUpdate || item.Operation == poMove;
    if (item.Modified && storedAnew && !item.IsDirectory()) total += item.UncompressedSize();
  }
  return total;
}

uint64_t TCliArchiver::ItemSize(const UString& name) const {
  CheckActive();
  UString stored = name;
  // Stored names use "/", so the disk-form name is converted before lookup.
  std::replace(stored.begin(), stored.end(), PathDelim, u'/');
  int32_t index = -1;
  // An item that is not found gives 0, the same as an empty item.
  if (!DMHandle->CDir.FileExists(stored, index) || index < 0) return 0;
  return DMHandle->CDir.GetItemPtr(index).UncompressedSize();
}

std::optional<std::string> TCliArchiver::LinkTarget(int32_t index) {
  // Longer than any system's path: not a target, whatever the item holds.
  constexpr uint64_t kMaxTarget = 4096;
  const TDirItem& item = Item(index);
  // Encrypted items (bit 0 of the general purpose flag) and targets of 4096 bytes or more are
  // never decoded.
  if (!IsUnixLink(item.CentralDir) || (item.CentralDir.genPurposeFlag & 1) ||
      item.UncompressedSize() >= kMaxTarget)
    return std::nullopt;
  TMemoryStream data;
  // A listing shows what it can and asks nobody anything (a missing volume,
  // a failure): a target that does not decode is left out.
  TNonInteractiveDialogs nobody;
  TCurrentDialogsScope noQuestions(nobody);
  // The caller's failure handler is saved and replaced with one that aborts. A decoding failure
  // then throws here, is swallowed, and yields nullopt.
  const auto failure = OnProcessFileFailure();
  SetOnProcessFileFailure([](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                             int32_t, const UString&, TKelAction& action) { action = fxaAbort; });
  bool decoded = false;
  try {
    ExtractItemToStream(index, data, 0, 0);
    decoded = true;
  } catch (const std::exception&) {
  }
  // Restored before any return, so later operations use the caller's handler again.
  SetOnProcessFileFailure(failure);
  // A partial decode is rejected: the bytes must match the stored uncompressed size exactly.
  if (!decoded || data.Size() != int64_t(item.UncompressedSize())) return std::nullopt;
  return std::string(data.Bytes().begin(), data.Bytes().end());
}

// Picks the encrypted non-folder item with the least compressed size; on a tie the first one
// stays. Returns nullptr when there is none.
const TDirItem* TCliArchiver::SmallestEncryptedItem() const {
  CheckActive();
  const TDirItem* best = nullptr;
  for (int32_t i = 0; i < DMHandle->CDir.Count(); ++i) {
    const TDirItem& item = DMHandle->CDir.GetItemPtr(i);
    if (!(item.CentralDir.genPurposeFlag & 1) || item.IsDirectory()) continue;
    if (!best || item.CompressedSize() < best->CompressedSize()) best = &item;
  }
  return best;
}

void TCliArchiver::Select(const std::vector<std::string>& masks,
                          const std::vector<std::string>& exclusions) {
  // The engine matches item names in disk form (PathDelim); masks are written
  // with "/" as stored names are.
  const auto diskForm = [](const std::string& mask) {
    UString text = FromUtf8(mask);
    std::replace(text.begin(), text.end(), u'/', PathDelim);
    return text;
  };
  // Both mask lists are cleared, so each call replaces the previous selection.
  FileMasks().Clear();
  ExclusionMasks().Clear();
  for (const std::string& m : masks)
    for (const std::string& form : FolderMaskForms(m))
      FileMasks().Add(diskForm(form));
  // No masks selects everything.
  if (masks.empty()) FileMasks().Add(u"*.*");
  for (const std::string& m : exclusions)
    for (const std::string& form : FolderMaskForms(m))
      ExclusionMasks().Add(diskForm(form));
  Options().SetSearchAttr(KelAllItemsAttr);
}

std::vector<int32_t> TCliArchiver::SelectedItems() {
  // TagItems marks the matching items; their indices are then collected in directory order.
  TagItems();
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (Item(i).Tagged) selected.push_back(i);
  return selected;
}

// Without permission to ask, any password question fails at once. A skip is turned into the same
// error, so an encrypted item is never silently left out.
void TCliArchiver::DoPassword(const UString& FileName, AnsiString& NewPassword, bool& SkipFile) {
  // Native error 67 either way; the text tells a missing password from a wrong one.
  const auto refused = [this] {
    EKelException e(NativeInvalidPassword, this);
    // The text depends only on whether a password was set: none gives the "-p or --password-file"
    // hint, otherwise the password is said not to fit.
    e.SetMessage(Password().empty()
                     ? u"encrypted, and no password was given (-p or --password-file)"
                     : u"the password given does not fit");
    return e;
  };
  if (!FCanAskPassword) throw refused();
  if (FBeforeQuestion) FBeforeQuestion();
  TKelvane::DoPassword(FileName, NewPassword, SkipFile);
  if (SkipFile) throw refused();
}

void TCliArchiver::DoConfirmOverwrite(const UString& SourceFileName, UString& DestFileName,
                                      bool& Confirm) {
  // Runs before the base handler may ask anything.
  if (FBeforeQuestion) FBeforeQuestion();
  TKelvane::DoConfirmOverwrite(SourceFileName, DestFileName, Confirm);
}

void TCliArchiver::DoKeepExisting(const UString& FileName, const UString&, TKelKeepReason Reason) {
  // Without a handler nothing is reported, and FBeforeQuestion is not run either.
  if (!FOnKeepExisting) return;
  if (FBeforeQuestion) FBeforeQuestion();
  FOnKeepExisting(FileName, Reason);
}

std::vector<std::string> FolderMaskForms(const std::string& mask) {
  std::string item = mask;
  while (item.size() > 1 && item.back() == '/')
    item.pop_back();
  if (item.find_first_of("*?") != std::string::npos) return {item};
  return {item, item + "/*"};
}

TCliArchiver& ArchiverUntilExit() {
  // Reachable through this pointer to the end, so it is not a leak.
  static TCliArchiver* const archiver = new TCliArchiver();
  return *archiver;
}

// C0 controls, DEL and C1 controls become "?": "a\tb" shows as "a?b".
std::string DisplayText(UStringView text) {
  UString shown(text);
  for (char16_t& c : shown)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  return ValidUtf8(shown);
}

// Names without byte escapes convert directly. Otherwise each code unit IsByteEscape flags becomes
// U+FFFD, unless it follows a high surrogate.
std::string ValidUtf8(UStringView text) {
  if (!HasByteEscapes(text)) return ToUtf8(text);
  UString shown(text);
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool paired = i > 0 && shown[i - 1] >= 0xD800 && shown[i - 1] <= 0xDBFF;
    if (IsByteEscape(shown[i]) && !paired) shown[i] = u'\uFFFD';  // a byte of a name not UTF-8
  }
  return ToUtf8(shown);
}

}  // namespace kelvane::cli
