// Numbered code pages through iconv, which names them "CP<number>".
#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/CodePage.h"

namespace kelvane {
namespace {

// An open conversion from CP<page> to UTF-16LE, closed with the object.
class TConversion {
 public:
  explicit TConversion(uint16_t page)
      : FPage(page), FHandle(iconv_open("UTF-16LE", ("CP" + std::to_string(page)).c_str())) {}
  ~TConversion() {
    if (Open()) iconv_close(FHandle);
  }
  TConversion(const TConversion&) = delete;
  TConversion& operator=(const TConversion&) = delete;
  bool Open() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return FHandle; }
  uint16_t Page() const { return FPage; }

 private:
  uint16_t FPage;
  iconv_t FHandle;
};

}  // namespace

bool CodePageKnown(uint16_t CodePage) {
  return CodePage != 0 && TConversion(CodePage).Open();
}

bool CodePageToUnicode(uint16_t CodePage, std::string_view Bytes, UString& Out) {
  if (CodePage == 0) return false;
  // Called for each name of a directory: the conversion is opened once per
  // thread and page, and set back to its initial state for every name.
  thread_local std::unique_ptr<TConversion> opened;
  if (!opened || opened->Page() != CodePage) opened = std::make_unique<TConversion>(CodePage);
  TConversion& conversion = *opened;
  if (!conversion.Open()) return false;
  iconv(conversion.Handle(), nullptr, nullptr, nullptr, nullptr);
  std::string in(Bytes);
  // At most one UTF-16 unit per byte, or a pair for some byte pairs.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(conversion.Handle(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0)
    return false;
  const size_t bytes = out.size() - outLeft;
  UString text(bytes / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(out[2 * i]) |
                                    static_cast<uint8_t>(out[2 * i + 1]) << 8);
  Out = std::move(text);
  return true;
}

}  // namespace kelvane
