/*
 * Implements the archiver component's lifetime, its property setters and the virtual dispatchers
 * that pass each notification to the assigned handler or to the default answer. The constructor
 * builds the owned options, masks, spanning options and volume descriptor, and the destructor
 * closes the archive before freeing them and wipes the password. Setting the compression level or
 * the mode keeps the two in step, then calls the overridable UpdateCompressionMethod, which
 * TKelvane overrides to choose stored or Deflate. Properties that reshape an open archive
 * (InMemory, Comment) either close and reopen it or run a commit of their own.
 */
#include "engine/Kelvane.h"

#include <algorithm>

#include "coding/KelSecure.h"
#include "container/KelDirManager.h"
#include "engine/KelCommitState.h"
#include "names/StoredName.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

// 6.01, in hundredths: the text is made from integers, so no locale (and no
// floating-point formatting) decides its separator.
constexpr int KelVersionHundredths = 601;

constexpr uint16_t NoZipMethod = 0xFFFF;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflate = 8;

constexpr int NativeBadCompressionMode = 5;
constexpr int NativeNotOpen = 13;
constexpr int NativeBlankInMemoryName = 29;
constexpr int NativeReadOnly = 32;
constexpr int NativeMultiVolumeChange = 52;

}  // namespace

// Plain defaults are the member initialisers; the owned objects are made here.
TKelBaseArchiver::TKelBaseArchiver(TComponent* AOwner) : TComponent(AOwner) {
  // The owned objects are unique_ptr members, so if a later step throws, those already made are
  // freed by the language's member cleanup.
  FOptions = std::make_unique<TKelOptions>();
  // Goes through the setter so that CompressionMode becomes 1 along with the level.
  SetCompressionLevel(clFastest);
  FFileMasks = std::make_unique<TStringList>();
  FExclusionMasks = std::make_unique<TStringList>();
  FNoCompressionMasks = std::make_unique<TStringList>();
  FSpanningOptions = std::make_unique<TKelSpanningOptions>();
  FVolumeNumberInfo = std::make_unique<TKelVolumeNumberInfo>();
}

TKelBaseArchiver::~TKelBaseArchiver() {
  // Closing comes before the owned objects are reset, so the close runs while they still exist.
  CloseArchive();
  FVolumeNumberInfo.reset();
  FOptions.reset();
  FFileMasks.reset();
  FExclusionMasks.reset();
  FNoCompressionMasks.reset();
  FSpanningOptions.reset();
  WipeString(FPassword);
}

// ---- Property accessors

void TKelBaseArchiver::SetCompressionLevel(TKelCompressionLevel value) {
  FCompressionLevel = value;
  // Each level maps to one Deflate mode, while SetCompressionMode maps back by ranges: mode 3
  // reads back as clFastest, and setting clFastest again makes the mode 1.
  switch (value) {
    case clNone:
      FCompressionMode = 0;
      break;
    case clFastest:
      FCompressionMode = 1;
      break;
    case clNormal:
      FCompressionMode = 6;
      break;
    case clMax:
      FCompressionMode = 9;
      break;
  }
  // Runs after both fields are set, so the method choice sees the new mode.
  UpdateCompressionMethod();
}

void TKelBaseArchiver::SetCompressionMode(uint8_t value) {
  // Checked before any field changes, so a rejected value leaves both the level and the mode as
  // they were.
  if (value > 9) throw EKelException(NativeBadCompressionMode, this);
  FCompressionMode = value;
  // Ranges are 0 clNone, 1–3 clFastest, 4–6 clNormal and 7–9 clMax; for example, mode 5 gives
  // clNormal.
  if (value == 0)
    FCompressionLevel = clNone;
  else if (value <= 3)
    FCompressionLevel = clFastest;
  else if (value <= 6)
    FCompressionLevel = clNormal;
  else
    FCompressionLevel = clMax;
  UpdateCompressionMethod();
}

UString TKelBaseArchiver::CurrentVersion() const {
  // For 601, minor is 1 and the major part starts at 6.
  const int minor = KelVersionHundredths % 100;
  UString text;
  // The major digits are put in front one at a time, and the text.empty() test makes a major of 0
  // still yield "0". For 601 this gives "6", then ".", '0' (1/10), '1' (1%10): "6.01 ".
  for (int major = KelVersionHundredths / 100; major > 0 || text.empty(); major /= 10)
    text.insert(text.begin(), static_cast<char16_t>(u'0' + major % 10));
  text += u'.';
  text += static_cast<char16_t>(u'0' + minor / 10);
  text += static_cast<char16_t>(u'0' + minor % 10);
  return text + u" ";
}

