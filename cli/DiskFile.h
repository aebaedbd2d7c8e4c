// Whole files on the disk as the tool reads them, through the engine's file
// streams (UTF-16 paths on every system).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace kelvane::cli {

// The size in bytes of the file at Path; -1 when it is missing, a folder or
// cannot be opened for reading.
int64_t DiskFileSize(const UString& path);

// Raises std::runtime_error when Path (UTF-8) is no file an archive can be
// read from, with one wording for every command: "PATH: is a folder, not an
// archive", "PATH: no such archive", or "PATH: " and the system's reason.
void RequireArchiveFile(const std::string& path);

// Why nothing usable is at Path (UTF-8): "no such file or folder", or the
// system's reason when it gives another ("File name too long", "Permission
// denied", "Not a directory").
std::string MissingReason(const std::string& path);

// The system's reason in the message of a stream error ("Cannot open file
// "x". Permission denied" gives "Permission denied"); the message when it
// holds none.
std::string SystemReason(const std::string& message);

// All bytes of the file at Path (UTF-8). Raises std::runtime_error
// "PATH: cannot be read".
std::string ReadDiskFile(const std::string& path);

}  // namespace kelvane::cli
