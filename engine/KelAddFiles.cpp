// Adding, moving and updating from disk: masks resolved to folders, the
// folders searched, and every file or folder found turned into an item.
#include <cerrno>
#include <cstring>

#include "container/KelDirManager.h"
#include "engine/KelDestPath.h"
#include "engine/KelUnixMeta.h"
#include "engine/Kelvane.h"
#include "names/KelMask.h"
#include "names/NameText.h"
#include "names/PathDrive.h"
#include "names/Paths.h"
#include "names/StoredName.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLock.h"
#include "platform/UnixFiles.h"

namespace kelvane {
namespace {

// Thrown when an archive with volumes (FSpanningMode not smNone) that already has items is changed
// while no update is open.
constexpr int NativeMultiVolumeChange = 52;
// Given to DoProcessFileFailure when a folder cannot be listed, and thrown when the handler
// answers fxaAbort.
constexpr int NativeCannotListFolder = 33;
// An entry whose attributes are all zero can never pass the rec.Attr & SearchAttr test, so it is
// wanted only when SearchAttr asks for all four of these kinds.
constexpr int32_t NoAttributesMeansFile = faArchive | faReadOnly | faHidden | faSysFile;

bool HasWildcards(UStringView s) {
  return s.find_first_of(u"*?") != UStringView::npos;
}

bool HasSeparator(UStringView s) {
  return s.find_first_of(u"/\\") != UStringView::npos;
}

// Puts Value into Target for the lifetime of the guard.
class TCurrentDirScope {
 public:
  // Keeps the old value and restores it in the destructor on every exit, thrown or not.
  // GatherFiles and UpdateTaggedItem use this to get FCurrentDir back afterwards. Copying is
  // deleted so that one reference is never restored twice.
  TCurrentDirScope(UString& target, UString value) : FTarget(target), FSaved(target) {
    target = std::move(value);
  }
  ~TCurrentDirScope() { FTarget = FSaved; }
  TCurrentDirScope(const TCurrentDirScope&) = delete;
  TCurrentDirScope& operator=(const TCurrentDirScope&) = delete;