void TKelBaseArchiver::SetPassword(const AnsiString& Value) {
  if (&Value == &FPassword) return;  // wiping it would wipe Value
  WipeString(FPassword);             // the old password does not linger in freed memory
  FPassword = Value;
}

void TKelBaseArchiver::SetSpanningMode(TKelSpanningMode value) {
  if (FActive) throw Exception("Cannot set spanning mode on open archive");
  FSpanningMode = value;
}

void TKelBaseArchiver::SetInMemory(bool value) {
  // The same value does nothing, whether the archive is open or closed.
  if (value == FInMemory) return;
  if (!FActive) {
    FInMemory = value;
    return;
  }
  // To memory: the file archive is closed and a new, empty one is opened in memory, and nothing is
  // copied from the file.
  if (value) {
    CloseArchive();
    FInMemory = true;
    OpenArchive();
    return;
  }
  // Checked before anything is written or closed, so the in-memory archive stays open on this
  // error.
  if (FFileName.empty()) throw EKelException(NativeBlankInMemoryName, this);
  {
    // The archive is closed only after the file holds all of it.
    TFileStream file(FFileName, fmCreate);
    // The inner scope destroys the file stream before CloseArchive, so the file is written and
    // closed before OpenArchive reopens it.
    if (FCompressedStream) file.CopyFrom(*FCompressedStream, 0);
  }
  CloseArchive();
  FInMemory = false;
  OpenArchive();
}

void TKelBaseArchiver::CheckActive() const {
  if (!FActive) throw EKelException(NativeNotOpen, this);
}

int64_t TKelBaseArchiver::Size() const {
  CheckActive();
  // An active archive that has no stream also raises native error 13 rather than being
  // dereferenced.
  if (!FCompressedStream) throw EKelException(NativeNotOpen, this);
  return FCompressedStream->Size();
}

bool TKelBaseArchiver::Exists() const {
  // The empty name is checked first, so IsFile is never asked about it.
  return !FFileName.empty() && IsFile(FFileName);
}

void TKelBaseArchiver::SetActive(bool value) {
  if (value == FActive) return;
  if (value)
    OpenArchive();
  else
    CloseArchive();
}

AnsiString TKelBaseArchiver::Comment() const {
  // Both FActive and DMHandle must hold; otherwise the comment is empty.
  return FActive && DMHandle ? DMHandle->ArchiveComment : AnsiString();
}

