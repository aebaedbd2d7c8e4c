// UTF-8 <-> UTF-16 conversion at the operating-system and front-end boundary.
#pragma once

#include "platform/Types.h"

namespace kelvane {

// Linux file names are bytes, and not every name is UTF-8. So that such a name
// survives the trip through UTF-16 (and back to the same file), FromUtf8 turns
// each byte of an ill-formed sequence into a lone low surrogate U+DC80..U+DCFF
// (a "byte escape"; well-formed text never holds one), and ToUtf8 turns each
// such lone surrogate back into its byte. Any other unpaired surrogate becomes
// U+FFFD. Neither ever fails. Text that must be valid UTF-8 (a header name with
// flag bit 11, a terminal line) checks HasByteEscapes first.
std::string ToUtf8(UStringView s);
UString FromUtf8(std::string_view s);

inline constexpr char16_t kByteEscapeBase = 0xDC00;
inline bool IsByteEscape(char16_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}
// Whether S holds a byte escape that no surrogate before it pairs with.
bool HasByteEscapes(UStringView s);

// Strict check used where the result decides how bytes are interpreted.
bool IsWellFormedUtf8(std::string_view s);

// Shorthand for building UTF-16 text from ASCII/UTF-8 literals in messages.
inline UString U(std::string_view s) {
  return FromUtf8(s);
}

}  // namespace kelvane
