/*
 * Path and file helpers over POSIX calls, each taking a UString path that NativePath turns into a
 * system string. FullPath makes a path absolute against the working directory and folds "." and
 * ".." as text alone, without looking at the disk; RealFilePath then asks realpath to resolve
 * links, falling back to the parent folder for a name that does not exist. RemoveFile, FlushFile
 * and CreateTempFile first ask FileLayerStep and give up with false or an empty name when it
 * refuses. Attributes map onto permission bits and DOS times onto the modification time, and
 * folders accept any attribute change without being touched.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/DosTime.h"
#include "platform/Exception.h"
#include "platform/FileLayerProbe.h"
#include "platform/NativePath.h"
#include "platform/Text.h"
#include "platform/posix/FileAttributes.h"

namespace kelvane {

UString CurrentDirectory() {
  // Start at 4096 bytes and double on ERANGE; any other failure, such as a removed working
  // directory, yields a path of just PathDelim.
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return UString(1, PathDelim);
    buf.resize(buf.size() * 2);
  }
  return FromUtf8(buf.data());
}

UString FullPath(const UString& path) {
  UString abs = path;
  if (abs.empty() || abs[0] != PathDelim) {
    UString cwd = CurrentDirectory();
    if (cwd.empty() || cwd.back() != PathDelim) cwd += PathDelim;
    abs = cwd + abs;
  }
  // A trailing delimiter is remembered before splitting; a bare root is excluded so it never
  // becomes two delimiters.
  const bool trailing = abs.size() > 1 && abs.back() == PathDelim;
  std::vector<UString> parts;
  size_t i = 0;
  while (i < abs.size()) {
    size_t j = abs.find(PathDelim, i);
    if (j == UString::npos) j = abs.size();
    UString part = abs.substr(i, j - i);
    // Folding is textual: "/x/./y/../z//" splits into x, y then z with y popped, giving "/x/z"
    // plus the trailing delimiter, "/x/z/". A ".." at the root stays at the root.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  UString out;
  for (const UString& p : parts)
    out += PathDelim + p;
  // Everything folded away, as in "/..", gives the root; the trailing flag is not applied here.
  if (out.empty()) return UString(1, PathDelim);
  if (trailing) out += PathDelim;
  return out;
}

UString RealFilePath(const UString& path) {
  const std::string native = NativePath(FullPath(path));
  if (native.empty()) return {};
  if (char* real = ::realpath(native.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    return FromUtf8(resolved);
  }
  // Missing (or a dangling link): where it would be created.
  const size_t slash = native.rfind('/');
  const std::string folder = slash == 0 ? "/" : native.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return {};
  std::string resolved(real);
  std::free(real);
  // Only the root already ends in a slash. If the folder itself cannot be resolved the result is
  // empty.
  if (resolved.back() != '/') resolved += '/';
  return FromUtf8(resolved + native.substr(slash + 1));
}

bool IsFile(const UString& path) {
  struct stat st {};
  // stat follows links, so a dangling link is not a file, while devices and pipes count as files.
  return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const UString& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool MakeDirectory(const std::string& native) {
  if (::mkdir(native.c_str(), 0777) == 0) return true;
  struct stat st {};
  // Someone else may have made it in the meantime; only a folder will do.
  return errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool CreateDirectories(const UString& path) {
  if (path.empty()) throw EInOutError("Unable to create directory");
  std::string native = NativePath(path);
  if (native.empty()) return false;
  // One trailing slash is dropped so that the stat and the final mkdir see the folder name itself.
  if (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st {};
  // An existing entry means no work: true for a folder, false for anything else, and nothing is
  // created beside it.
  if (::stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Outermost first, one component at a time: no recursion however deep the path.
  for (size_t i = 1; i < native.size(); ++i) {
    // Index 1 onward skips the leading slash, and a slash after a slash is skipped, so "/a//b"
    // makes "/a" and then "/a//b".
    if (native[i] != '/' || native[i - 1] == '/') continue;
    if (!MakeDirectory(native.substr(0, i))) return false;
  }
  return MakeDirectory(native);
}

bool RemoveFile(const UString& path) {
  if (!FileLayerStep(flcRemove)) return false;
  return ::unlink(NativePath(path).c_str()) == 0;
}

int32_t GetAttributes(const UString& path) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0) return AttributesOf(st, LastComponent(native));
  // The path exists only as a link whose target stat cannot reach; -1 means nothing is there at
  // all.
  if (::lstat(native.c_str(), &st) == 0) return faSysFile;
  return -1;
}

namespace {

// The permission bits that Attr asks for, starting from Mode.
mode_t ModeWithAttributes(mode_t mode, int32_t attr) {
  // Read-only clears all three write bits; otherwise only the owner's write bit is added. 0664
  // with faReadOnly gives 0444, and 0444 without it gives 0644.
  mode &= 07777;
  if (attr & faReadOnly) return mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  return mode | S_IWUSR;
}

}  // namespace

bool SetAttributes(const UString& path, int32_t attr) {
  const std::string native = NativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  const mode_t mode = ModeWithAttributes(st.st_mode, attr);
  // An unchanged mode is reported as success without calling chmod, which could be refused for a
  // file owned by someone else.
  return mode == (st.st_mode & 07777) || ::chmod(native.c_str(), mode) == 0;
}

bool SetHandleAttributes(int handle, int32_t attr) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  const mode_t mode = ModeWithAttributes(st.st_mode, attr);
  return mode == (st.st_mode & 07777) || ::fchmod(handle, mode) == 0;
}

int32_t FileDosTime(const UString& path) {
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0) return kNoDosDateTime;
  return TimeToDosDateTime(st.st_mtime);
}

namespace {

bool DosToTimes(int32_t dos, struct timespec (&times)[2]) {
  const std::optional<time_t> t = DosDateTimeToTime(dos);
  if (!t) return false;
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; only the modification time is set, in whole
  // seconds. False when the DOS value does not convert.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = *t;
  times[1].tv_nsec = 0;
  return true;
}

}  // namespace

bool SetFileDosTime(const UString& path, int32_t dos) {
  struct timespec times[2];
  // Flags 0 make utimensat follow a link and change its target.
  return DosToTimes(dos, times) && ::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0) == 0;
}

bool SetHandleDosTime(int handle, int32_t dos) {
  struct timespec times[2];
  return DosToTimes(dos, times) && ::futimens(handle, times) == 0;
}

bool FlushFile(const UString& path) {
  if (!FileLayerStep(flcFlush)) return false;
  // Non-blocking so that a pipe at Path cannot hold us up.
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // fsync works on a read-only descriptor, so no write access to the file is needed.
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool IsSameFile(const UString& a, const UString& b) {
  struct stat sa {};
  struct stat sb {};
  // Both paths are stat'ed through links and compared by device and inode; a missing path makes
  // the answer false.
  return ::stat(NativePath(a).c_str(), &sa) == 0 && ::stat(NativePath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

UString CreateTempFile(const UString& dir, const UString& prefix) {
  if (!FileLayerStep(flcCreate)) return {};
  std::string folder = NativePath(dir.empty() ? TempDirectory() : dir);
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  std::string name = folder + NativePath(prefix) + "XXXXXX";
  // mkostemp replaces the six X characters with a unique suffix and creates the file exclusively.
  // The descriptor is closed at once, leaving an empty file whose name is returned.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  return FromUtf8(name);
}

UString TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to "/tmp".
  return FromUtf8(env && *env ? env : "/tmp");
}

}  // namespace kelvane
