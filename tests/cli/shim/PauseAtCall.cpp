// Preloaded into the tool by the tests: holds the process still inside one
// system call, so that a test can send a signal at a known point of a change.
//   KEL_PAUSE_CALL   ftruncate, write or rename
//   KEL_PAUSE_FILE   a pattern (fnmatch) for the name of the file it acts on
//                    (for rename, the new name)
//   KEL_PAUSE_READY  made when the process holds; it then waits for a
//                    signal handler to run (30 s at most), and the call goes
//                    on as asked
// Only the first matching call holds.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ShimPaths.h"

namespace {

using kelvane::shim::BaseName;
using kelvane::shim::FdPath;

bool gHeld = false;

void HoldIfMatching(const char* call, const std::string& path) {
  if (gHeld) return;
  const char* wanted = std::getenv("KEL_PAUSE_CALL");
  const char* pattern = std::getenv("KEL_PAUSE_FILE");
  const char* ready = std::getenv("KEL_PAUSE_READY");
  if (!wanted || !pattern || !ready || std::strcmp(wanted, call) != 0) return;
  if (::fnmatch(pattern, BaseName(path).c_str(), 0) != 0) return;
  gHeld = true;
  const int errnoSaved = errno;
  // Blocked until the wait, so that a signal sent once the ready file shows
  // cannot come before it and be missed.
  sigset_t block, old;
  sigemptyset(&block);
  for (const int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&block, s);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  const int fd = ::open(ready, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
  const timespec limit{30, 0};
  ::ppoll(nullptr, 0, &limit, &old);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = errnoSaved;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int ftruncate(int fd, off_t length) {
  static auto real = Next<int (*)(int, off_t)>("ftruncate");
  HoldIfMatching("ftruncate", FdPath(fd));
  return real(fd, length);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) HoldIfMatching("write", FdPath(fd));
  return real(fd, buffer, count);
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  HoldIfMatching("rename", to);
  return real(from, to);
}
}
