/*
 * Reads files and explains failures through the engine's file streams, opened for reading while
 * sharing with anyone. MissingReason opens a path only to catch the stream error, SystemReason
 * cuts the system's words out of its message, and RequireArchiveFile turns that into the wording
 * every command shares.
 */
#include "cli/DiskFile.h"

#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace kelvane::cli {

int64_t DiskFileSize(const UString& path) {
  // Missing paths and folders give -1 without an open; a failed open or size query gives -1 too.
  if (!IsFile(path)) return -1;
  try {
    TFileStream file(path, fmOpenRead | fmShareDenyNone);
    return file.Size();
  } catch (const std::exception&) {
    return -1;
  }
}

std::string SystemReason(const std::string& message) {
  // The last "\". " is searched so a quoted path holding that sequence itself does not cut too
  // early: "Cannot open file \"x\". Permission denied" gives "Permission denied".
  const size_t at = message.rfind("\". ");
  return at == std::string::npos ? message : message.substr(at + 3);
}

std::string MissingReason(const std::string& path) {
  std::string reason;
  try {
    TFileStream file(FromUtf8(path), fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError& e) {
    reason = SystemReason(ToUtf8(e.Message()));
  }
  // When the open succeeds or the message holds no reason, the reason is empty and reported as
  // missing.
  return reason.empty() || reason == "No such file or directory" ? "no such file or folder"
                                                                 : reason;
}

void RequireArchiveFile(const std::string& path) {
  const UString name = FromUtf8(path);
  if (IsFile(name)) return;
  if (IsDirectory(name)) throw std::runtime_error(path + ": is a folder, not an archive");
  const std::string reason = MissingReason(path);
  throw std::runtime_error(path + ": " +
                           (reason == "no such file or folder" ? "no such archive" : reason));
}

std::string ReadDiskFile(const std::string& path) {
  try {
    TFileStream file(FromUtf8(path), fmOpenRead | fmShareDenyNone);
    std::string bytes;
    char buffer[65536];
    for (int64_t n; (n = file.Read(buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  } catch (const std::exception&) {
    // A failed open and a failed read both end in this one message.
    throw std::runtime_error(path + ": cannot be read");
  }
}

}  // namespace kelvane::cli