void TKelBaseArchiver::SetComment(const AnsiString& value) {
  CheckActive();
  // Order matters here: the multi-volume refusal (52) comes before the read-only one (32), and it
  // applies only outside an update to a set that already holds items.
  if (FSpanningMode != smNone && DMHandle->CDir.Count() > 0 && !InUpdate())
    throw EKelException(NativeMultiVolumeChange, this);
  if (!ArchiveWritable()) throw EKelException(NativeReadOnly, this);
  // Inside an update, or for any volume set, only the directory in memory changes, and the pending
  // commit writes it.
  if (InUpdate() || FSpanningMode != smNone) {
    DMHandle->ArchiveComment = value;  // written with the commit
    return;
  }
  // A commit of its own: the directory it rewrites is saved and journaled first.
  BeginUpdate();
  DMHandle->ArchiveComment = value;
  // If the commit fails, CancelUpdate ends the update before the error passes on, so the component
  // is not left inside an update.
  try {
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

// ---- Overridable operations

void TKelBaseArchiver::UpdateCompressionMethod() {
  // The base class has no ZIP method at any level or mode.
  FCompressionMethod = NoZipMethod;
}

void TKelBaseArchiver::DoOverallProgress(double Progress, TKelProcessOperation Operation,
                                         TKelProgressPhase ProgressPhase, bool& Cancel) {
  if (FOnOverallProgress)
    FOnOverallProgress(this, Progress, Operation, ProgressPhase, Cancel);
  else
    Cancel = false;
}

void TKelBaseArchiver::DoFileProgress(const UString& FileName, double Progress,
                                      TKelProcessOperation Operation,
                                      TKelProgressPhase ProgressPhase, bool& Cancel) {
  // The handler gets a converted copy with disk separators, and the caller's FileName stays as it
  // was.
  if (FOnFileProgress)
    FOnFileProgress(this, ToDiskSeparators(FileName), Progress, Operation, ProgressPhase, Cancel);
  else
    Cancel = false;
}

void TKelBaseArchiver::DoCopyTempFileProgress(double Progress, TKelProgressPhase ProgressPhase,
                                              bool& Cancel) {
  Cancel = false;
  if (FOnCopyTempFileProgress) FOnCopyTempFileProgress(this, Progress, ProgressPhase, Cancel);
}

void TKelBaseArchiver::DoConfirmOverwrite(const UString& SourceFileName, UString& DestFileName,
                                          bool& Confirm) {
  // Confirm arrives as the caller set it, and either the handler or the default answer decides it.
  if (FOnConfirmOverwrite)
    FOnConfirmOverwrite(this, SourceFileName, DestFileName, Confirm);
  else
    DefaultConfirmOverwrite(SourceFileName, DestFileName, Confirm);
}

void TKelBaseArchiver::DoKeepExisting(const UString&, const UString&, TKelKeepReason) {}

void TKelBaseArchiver::DoConfirmProcessFile(const UString& FileName, TKelProcessOperation Operation,
                                            bool& Confirm) {
  Confirm = true;
  if (FOnConfirmProcessFile) FOnConfirmProcessFile(this, FileName, Operation, Confirm);
}

void TKelBaseArchiver::DoPassword(const UString& FileName, AnsiString& NewPassword,
                                  bool& SkipFile) {
  if (FOnPassword)
    FOnPassword(this, FileName, NewPassword, SkipFile);
  else
    DefaultPassword(FileName, NewPassword, SkipFile);
}

void TKelBaseArchiver::DoProcessFileFailure(const UString& FileName, TKelProcessOperation Operation,
                                            int32_t NativeError, int32_t ErrorCode,
                                            const UString& ErrorMessage, TKelAction& Action) {
  Action = fxaIgnore;
  if (FOnProcessFileFailure)
    FOnProcessFileFailure(this, FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
  else
    DefaultProcessFileFailure(FileName, Operation, NativeError, ErrorCode, ErrorMessage, Action);
}

// The volume requests: engine/KelDefaultHandlers.cpp (their names and their
// answers without a handler go together).

void TKelBaseArchiver::DoDiskFull(int32_t VolumeNumber, const UString& VolumeFileName,
                                  bool& Cancel) {
  Cancel = false;
  // The handler is told VolumeNumber + 1, while the default answer gets the 0-based number: volume
  // 0 reaches a handler as 1.
  if (FOnDiskFull)
    FOnDiskFull(this, VolumeNumber + 1, VolumeFileName, Cancel);
  else
    DefaultDiskFull(VolumeNumber, VolumeFileName, Cancel);
}

void TKelBaseArchiver::DoProcessVolumeFailure(TKelProcessOperation Operation, int32_t VolumeNumber,
                                              const UString& VolumeFileName, bool& Cancel) {
  // Without a handler, Cancel keeps whatever value the caller passed in.
  if (FOnProcessVolumeFailure)
    FOnProcessVolumeFailure(this, Operation, VolumeNumber, VolumeFileName, Cancel);
}

void TKelBaseArchiver::DoStoreFile(UString& FileName, int32_t& FileAttr, AnsiString& Comment,
                                   const UString& OriginalFileName) {
  // Without a handler, FileName keeps its stored separators, because the conversion only wraps the
  // handler call.
  if (!FOnStoreFile) return;
  FileName = ToDiskSeparators(std::move(FileName));
  FOnStoreFile(this, FileName, FileAttr, Comment, OriginalFileName);
  FileName = ToStoredSeparators(std::move(FileName));
}

void TKelBaseArchiver::DoExtractFile(UString& FileName, uint32_t& FileAttr,
                                     const AnsiString& Comment) {
  FileName = ToDiskSeparators(std::move(FileName));
  if (FOnExtractFile) FOnExtractFile(this, FileName, FileAttr, Comment);
}

void TKelBaseArchiver::DoAfterOpen() {
  if (FAfterOpen) FAfterOpen(this);
}

// The answers without a handler (Default...): engine/KelDefaultHandlers.cpp.

// ---- TKelvane

TKelvane::TKelvane(TComponent* AOwner) : TKelBaseArchiver(AOwner) {
  // Zip64 starts disabled for this class, although the base member initialiser is zmAuto.
  isZIPFormat = true;
  FZip64Mode = zmDisabled;
  // The base constructor set the level before this class's method choice was
  // reachable (no virtual dispatch into a class under construction).
  UpdateCompressionMethod();
}

void TKelvane::SetPassword(const AnsiString& Value) {
  // Value may be the password itself (a caller passing Password() back).
  if (&Value == &FPassword) return;
  WipeString(FPassword);
  FPassword = Value;
}

void TKelvane::UpdateCompressionMethod() {
  FCompressionMethod = FCompressionMode != 0 ? MethodDeflate : MethodStored;
}

}  // namespace kelvane
