// Merging another archive into the open one: the items taken under the
// overwrite rules are appended as they are stored, and nothing of an item not
// taken, or replaced, stays behind.
#include <algorithm>
#include <functional>
#include <vector>

#include "container/KelDirManager.h"
#include "engine/KelCommitState.h"
#include "engine/Kelvane.h"
#include "names/StoredName.h"
#include "platform/FileSystem.h"

namespace kelvane {
namespace {

constexpr int NativeReadOnly = 32;
constexpr int NativeUpdateNotEnded = 26;
constexpr int NativeMultiVolumeChange = 52;
constexpr uint16_t ModeReadShared = fmOpenRead | fmShareDenyNone;

int32_t DosDateTimeOf(const TDirItem& item) {
  return static_cast<int32_t>(uint32_t{item.CentralDir.lastModDate} << 16 |
                              item.CentralDir.lastModTime);
}

// Puts an item's local header at Offset, in the Zip64 form when it was in it
// or Offset needs it.
void PlaceAt(TDirItem& item, uint64_t offset) {
  if (item.CentralDir.relOffsetLH == KelZip64Escape32 || offset >= KelZip64Escape32) {
    item.CentralDir.relOffsetLH = KelZip64Escape32;
    item.EditZip64ExtInfo().relOffsetLH = offset;
    item.bHugeFile = true;
  } else {
    item.CentralDir.relOffsetLH = static_cast<uint32_t>(offset);
  }
}

// Where each item's bytes end: at the next local header, or where the
// directory begins (a data descriptor and any gap between go along).
class TExtents {
 public:
  TExtents(const TKelDirArray& dir, uint64_t dirOffset) : FEnd(dirOffset) {
    for (int32_t i = 0; i < dir.Count(); ++i)
      FStarts.push_back(dir.GetItemPtr(i).LocalHeaderOffset());
    std::sort(FStarts.begin(), FStarts.end());
  }
  uint64_t EndOf(uint64_t start) const {
    auto next = std::upper_bound(FStarts.begin(), FStarts.end(), start);
    return std::max(start, next != FStarts.end() ? std::min(*next, FEnd) : FEnd);
  }

 private:
  std::vector<uint64_t> FStarts;
  uint64_t FEnd;
};

void Flush(TStream& stream) {
  if (auto* file = dynamic_cast<TFileStream*>(&stream); file && !file->Flush())
    throw EWriteError(u"Cannot flush \"" + file->FileName() + u"\" to the disk");
}

// Copies pieces of the merged archives behind the cut, asking Cancelled
// before each block with the bytes copied so far.
struct TMergeCopy {
  TStream& Out;
  const UString& OtherName;
  std::function<bool(uint64_t)> Cancelled;
  uint64_t Done = 0;

  bool Copy(TStream& in, uint64_t from, uint64_t count) {
    constexpr uint64_t kBlock = uint64_t{1} << 20;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kBlock)));
    in.SetPosition(static_cast<int64_t>(from));
    for (uint64_t left = count; left > 0;) {
      if (Cancelled(Done)) return false;
      const auto want = static_cast<int64_t>(std::min(left, kBlock));
      if (in.ReadUpTo(buffer.data(), want) != want)
        throw EReadError(u"The items of \"" + OtherName + u"\" end early");
      CommitWrite(Out, buffer.data(), want);
      left -= static_cast<uint64_t>(want);
      Done += static_cast<uint64_t>(want);
    }
    return true;
  }
};

}  // namespace

bool TKelBaseArchiver::TakesMergedItem(const TDirItem& Here, const TDirItem& Other,
                                       const UString& OtherFileName) {
  switch (FOptions->OverwriteMode()) {
    case omAlways:
      return true;
    case omNever:
      return false;
    case omIfNewer:
      return DosDateTimeOf(Other) > DosDateTimeOf(Here);
    case omIfOlder:
      return DosDateTimeOf(Other) < DosDateTimeOf(Here);
    case omPrompt:
    default: {
      UString dest = FFileName + PathDelim + Here.Name;
      bool confirm = false;
      DoConfirmOverwrite(OtherFileName + PathDelim + Other.Name, dest, confirm);
      return confirm;
    }
  }
}

