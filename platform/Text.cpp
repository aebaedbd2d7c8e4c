/*
 * Converts between UTF-16 and UTF-8 without ever failing: ToUtf8 joins surrogate pairs and turns
 * byte escapes back into raw bytes, while FromUtf8 decodes with DecodeUtf8 and escapes each byte
 * it cannot decode. HasByteEscapes pairs surrogates exactly as ToUtf8 does, and IsWellFormedUtf8
 * uses the same decoder to reject any ill-formed sequence.
 */
#include "platform/Text.h"

namespace kelvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes 0xC3 0xA9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(UString& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // U+1F600 becomes 0xF600 here, giving the pair 0xD83D 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when ill-formed
// (overlong forms, surrogates and values above U+10FFFF are ill-formed).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is ill-formed.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string ToUtf8(UStringView s) {
  std::string out;
  // Each UTF-16 unit gives at least one byte, so the input length is a lower bound on the output.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Pairs are checked first, so a low surrogate in the escape range that follows a high
    // surrogate is part of a character, not a byte.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (IsByteEscape(static_cast<char16_t>(c))) {
      // U+DCE9 gives back the single byte 0xE9.
      out += static_cast<char>(c - kByteEscapeBase);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

UString FromUtf8(std::string_view s) {
  UString out;
  // Each input byte gives at most one UTF-16 unit (four bytes give one pair), so this reserve
  // always suffices.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t len = DecodeUtf8(s, i, c);
    if (len == 0) {
      // Only a byte of 0x80 or more can start or break a sequence.
      out += static_cast<char16_t>(kByteEscapeBase + static_cast<uint8_t>(s[i]));
      // Only the first byte is escaped and decoding restarts at the next one, so the bytes 0xE9
      // 'A' become U+DCE9 then 'A'.
      ++i;
    } else {
      AppendUtf16(out, c);
      i += len;
    }
  }
  return out;
}

bool HasByteEscapes(UStringView s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // Pairs are skipped just as ToUtf8 joins them, so an escape-range unit inside a pair is not
    // reported.
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (IsByteEscape(s[i])) return true;
  }
  return false;
}

bool IsWellFormedUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t len = DecodeUtf8(s, i, c);
    // An empty string counts as well-formed.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace kelvane