 private:
  UString& FTarget;
  UString FSaved;
};

}  // namespace

TKelBaseArchiver::TKelResolvedMask TKelBaseArchiver::ResolveMask(const UString& Mask) const {
  const UString current = IncludeBackslash(FCurrentDir);
  if (Mask.empty()) return {current, true};
  if (Mask.front() == PathDelim) return {Mask, false};
  if (Mask.starts_with(u"./") || Mask.starts_with(u".\\")) return {current + Mask.substr(2), false};
  if (Mask.find(u':') != UString::npos) return {Mask, false};
  if (Mask.find(u"../") != UString::npos || Mask.find(u"..\\") != UString::npos)
    return {FullPath(current + Mask), false};
  return {current + Mask, true};
}

// Used for exclusions and no-compression masks. For folders, both the path and the mask (unless it
// ends in "*") get a trailing separator, so a folder mask only matches folders.
bool TKelBaseArchiver::PathMatchesMask(const UString& Path, const UString& Mask,
                                       bool IsFolder) const {
  if (Mask == u"*.*") return true;
  // Decided before a folder's mask gets its trailing separator.
  const bool nameOnly = !HasSeparator(Mask);
  UString path = Path;
  UString mask = Mask;
  if (IsFolder) {
    path = IncludeBackslash(path);
    if (!mask.ends_with(u"*")) mask = IncludeBackslash(mask);
  }
  const TKelResolvedMask resolved = ResolveMask(mask);
  if (resolved.Relative) {
    UString r = RelativePath(IncludeBackslash(FCurrentDir), path);
    // A mask with no separator is matched against the last name only, so "*.tmp" matches a file at
    // any depth.
    if (nameOnly) r = FileNamePart(ExcludeBackslash(r)) + (IsFolder ? UString(1, PathDelim) : u"");
    // The relative path is empty when Path is the current folder itself, which is then matched by
    // its own name.
    if (r.empty()) r = FileNamePart(ExcludeBackslash(path));
    if (WildcardMatch(r, mask, NamesIgnoreCase)) return true;
    // Second try: the path is taken relative to the base folder resolved against the current one.
    const UString base = IncludeBackslash(ResolvePath(FBaseDir, u"", FCurrentDir));
    return WildcardMatch(RelativePath(base, path), mask, NamesIgnoreCase);
  }
  const UString maskFolder = DirectoryPart(resolved.Path);
  if (SameFileName(DirectoryPart(ExcludeBackslash(path)), maskFolder))
    return WildcardMatch(path, resolved.Path, NamesIgnoreCase);
  return FileNamePart(resolved.Path) == u"*.*" && path.size() > maskFolder.size() &&
         SameFileName(UStringView(path).substr(0, maskFolder.size()), maskFolder);
}

void TKelBaseArchiver::GatherFiles(const std::vector<UString>& Masks, int32_t SearchAttr,
                                   const std::vector<UString>& Exclusions, bool Moving) {
  TProcessLockGuard lock;
  // FCurrentDir is filled from the process's folder if empty. For the gathering it is then
  // replaced by the base folder resolved against it, so ResolveMask works from the base folder.
  if (FCurrentDir.empty()) FCurrentDir = CurrentDirectory();
  TCurrentDirScope scope(FCurrentDir, ExcludeBackslash(ResolvePath(FBaseDir, u"", FCurrentDir)));
  TKelGathering g;
  g.SearchAttr = SearchAttr;
  g.Exclusions = Exclusions;
  g.Moving = Moving;
  // The identities of the archive and of its volume file are gathered once, so that TakeFound can
  // skip them under any name that leads to the same file. Empty names and files not found are left
  // out.
  for (const UString& name : {FFileName, VolumeFileName}) {
    TFileId id;
    if (!name.empty() && FileIdentity(name, id)) g.Archive.push_back(id);
  }
  for (const UString& mask : Masks) {
    if (mask.empty()) continue;
    const TKelResolvedMask resolved = ResolveMask(mask);
    // Each mask walks its folders afresh. Within one mask, a folder reached twice (through links)
    // is entered once.
    g.Entered.clear();
    // The mask's own folder is marked first, so a link leading back to it is not searched again.
    EnterOnce(g, ExcludeBackslash(DirectoryPart(resolved.Path)));
    SearchMask(g, resolved.Path, mask, FOptions->Recurse());
  }
}

// Path is the resolved path and Mask is the text as given. In recursive calls they are the same.
void TKelBaseArchiver::SearchMask(TKelGathering& g, const UString& Path, const UString& Mask,
                                  bool Recurse) {
  const UString folder = DirectoryPart(Path);
  const UString name = FileNamePart(Path);
  // A folder that cannot be listed would leave out all below it unseen.
  bool unlisted = false;
  // Reports only the first listing failure of this call, and reports nothing for success or
  // ENOENT. It returns the code unchanged, so a failed listing simply ends its loop.
  const auto listed = [&](int rc) {
    if (rc == 0 || rc == ENOENT || unlisted) return rc;
    unlisted = true;
    const UString why = rc == ENAMETOOLONG
                            ? UString(u"the folder's path is too long to list it")
                            : u"the folder cannot be listed: " + FromUtf8(std::strerror(rc));
    TKelAction action = fxaIgnore;
    DoProcessFileFailure(ExcludeBackslash(folder), g.Moving ? poMove : poAdd,
                         NativeCannotListFolder, 0, why, action);
    if (action == fxaAbort) throw EKelException(NativeCannotListFolder, {folder}, this);
    return rc;
  };
  // An absolute plain path (Path equals Mask, no wildcard) that names a file is taken directly,
  // with no listing. Anything else that is not a file falls through to the folder search.
  if (Path != Mask || HasWildcards(Mask)) {
    TSearchRec rec;
    // faDirectory is masked out of the listing request, yet folders are still skipped below in
    // case the listing returns them.
    for (int rc = listed(ListFirst(Path, g.SearchAttr & ~faDirectory, rec)); rc == 0;
         rc = ListNext(rec)) {
      if (rec.Attr & faDirectory) continue;
      const bool wanted =
          (rec.Attr & g.SearchAttr) != 0 ||
          (rec.Attr == 0 && (g.SearchAttr & NoAttributesMeansFile) == NoAttributesMeansFile);
      if (wanted) TakeFound(g, folder + rec.Name, false);
    }
  } else if (IsFile(Path)) {
    TakeFound(g, Path, false);
    return;
  }
  // Subfolders are listed only when folders are wanted or the search recurses.
  const bool folders = (g.SearchAttr & faDirectory) != 0;
  if (!folders && !Recurse) return;
  std::vector<UString> subfolders;
  {
    TSearchRec rec;
    // Hidden and system folders are listed too. All names are collected before any recursion
    // starts.
    for (int rc = listed(ListFirst(folder + u"*", faDirectory | faHidden | faSysFile, rec));
         rc == 0; rc = ListNext(rec)) {
      if ((rec.Attr & faDirectory) && rec.Name != u"." && rec.Name != u"..")
        subfolders.push_back(folder + rec.Name);
    }
  }
  for (const UString& sub : subfolders) {
    if (!FOptions->FollowLinks() && IsSymbolicLink(sub)) {
      // Stored as the link it is, never entered.
      if (WildcardMatch(FileNamePart(sub), name, NamesIgnoreCase)) TakeFound(g, sub, false);
      continue;
    }
    // Excluded folders are neither taken nor searched. EnterOnce also refuses a folder already
    // entered under this mask.
    if (Excluded(g, sub, true) || !EnterOnce(g, sub)) continue;
    // Trying with a "." appended lets a mask like "*.*" match a folder name without a dot. A
    // folder that is taken is searched below even when Recurse is off.
    if (folders && (WildcardMatch(sub, Path, NamesIgnoreCase) ||
                    WildcardMatch(sub + u".", Path, NamesIgnoreCase))) {
      if (TakeFound(g, sub + PathDelim, true))
        SearchMask(g, IncludeBackslash(sub) + name, IncludeBackslash(sub) + name, true);
    } else if (Recurse) {
      // A mask with a separator and no wildcard is not carried into further subfolders.
      if (HasSeparator(Mask) && !HasWildcards(Mask)) continue;
      SearchMask(g, IncludeBackslash(sub) + name, IncludeBackslash(sub) + name, true);
    }
  }
}

// Returns true when the folder is new to this walk. A folder whose identity cannot be read counts
// as new every time.
bool TKelBaseArchiver::EnterOnce(TKelGathering& g, const UString& Folder) {
  TFileId id;
  if (!FileIdentity(Folder, id)) return true;
  return g.Entered.emplace(id.Device, id.Inode).second;
}

// An empty exclusion mask excludes nothing.
bool TKelBaseArchiver::Excluded(const TKelGathering& g, const UString& Path, bool IsFolder) const {
  for (const UString& mask : g.Exclusions)
    if (!mask.empty() && PathMatchesMask(Path, mask, IsFolder)) return true;
  return false;
}

// Returns whether the caller should search below the path. This is false when the path is excluded
// or refused, and true when a folder is kept under its existing name.
bool TKelBaseArchiver::TakeFound(TKelGathering& g, const UString& Path, bool IsFolder) {
  if (Excluded(g, Path, IsFolder)) return false;
  const UString source = IsFolder ? ExcludeBackslash(Path) : Path;
  TDiskEntry entry;
  // The disk entry is read once and handed to AddOneFile. FollowLinks chooses whether the link
  // itself or its target is read.
  const bool known = KeepsUnixMetadata && ReadDiskEntry(source, FOptions->FollowLinks(), entry);
  // The archive never goes into itself, under whatever name it was found.
  if (!IsFolder) {
    // Identities are compared when the entry was read. Otherwise the names are compared through
    // IsSameFile.
    if (known) {
      for (const TFileId& id : g.Archive)
        if (id == entry.Id) return false;
    } else if (IsSameFile(Path, FFileName) ||
               (!VolumeFileName.empty() && IsSameFile(Path, VolumeFileName))) {
      return false;
    }
  }
  // The handler may veto the file; without an answer it is taken.
  bool confirm = true;
  DoConfirmProcessFile(Path, g.Moving ? poMove : poAdd, confirm);
  if (!confirm) return false;
  // AddOneFile returns -1 when an item of the same name is kept under the overwrite mode.
  const int32_t index = AddOneFile(source, FCurrentDir, 0, 0, true, known ? &entry : nullptr);
  // A folder the archive keeps under its name is still searched: new files
  // below it must not be passed over with it.
  if (index < 0) return IsFolder;
  TDirItem& item = DMHandle->CDir.GetItemPtr(index);
  if (g.Moving) item.Operation = poMove;
  // Only the first matching no-compression mask applies. It sets the compression mode to 0, and
  // the method to stored when the archive's method is stored or deflate, else 0xFF.
  for (int32_t i = 0; i < FNoCompressionMasks->Count(); ++i) {
    if (!PathMatchesMask(Path, FNoCompressionMasks->Strings(i), IsFolder)) continue;
    item.CompressionMode = 0;
    item.CompressionMethod = item.CentralDir.compMethod =
        FCompressionMethod == KelMethodStored || FCompressionMethod == KelMethodDeflate
            ? KelMethodStored
            : 0xFF;
    break;
  }
  return true;
}

void TKelBaseArchiver::AddOrMoveFiles(const std::vector<UString>& Masks, int32_t SearchAttr,
                                      const std::vector<UString>& Exclusions, bool Moving,
                                      bool CheckVolumes) {
  CheckActive();
  // CheckVolumes is false only for MoveFiles with a single mask, which skips this check.
  if (CheckVolumes && FSpanningMode != smNone && DMHandle->CDir.Count() > 0 && !InUpdate())
    throw EKelException(NativeMultiVolumeChange, this);
  BeginUpdate();
  // On any exception the update is cancelled and the exception rethrown; otherwise EndUpdate is
  // called.
  try {
    GatherFiles(Masks, SearchAttr, Exclusions, Moving);
  } catch (...) {
    CancelUpdate();
    throw;
  }
  EndUpdate();
}

namespace {

std::vector<UString> Lines(const TStringList& list) {
  std::vector<UString> lines;
  for (int32_t i = 0; i < list.Count(); ++i)
    lines.push_back(list.Strings(i));
  return lines;
}

// An empty exclusion mask gives no exclusion at all.
std::vector<UString> OneOrNone(const UString& mask) {
  return mask.empty() ? std::vector<UString>{} : std::vector<UString>{mask};
}

}  // namespace

void TKelBaseArchiver::AddFiles() {
  AddOrMoveFiles(Lines(*FFileMasks), FOptions->SearchAttr(), Lines(*FExclusionMasks), false, true);
}

void TKelBaseArchiver::AddFiles(const UString& FileMask, int32_t SearchAttr,
                                const UString& ExclusionMask) {
  AddOrMoveFiles({FileMask}, SearchAttr, OneOrNone(ExclusionMask), false, true);
}

void TKelBaseArchiver::MoveFiles() {
  AddOrMoveFiles(Lines(*FFileMasks), FOptions->SearchAttr(), Lines(*FExclusionMasks), true, true);
}

void TKelBaseArchiver::MoveFiles(const UString& FileMask, int32_t SearchAttr,
                                 const UString& ExclusionMask) {
  AddOrMoveFiles({FileMask}, SearchAttr, OneOrNone(ExclusionMask), true, false);
}

void TKelBaseArchiver::UpdateFiles() {
  CheckActive();
  if (FSpanningMode != smNone && DMHandle->CDir.Count() > 0 && !InUpdate())
    throw EKelException(NativeMultiVolumeChange, this);
  BeginUpdate();
  try {
    // Items are tagged first and then processed as updates, inside the same update.
    TagItems();
    ProcessItems(poUpdate, -1);
  } catch (...) {
    CancelUpdate();
    throw;
  }
  EndUpdate();
}

void TKelBaseArchiver::UpdateFiles(const UString& FileMask, int32_t SearchAttr,
                                   const UString& ExclusionMask) {
  CheckActive();
  if (FSpanningMode != smNone && DMHandle->CDir.Count() > 0 && !InUpdate())
    throw EKelException(NativeMultiVolumeChange, this);
  BeginUpdate();
  try {
    TagItems(FileMask, SearchAttr, ExclusionMask);
    ProcessItems(poUpdate, -1);
  } catch (...) {
    CancelUpdate();
    throw;
  }
  EndUpdate();
}

void TKelBaseArchiver::UpdateTaggedItem(int32_t Index, const UString& Name,
                                        const UString& BaseDir) {
  TDirItem& item = DMHandle->CDir.GetItemPtr(Index);
  // Folders have no data to refresh.
  if (item.IsDirectory()) return;
  // The file is looked for where extraction would put the item, and the item
  // keeps its name made safe: a stored "../x" neither reads nor names a file
  // outside the base folder.
  const UString stored = CleanStoredName(item.Name.Str());
  const UString relative =
      SafeRelativeName(Name, PathsHaveDrives, BackslashSeparates(item.CentralDir.versionMadeBy));
  // A name that cleans to nothing, or that has no safe relative form, leaves the item as it is.
  if (stored.empty() || relative.empty()) return;
  int32_t holder = -1;
  // When cleaning changed the name and another item already holds the clean name, this item is
  // left alone, so no two items share a name.
  if (stored != item.Name && DMHandle->CDir.FileExists(stored, holder) && holder != Index) return;
  const UString source = ResolvePath(BaseDir, relative, FCurrentDir);
  if (!IsFile(source)) return;
  // A read-only item is replaced only when ReplaceReadOnly is set.
  if (!FOptions->ReplaceReadOnly() && (item.CentralDir.externalAttr & faReadOnly)) return;
  // The item's DOS date goes in the high 16 bits and its time in the low 16 bits, so the two times
  // compare as plain integers. omIfNewer needs the item to be strictly older than the file.
  const int32_t itemTime = static_cast<int32_t>((uint32_t{item.CentralDir.lastModDate} << 16) |
                                                item.CentralDir.lastModTime);
  const int32_t sourceTime = FileDosTime(source);
  switch (FOptions->OverwriteMode()) {
    case omPrompt: {
      UString dest = Name;
      // Unlike adding, the prompt defaults to no: the handler must agree before the item is
      // updated.
      bool confirm = false;
      DoConfirmOverwrite(source, dest, confirm);
      if (!confirm) return;
      break;
    }
    case omNever:
      return;
    case omIfNewer:
      if (!(itemTime < sourceTime)) return;
      break;
    case omIfOlder:
      if (!(itemTime > sourceTime)) return;
      break;
    default:
      break;
  }
  if (FCurrentDir.empty()) FCurrentDir = CurrentDirectory();
  TCurrentDirScope scope(FCurrentDir, ExcludeBackslash(ResolvePath(FBaseDir, u"", FCurrentDir)));
  int32_t attr = GetAttributes(source);
  // Unreadable attributes fall back to faArchive.
  if (attr < 0) attr = faArchive;
  // A source that cannot be opened gives size 0.
  const int64_t size = [&]() -> int64_t {
    try {
      return TFileStream(source, fmOpenRead | fmShareDenyNone).Size();
    } catch (const EStreamError&) {
      return 0;
    }
  }();
  TDiskEntry entry;
  // Links are always followed here, so the metadata is that of the file that was read.
  const bool unixEntry = KeepsUnixMetadata && ReadDiskEntry(source, true, entry);
  // The mode goes into the high 16 bits, beside the DOS bits in the low half.
  if (unixEntry)
    attr = static_cast<int32_t>(static_cast<uint32_t>(attr) | (entry.Mode & 0xFFFF) << 16);
  // An unknown file time (-1) is stored as 0. InitNewItem resets the header and the extra fields,
  // so the Unix metadata is applied afterwards.
  InitNewItem(Index, stored, source, attr, sourceTime == -1 ? 0 : sourceTime,
              static_cast<uint64_t>(size));
  TDirItem& updated = DMHandle->CDir.GetItemPtr(Index);
  if (unixEntry) SetUnixMetadata(updated, entry);
  updated.Operation = poUpdate;
}

}  // namespace kelvane
