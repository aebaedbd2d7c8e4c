// Preloaded into the tool by the tests: changes a file's size at the first
// read of it, as another program writing the file while it is stored does.
//   KEL_RESIZE_FILE  a pattern (fnmatch) for the name of the file
//   KEL_RESIZE_TO    the size it gets, in bytes (grown with zeros)
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ShimPaths.h"

namespace {

using kelvane::shim::BaseName;
using kelvane::shim::FdPath;

std::atomic<bool> gResized{false};

void ResizeIfMatching(int fd) {
  if (gResized) return;
  const char* pattern = std::getenv("KEL_RESIZE_FILE");
  const char* size = std::getenv("KEL_RESIZE_TO");
  if (!pattern || !size) return;
  const std::string path = FdPath(fd);
  if (::fnmatch(pattern, BaseName(path).c_str(), 0) != 0 || gResized.exchange(true)) return;
  const int errnoSaved = errno;
  ::truncate(path.c_str(), static_cast<off_t>(std::strtoll(size, nullptr, 10)));
  errno = errnoSaved;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
  ResizeIfMatching(fd);
  return real(fd, buffer, count);
}
