/*
 * Turns stored archive names into relative paths below a destination, and checks what already lies
 * on the way there without following links. SafeRelativeName cleans a name, using the local Split.
 * ExamineDestPath walks the cleaned path from the destination folder one component at a time.
 * LinkStaysInside walks a link target with TResolvedPath and allows ".." only while every step so
 * far went into a real folder. The functions share no state and read the disk as it stands at each
 * call.
 */
#include "engine/KelDestPath.h"

#include <algorithm>
#include <vector>

#include "names/PathDrive.h"
#include "names/Paths.h"
#include "names/WindowsNames.h"
#include "platform/FileSystem.h"
#include "platform/ResolvedPath.h"
#include "platform/UnixFiles.h"

namespace kelvane {
namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// What separates folders in a disk path ("/" is one on Windows too).
bool IsDiskSeparator(char16_t c) {
  return c == PathDelim || c == u'/';
}

// The components of Name between the characters IsSeparator accepts, empty
// ones included.
template <typename TView, typename TIsSeparator>
std::vector<TView> Split(TView name, TIsSeparator isSeparator) {
  std::vector<TView> parts;
  size_t start = 0;
  // The loop runs one step past the end so the last component is pushed; e.g. "a//b/" gives "a",
  // "", "b" and "", and a name without separators gives itself.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The folder Path is in, as written, without a trailing separator unless
// it is a root ("" when Path names no folder).
UString FolderOf(const UString& path) {
  UString folder = DirectoryPart(path);
  const size_t n = folder.size();
  // A trailing separator is dropped unless the folder is one character long or, where paths have
  // drives, the separator follows a colon; so "C:\" stays whole while "C:\a\" becomes "C:\a".
  if (n > 1 && folder.back() == PathDelim && !(PathsHaveDrives && folder[n - 2] == u':'))
    folder.pop_back();
  return folder;
}

}  // namespace

bool BackslashSeparates(uint16_t VersionMadeBy) {
  // The host is the high byte; e.g. 0x0B14 gives host 11.
  const uint8_t host = VersionMadeBy >> 8;
  return PathDelim == u'\\' || host == 0 || host == 11 || host == 14;
}

UString SafeRelativeName(UStringView StoredName, bool WindowsRules, bool BackslashSeparates) {
  const UStringView name = StoredName.substr(0, StoredName.find(u'\0'));
  const auto isSeparator = [&](char16_t c) {
    return c == u'/' || (BackslashSeparates && c == u'\\');
  };
  std::vector<UStringView> parts = Split(name, isSeparator);
  const bool isFolder = !name.empty() && isSeparator(name.back());

  size_t first = 0;
  // "\\server\share\..." and "//server/share/...": the server and the share
  // name a place on another machine, not a folder below the destination.
  if (name.size() >= 3 && isSeparator(name[0]) && isSeparator(name[1]) && !isSeparator(name[2]))
    first = std::min(parts.size(), size_t{4});
  while (first < parts.size() && parts[first].empty())
    ++first;
  if (first < parts.size()) {
    UStringView& head = parts[first];
    // Only the two characters go: "C:name" keeps "name", and a bare "C:" becomes empty and is
    // dropped below.
    if (head.size() >= 2 && IsAsciiLetter(head[0]) && head[1] == u':') head.remove_prefix(2);
  }

  UString out;
  for (size_t i = first; i < parts.size(); ++i) {
    const UStringView part = parts[i];
    if (part.empty() || part == u"." || part == u"..") continue;
    if (!out.empty()) out += PathDelim;
    if (WindowsRules)
      out += WindowsSafeComponent(part);
    else
      out += part;
  }
  if (isFolder && !out.empty()) out += PathDelim;
  return out;
}

bool IsFullDiskPath(UStringView FileName) {
  if constexpr (PathsHaveDrives)
    return FileName.find(u':') != UStringView::npos || FileName.find(u"\\\\") != UStringView::npos;
  return !FileName.empty() && FileName.front() == PathDelim;
}

TDestPathState ExamineDestPath(const UString& Folder, UStringView Relative) {
  TDestPathState state;
  std::vector<UStringView> parts;
  // Empty components are dropped, so "a//b" walks "a" and then "b".
  for (UStringView part : Split(Relative, IsDiskSeparator))
    if (!part.empty()) parts.push_back(part);
  const bool endsWithFolder = !Relative.empty() && IsDiskSeparator(Relative.back());
  // E.g. "a/b/f" gives three parts and two folders, with index 2 the target; "a/b/" gives two
  // folders and no target.
  const size_t folders = endsWithFolder || parts.empty() ? parts.size() : parts.size() - 1;

  UString path = Folder;
  if (!path.empty() && path.back() != PathDelim) path += PathDelim;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += PathDelim;
    path += parts[i];
    // Testing for a link first judges each component as it stands, never through a link.
    if (IsSymbolicLink(path)) {
      state.Link = path;
      state.LinkIsFolder = i < folders;
      return state;
    }
    const int32_t attr = GetAttributes(path);
    // A missing component ends the walk with the flags set so far.
    if (attr == -1) return state;
    const bool isFolder = (attr & faDirectory) != 0;
    if (i < folders && !isFolder) return state;  // creating the folders will fail
    // FoldersExist is set only when the last folder component is reached as a folder.
    if (i + 1 == folders) state.FoldersExist = true;
    if (i == folders) state.TargetExists = !isFolder;
  }
  return state;
}

bool LinkStaysInside(const UString& Root, const UString& LinkPath, std::string_view Target) {
  if (Target.empty() || Target.front() == '/' || Target.find('\0') != std::string_view::npos)
    return false;
  TResolvedPath root;
  TResolvedPath at;
  if (!root.Resolve(Root) || !at.Resolve(FolderOf(LinkPath)) || !at.IsInside(root)) return false;

  bool onDisk = true;    // At exists as it is named
  bool mayClimb = true;  // every step so far went into an existing folder, not a link
  for (std::string_view part : Split(Target, [](char c) { return c == '/'; })) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!mayClimb) return false;
      // Each climb is checked at once: e.g. a LinkPath directly in Root with Target "../x" leaves
      // Root and fails.
      at.RemoveLast();
      if (!at.IsInside(root)) return false;
      continue;
    }
    if (!at.Append(part)) return false;
    // Below a missing name, parts are only appended, since nothing on disk can be checked there.
    if (!onDisk) continue;
    switch (at.Kind()) {
      case TEntryKind::Missing:
      case TEntryKind::Other:
        onDisk = mayClimb = false;
        break;
      case TEntryKind::Unreadable:
        return false;
      case TEntryKind::Link:
        mayClimb = false;
        // An existing link is followed, and where it leads must itself lie inside Root.
        if (!at.Resolve() || !at.IsInside(root)) return false;
        break;
      case TEntryKind::Folder:
        break;
    }
  }
  return true;
}

}  // namespace kelvane
