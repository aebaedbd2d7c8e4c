// What the preloaded shims learn of the files the tool works on.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kelvane::shim {

inline std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path an open descriptor stands for; empty when the system does not say.
inline std::string FdPath(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace kelvane::shim