std::vector<int32_t> TKelBaseArchiver::PlanMerge(const TKelDirManager& Other,
                                                 const UString& OtherFileName) {
  TKelDirArray& dir = DMHandle->CDir;
  const int32_t oldCount = dir.Count();
  std::vector<int32_t> origin(static_cast<size_t>(oldCount), -1);
  dir.ClearTags();
  for (int32_t i = 0; i < Other.CDir.Count(); ++i) {
    TDirItem item = Other.CDir.GetItem(i);
    item.Tagged = true;
    item.Modified = false;
    int32_t here = -1;
    if (dir.FileExists(item.Name, here) && here < oldCount) {
      if (TakesMergedItem(dir.GetItemPtr(here), item, OtherFileName)) {
        dir.SetItem(here, item);
        origin[static_cast<size_t>(here)] = i;
      }
      continue;
    }
    const int32_t at = dir.Count();
    dir.SetCount(at + 1);
    dir.SetItem(at, item);
    origin.push_back(i);
  }
  dir.ClearTags();
  return origin;
}

void TKelvane::MergeWith(const UString& ArchiveFileName) {
  CheckActive();
  if (InUpdate()) throw EKelException(NativeUpdateNotEnded, this);
  if (!ArchiveWritable()) throw EKelException(NativeReadOnly, this);
  if (FSpanningMode != smNone) throw EKelException(NativeMultiVolumeChange, this);
  RefuseDamagedStructure();

  TKelvane other(nullptr);
  other.SetFileName(ArchiveFileName);
  other.Options().SetOEMFileNames(FOptions->OEMFileNames());
  other.SetOpenCorruptedArchives(FOpenCorruptedArchives);
  other.OpenArchive(ModeReadShared);
  if (other.SpanningMode() != smNone)
    throw Exception(u"The archive \"" + ArchiveFileName +
                    u"\" has several volumes: only a one-file archive can be merged");
  other.RefuseDamagedStructure();  // its damage would become this archive's
  TKelDirManager& theirs = *other.DMHandle;
  // Items are copied with their headers as they are: a name that adding or
  // renaming would not store (a root, "..") is refused, not carried over.
  for (int32_t i = 0; i < theirs.CDir.Count(); ++i) {
    const UString name = theirs.CDir.GetItemPtr(i).Name.Str();
    if (CleanStoredName(name) != name)
      throw Exception(u"The archive \"" + ArchiveFileName + u"\" holds an item named \"" + name +
                      u"\", which is not a safe name; rename it there first");
  }
  TStream& source = *other.FCompressedStream;
  // Merged into itself, its items behind the cut are read from the saved tail.
  const bool sameFile = IsSameFile(ArchiveFileName, FFileName);

  TKelDirManager& dm = *DMHandle;
  TStream& archive = *FCompressedStream;
  // Where this archive's items end: a new archive may hold nothing but a stub.
  const int64_t base = std::max(dm.CentralDirOffset, dm.StubSize);

  // Done as a commit: the old directory is saved and journaled before the
  // archive is cut, so a failure or a kill leaves the archive as it was.
  dm.RBCDir.Assign(dm.CDir);
  dm.RBArchiveComment = dm.ArchiveComment;
  FCommit = std::make_unique<TKelCommitState>();
  TKelCommitState& c = *FCommit;
  c.OldDirOffset = dm.CentralDirOffset;
  bool cancelled = false;
  try {
    const std::vector<int32_t> origin = PlanMerge(theirs, ArchiveFileName);
    const TKelDirArray& old = dm.RBCDir;
    TKelDirArray& dir = dm.CDir;
    // A replaced item's bytes go with it, so that no record stays that the
    // directory does not list: the archive is cut at the first of them.
    auto cut = static_cast<uint64_t>(base);
    for (int32_t i = 0; i < old.Count(); ++i)
      if (origin[static_cast<size_t>(i)] >= 0)
        cut = std::min(cut, old.GetItemPtr(i).LocalHeaderOffset());
    c.Saved.CutPos = static_cast<int64_t>(cut);

    // What goes behind the cut: this archive's own items that stood there,
    // then the items taken from the other one, each in the order it stood.
    struct TPiece {
      int32_t Index;
      uint64_t From;
      uint64_t To;
      bool Theirs;
    };
    std::vector<TPiece> pieces;
    std::vector<TPiece> taken;
    const TExtents ownExtents(old, static_cast<uint64_t>(c.OldDirOffset));
    const TExtents theirExtents(
        theirs.CDir, static_cast<uint64_t>(std::min(theirs.CentralDirOffset, source.Size())));
    for (int32_t i = 0; i < dir.Count(); ++i) {
      const int32_t from = origin[static_cast<size_t>(i)];
      if (from >= 0) {
        const uint64_t at = theirs.CDir.GetItemPtr(from).LocalHeaderOffset();
        taken.push_back({i, at, theirExtents.EndOf(at), true});
      } else if (const uint64_t at = old.GetItemPtr(i).LocalHeaderOffset(); at >= cut) {
        pieces.push_back({i, at, ownExtents.EndOf(at), false});
      }
    }
    auto byPlace = [](const TPiece& a, const TPiece& b) { return a.From < b.From; };
    std::sort(pieces.begin(), pieces.end(), byPlace);
    std::sort(taken.begin(), taken.end(), byPlace);
    pieces.insert(pieces.end(), taken.begin(), taken.end());
    uint64_t total = 0;
    for (const TPiece& p : pieces)
      total += p.To - p.From;

    SaveArchiveTail();
    archive.SetPosition(c.Saved.CutPos);
    c.Cut = true;
    archive.SetSize(c.Saved.CutPos);
    FProgressEnabled = true;
    auto report = [&](double percent, TKelProgressPhase phase) {
      bool cancel = false;
      DoFileProgress(ArchiveFileName, percent, poMerge, phase, cancel);
      if (!cancel) DoOverallProgress(percent, poMerge, phase, cancel);
      return cancel;
    };
    TMergeCopy copy{archive, ArchiveFileName, [&](uint64_t done) {
                      return report(total ? 100.0 * double(done) / double(total) : 0, ppProcess);
                    }};
    cancelled = report(0, ppStart);
    for (const TPiece& p : pieces) {
      if (cancelled) break;
      PlaceAt(dir.GetItemPtr(p.Index), static_cast<uint64_t>(archive.Position()));
      const bool fromTail = !p.Theirs || (sameFile && p.From >= cut);
      cancelled = fromTail ? !copy.Copy(*c.TailFile, p.From - cut + kTailHeaderSize, p.To - p.From)
                           : !copy.Copy(source, p.From, p.To - p.From);
    }
    // The last moment to stop: once the directory is written the merge stands.
    if (!cancelled) cancelled = CommitCancelled(poMerge, 100);
    if (!cancelled) {
      FVolumeNumberInfo->SetFirstVolume(true);
      dm.SaveDir(true, &archive);
      if (c.Journaled || FOptions->FlushBuffers()) Flush(archive);
      DiscardSavedTail();
      c.DirWritten = true;
    }
  } catch (...) {
    FProgressEnabled = false;
    if (!c.DirWritten) Rollback();
    FCommit.reset();
    throw;
  }
  if (cancelled) Rollback();
  FCommit.reset();
  if (cancelled) return;
  PublishNewArchive();
  bool cancel = false;
  DoFileProgress(ArchiveFileName, 100, poMerge, ppEnd, cancel);
  DoOverallProgress(100, poMerge, ppEnd, cancel);
  FProgressEnabled = false;
}

}  // namespace kelvane
