/*
 * Locale-free text helpers in which only A-Z and a-z change case, by adding or subtracting 32.
 * ReplaceText scans S once through MatchesAt, and the item-name helpers choose exact or folded
 * comparison at compile time from NamesIgnoreCase.
 */
#include "names/NameText.h"

namespace kelvane {

char16_t LowerCaseAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

namespace {

char16_t UpperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

bool MatchesAt(UStringView s, size_t pos, UStringView what, bool ignoreCase) {
  if (!ignoreCase) return s.compare(pos, what.size(), what) == 0;
  return SameTextAscii(s.substr(pos, what.size()), what);
}

}  // namespace

UString ReplaceText(UStringView S, UStringView Old, UStringView New, uint8_t Flags) {
  if (Old.empty() || Old.size() > S.size()) return UString(S);
  const bool ignoreCase = Flags & rfIgnoreCase;
  UString out;
  out.reserve(S.size());
  size_t pos = 0;
  // Scans left to right, and a match jumps past Old, so replaced text is never searched again:
  // ReplaceText("aaa", "aa", "b", rfReplaceAll) matches at 0, moves to 2, stops there and gives
  // "ba".
  while (pos + Old.size() <= S.size()) {
    if (MatchesAt(S, pos, Old, ignoreCase)) {
      out += New;
      pos += Old.size();
      if (!(Flags & rfReplaceAll)) break;
    } else {
      out += S[pos++];
    }
  }
  // Appends what the loop left uncopied: the rest after a single replacement, or a tail shorter
  // than Old.
  out += S.substr(pos);
  return out;
}

UString LowerCaseAscii(UStringView S) {
  UString out(S);
  for (char16_t& c : out)
    c = LowerCaseAscii(c);
  return out;
}

UString UpperCaseAscii(UStringView S) {
  UString out(S);
  for (char16_t& c : out)
    c = UpperAscii(c);
  return out;
}

bool SameTextAscii(UStringView a, UStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerCaseAscii(a[i]) != LowerCaseAscii(b[i])) return false;
  return true;
}

bool SameItemName(UStringView a, UStringView b) {
  if constexpr (NamesIgnoreCase) return SameTextAscii(a, b);
  return a == b;
}

char16_t ItemNameKeyUnit(char16_t c) {
  if constexpr (NamesIgnoreCase) return LowerCaseAscii(c);
  return c;
}

int32_t ByteLength(UStringView S) {
  return static_cast<int32_t>(S.size() * 2);
}

}  // namespace kelvane
