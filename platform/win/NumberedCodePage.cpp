// Numbered code pages through the system's own conversion.
#include "platform/CodePage.h"
#include "platform/win/WinPath.h"

namespace kelvane {

bool CodePageKnown(uint16_t CodePage) {
  // 0 to 3 and 42 stand for the system's own pages (CP_ACP, CP_OEMCP, ...),
  // not for the numbered page the user names.
  if (CodePage <= 3 || CodePage == 42) return false;
  CPINFO info;
  return GetCPInfo(CodePage, &info) != 0;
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
