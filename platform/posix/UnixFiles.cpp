/*
 * Reads and changes the Unix metadata of disk entries: type and permission bits, modification
 * time, size, owner, link count and identity as device and inode. ReadDiskEntry and
 * ReadHandleEntry fill a TDiskEntry through Describe, which resets it first, then add a link
 * target, the attribute word or a birth time on top. Setters change only the modification time, in
 * whole seconds, and only the 0777 permission bits. SetFolderModeAndTime walks a relative path one
 * component at a time from a root folder descriptor, refusing ".." and links, before changing the
 * folder it ends at.
 */
#include "platform/UnixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/NativePath.h"
#include "platform/posix/FileAttributes.h"

namespace kelvane {
namespace {

void SetTimes(int64_t time, struct timespec (&times)[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time);
  times[1].tv_nsec = 0;
}

// What stat tells of an entry; a link's target and the attribute word aside.
void Describe(const struct stat& st, TDiskEntry& entry) {
  // Resetting first keeps a link target, attribute word or birth time from an earlier use of the
  // same entry from surviving.
  entry = TDiskEntry{};
  entry.Mode = static_cast<uint32_t>(st.st_mode);
  entry.MTime = st.st_mtime;
  // Only regular files report a size; links get their target's length later, and every other kind
  // stays 0.
  entry.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  entry.Id = TFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  entry.Owner = static_cast<uint32_t>(st.st_uid);
  entry.Links = static_cast<uint32_t>(st.st_nlink);
}

// A descriptor that is closed with its owner.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  // Closing the previous descriptor before taking the new one keeps at most one folder open during
  // a walk.
  void Reset(int fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = fd;
  }
};

}  // namespace

bool ReadDiskEntry(const UString& path, bool followLinks, TDiskEntry& entry) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    // A link is described as its target only when following and the target exists; a dangling link
    // is described as itself even when following.
    if (followLinks && ::stat(native.c_str(), &target) == 0) {
      st = target;
    } else {
      // The size lstat reports may be 0 (some file systems); read until it fits.
      std::string buffer(PATH_MAX, '\0');
      const ssize_t n = ::readlink(native.c_str(), buffer.data(), buffer.size());
      // readlink does not end the text with a NUL, and a result filling the whole buffer may be
      // cut short, so it is refused. Links get no attribute word; it stays as reset.
      if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
      buffer.resize(static_cast<size_t>(n));
      Describe(st, entry);
      entry.Size = n;
      entry.IsLink = true;
      entry.LinkTarget = buffer;
      return true;
    }
  }
  Describe(st, entry);
  entry.Attributes = AttributesOf(st, LastComponent(native));
  return true;
}

bool ReadHandleEntry(int handle, TDiskEntry& entry) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return false;
  Describe(st, entry);
  struct statx sx {};
  // An empty path with AT_EMPTY_PATH makes statx query the descriptor itself. Birth time is
  // nanoseconds since the epoch, 1 s and 5 ns giving 1000000005, and stays unset when the file
  // system does not report it.
  if (::statx(handle, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    entry.BirthTime = static_cast<int64_t>(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
  return true;
}

uint32_t CurrentUserId() {
  return static_cast<uint32_t>(::geteuid());
}

bool FolderWritable(const UString& path) {
  const std::string native = NativePath(path);
  // Both writing and searching a folder are needed to add entries to it.
  return !native.empty() && ::access(native.c_str(), W_OK | X_OK) == 0;
}

bool FileIdentity(const UString& path, TFileId& id) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  id = TFileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool IsSymbolicLink(const UString& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  return !native.empty() && ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SetHandleMode(int handle, uint32_t mode) {
  // Masking with 0777 drops the setuid, setgid and sticky bits from the requested mode.
  return ::fchmod(handle, static_cast<mode_t>(mode & 0777)) == 0;
}

bool SetHandleUnixTime(int handle, int64_t time) {
  struct timespec times[2];
  SetTimes(time, times);
  return ::futimens(handle, times) == 0;
}

bool SetFolderModeAndTime(const UString& root, const UString& relative,
                          std::optional<uint32_t> mode, std::optional<int64_t> time) {
  // An empty root means the working directory; an empty relative path changes the root folder
  // itself.
  const std::string native = NativePath(root.empty() ? UString(u".") : root);
  if (native.empty()) return false;
  TFd at;
  at.Reset(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.Fd < 0) return false;
  // One component at a time, each opened without following a link, so that a
  // link planted in the destination never carries the change elsewhere.
  const std::string path = NativePath(relative);
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    // Empty and "." components are skipped, so "a//./b" opens a then b; ".." is refused rather
    // than climbing above the root.
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    at.Reset(::openat(at.Fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (at.Fd < 0) return false;
  }
  bool ok = true;
  if (time) {
    struct timespec times[2];
    SetTimes(*time, times);
    ok = ::futimens(at.Fd, times) == 0;
  }
  // The mode is applied even when the time change failed; the result is false if either one
  // failed.
  if (mode) ok = ::fchmod(at.Fd, static_cast<mode_t>(*mode & 0777)) == 0 && ok;
  return ok;
}

bool CreateSymbolicLink(const AnsiString& target, const UString& path) {
  const std::string native = NativePath(path);
  // A target with an embedded NUL would be cut short by c_str, so it is refused; symlink also
  // fails when something already exists at the path.
  return !native.empty() && target.find('\0') == AnsiString::npos &&
         ::symlink(target.c_str(), native.c_str()) == 0;
}

bool SetLinkUnixTime(const UString& path, int64_t time) {
  struct timespec times[2];
  SetTimes(time, times);
  const std::string native = NativePath(path);
  // AT_SYMLINK_NOFOLLOW changes the link's own time, never its target's.
  return !native.empty() && ::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace kelvane
