// Numbered code pages through the system's own conversion.
#include "platform/CodePage.h"
#include "platform/win/WinPath.h"

namespace kelvane {

bool CodePageKnown(uint16_t CodePage) {
  CPINFO info;
  return CodePage != 0 && GetCPInfo(CodePage, &info) != 0;
}

bool CodePageToUnicode(uint16_t CodePage, std::string_view Bytes, UString& Out) {
  if (!CodePageKnown(CodePage)) return false;
  if (Bytes.empty()) {
    Out.clear();
    return true;
  }
  const int size = static_cast<int>(Bytes.size());
  const int n = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Bytes.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Bytes.data(), size, wide.data(), n);
  Out = FromWide(wide);
  return true;
}

}  // namespace kelvane
