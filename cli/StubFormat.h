// Whether a file can be a self-extractor stub here: a program of this build's
// system (ELF on Linux, PE on Windows) for its processor. Anything else would
// give a self-extractor that cannot run.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvane::cli {

// Head: the file's first bytes (4 KiB, or all of a smaller file). Empty when
// it is such a program; otherwise what it is instead, for a message
// ("not a program", "a Windows program", ...).
std::string StubFormatProblem(std::span<const uint8_t> head);

}  // namespace kelvane::cli
