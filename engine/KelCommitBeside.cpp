// A rewrite from early in the archive, written beside it: the items before
// the cut are copied into a new file (by the kernel, where it can), the rest
// is written there as in place, and the new archive takes the old one's name
// in one rename. The old archive is never touched, so nothing needs saving
// first and no journal is needed: a kill leaves it as it was, with a staging
// file that the next change removes. Every byte is written once, where an
// in-place rewrite saves the bytes behind the cut, flushes them, writes them
// back and flushes again.
#include "container/KelDirManager.h"
#include "engine/KelCommitState.h"
#include "engine/KelStagingFiles.h"
#include "engine/Kelvane.h"
#include "platform/FileSystem.h"
#include "platform/UnixFiles.h"

namespace kelvane {
namespace {

// Room beyond what the new archive is known to take.
constexpr int64_t kSpareRoom = 16 << 20;

}  // namespace

bool TKelBaseArchiver::StartBeside() {
  TKelCommitState& c = *FCommit;
  auto* old = dynamic_cast<TFileStream*>(FCompressedStream);
  // Where an open file cannot be replaced, the old archive would have to be
  // let go before the rename, and another writer could take it meanwhile.
  if (!kOpenFilesCanBeReplaced || !old || IsCustomStream || FInMemory || FSpanningMode != smNone ||
      !FStagingName.empty())
    return false;
  // An append (or a new comment) only rewrites the directory: in place.
  if (c.Start >= DMHandle->RBCDir.Count()) return false;
  const int64_t size = old->Size();
  const int64_t behind = size - c.Saved.CutPos;
  // In place, the bytes behind the cut are written twice; beside, the bytes
  // before it are copied once more.
  if (behind <= c.Saved.CutPos / 2) return false;
  // The file must stay what it is for everyone who knows it: another name
  // (a hard link) would keep the old archive, another owner would lose it.
  TDiskEntry entry;
  if (!ReadHandleEntry(old->Handle(), entry) || entry.Links != 1 || entry.Owner != CurrentUserId())
    return false;
  // A full disk is better met in place, where only the saved bytes need room.
  const int64_t free = DiskFreeSpace(old->FileName());
  if (free >= 0 && free < size + FProcessedFilesTotalSize + kSpareRoom) return false;

  c.Saved.ArchiveSize = size;
  std::unique_ptr<TFileStream> beside = CreateStagingFile(FFileName, u"zip", false);
  c.BesideName = beside->FileName();
  try {
    SetHandleMode(beside->Handle(), entry.Mode);
    if (!CopyFileRange(old->Handle(), 0, beside->Handle(), 0, c.Saved.CutPos))
      RaiseDiskFull(*beside);
    beside->SetPosition(c.Saved.CutPos);
  } catch (...) {
    beside.reset();
    RemoveFile(c.BesideName);
    throw;
  }
  FReadAhead.Drop();
  c.Beside = true;
  c.OldArchive.reset(old);
  c.Source = old;
  c.SourceShift = 0;
  FCompressedStream = beside.release();
  VolumeFileName = c.BesideName;
  DMHandle->FollowArchiveStream();
  return true;
}

void TKelBaseArchiver::PlaceBeside() {
  TKelCommitState& c = *FCommit;
  auto* beside = static_cast<TFileStream*>(FCompressedStream);
  const auto* old = static_cast<TFileStream*>(c.OldArchive.get());
  // Through a link, the file the link leads to is the one replaced.
  const UString real = RealFilePath(old->FileName());
  const UString place = real.empty() ? old->FileName() : real;
  if (!ReplaceOnDisk(c.BesideName, place))
    throw EWriteError(u"Cannot put the new \"" + FFileName + u"\" in the place of the old one");
  beside->Renamed(FFileName);
  VolumeFileName = FFileName;
  c.Beside = false;
  c.Source = nullptr;
  c.OldArchive.reset();
}

void TKelBaseArchiver::DropBeside() {
  TKelCommitState& c = *FCommit;
  FReadAhead.Drop();
  delete FCompressedStream;
  FCompressedStream = c.OldArchive.release();
  VolumeFileName = FFileName;
  RemoveFile(c.BesideName);
  c.Beside = false;
  c.Source = nullptr;
  if (DMHandle) DMHandle->FollowArchiveStream();
}

}  // namespace kelvane
