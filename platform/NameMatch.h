// The name patterns of folder listings, the same on every system.
#pragma once

#include "platform/Types.h"

namespace kelvane {

// Whether this system's file names ignore the case of ASCII letters (Windows)
// or not (Linux, where "Makefile" and "makefile" are two files).
#ifdef _WIN32
inline constexpr bool FileNamesIgnoreCase = true;
#else
inline constexpr bool FileNamesIgnoreCase = false;
#endif

// Name matches Mask: "*" any run of characters, "?" any one character, ASCII
// letters in either case when IgnoreCase; a final ".*" also matches a name
// without an extension. A mask without wildcards matches only the same name.
bool NameMatches(UStringView name, UStringView mask, bool IgnoreCase = FileNamesIgnoreCase);

}  // namespace kelvane
