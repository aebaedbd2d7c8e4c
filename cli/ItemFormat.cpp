/*
 * Turns the raw fields of a directory item into the text that listings show: method and encryption
 * names, DOS marks or an ls-style Unix mode, timestamps, a saved percentage, comments as UTF-8 and
 * byte counts in binary units. The functions keep no state, so they can be called in any order.
 * ItemAttributeText and StoredModeText both go through UnixModeText. ItemTimeText falls back to
 * DosDateTimeText, and both build their text with CalendarText.
 */
#include "cli/ItemFormat.h"

#include <cstdio>

#include "container/KelUnixFields.h"
#include "container/KelZipConst.h"
#include "platform/CodePage.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t MethodAes = 99;

}  // namespace

std::string MethodName(const TDirItem& item) {
  switch (item.CompressionMethod) {
    case 0:
      return "stored";
    case 8:
      return "deflate";
    case 9:
      return "deflate64";
    case 12:
      return "bzip2";
    case 14:
      return "lzma";
    case 93:
      return "zstd";
    case 95:
      return "xz";
    case 98:
      return "ppmd";
    default:
      return "m" + std::to_string(item.CompressionMethod);
  }
}

std::string EncryptionName(const TDirItem& item) {
  const TKelZipCentralDir& h = item.CentralDir;
  // Encryption is judged by flag bit 0 alone; only then do the AES method and the
  // strong-encryption flag choose the name, and AES wins when both apply.
  if (!(h.genPurposeFlag & FlagEncrypted)) return {};
  if (h.compMethod == MethodAes) {
    switch (item.KelEncryptionAlgorithm) {
      case caAES_128:
        return "AES-128";
      case caAES_192:
        return "AES-192";
      case caAES_256:
        return "AES-256";
      default:
        return "AES";
    }
  }
  if (h.genPurposeFlag & FlagStrongEncryption) return "strong";
  return "PKZIP";
}

bool IsFolder(const TDirItem& item) {
  // A name ending in '/' marks a folder even when the item's own directory test says otherwise.
  return item.IsDirectory() || (!item.Name.empty() && item.Name.back() == u'/');
}

std::string AttributeText(uint32_t attr) {
  std::string s = ".....";
  if (attr & 0x10) s[0] = 'D';
  if (attr & 0x01) s[1] = 'R';
  if (attr & 0x02) s[2] = 'H';
  if (attr & 0x04) s[3] = 'S';
  if (attr & 0x20) s[4] = 'A';
  return s;
}

std::string UnixModeText(uint32_t mode, bool folder) {
  std::string s = "----------";
  // By file type (the mode's top four bits); '?' where none is known.
  constexpr char kTypeMarks[] = "?pc?d?b?-?l?s???";
  // The index is the type nibble, 0 to 15. A mode with no type bits, such as 0755, gives index 0
  // and '?', so Folder decides between 'd' and '-'.
  const char type = kTypeMarks[(mode & KelUnixTypeMask) >> 12];
  s[0] = type != '?' ? type : folder ? 'd' : '-';
  static const char marks[] = "rwxrwxrwx";
  // Bit 0400 >> i is the i-th mark of rwxrwxrwx: i = 0 is owner read, and i = 8 is others'
  // execute.
  for (int i = 0; i < 9; ++i)
    if (mode & (0400u >> i)) s[size_t(i) + 1] = marks[i];
  // Set-user-id, set-group-id and sticky take the place of an execute mark.
  const auto special = [&s, mode](uint32_t bit, size_t at, char withExec) {
    if (!(mode & bit)) return;
    // The mark is lowercase when the execute mark was there, else uppercase: 04755 gives
    // "-rwsr-xr-x", and 04644 gives "-rwSr--r--".
    s[at] = s[at] == 'x' ? withExec : char(withExec - 'a' + 'A');
  };
  special(04000, 3, 's');
  special(02000, 6, 's');
  special(01000, 9, 't');
  return s;
}

std::string StoredModeText(const TDirItem& item) {
  const std::optional<uint32_t> mode = UnixModeOf(item.CentralDir);
  return mode ? UnixModeText(*mode, IsFolder(item)) : std::string();
}

std::string ItemAttributeText(const TDirItem& item) {
  std::string mode = StoredModeText(item);
  return mode.empty() ? AttributeText(item.CentralDir.externalAttr) : mode;
}

namespace {

// "YYYY-MM-DD HH:MM:SS", with a 'T' in the middle when Iso. Called once per
// listed item: plain digits rather than snprintf.
std::string CalendarText(unsigned year, unsigned month, unsigned day, unsigned hour,
                         unsigned minute, unsigned second, bool iso) {
  std::string s = "0000-00-00 00:00:00";
  // Fills digits from the right and drops any beyond Width, so a year of 12345 would show as 2345.
  auto put = [&s](size_t at, unsigned value, size_t width) {
    for (size_t i = width; i-- > 0; value /= 10)
      s[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  if (iso) s[10] = 'T';
  put(11, hour, 2);
  put(14, minute, 2);
  put(17, second, 2);
  return s;
}

}  // namespace

std::string ItemTimeText(const TDirItem& item, bool iso) {
  struct tm t {};
  const std::optional<int64_t> utc = ItemUnixMTime(item.ExtraFields);
  // Falls back to the stored DOS fields when there is no extended timestamp or it cannot be turned
  // into local time.
  if (!utc || !LocalCalendarTime(static_cast<time_t>(*utc), t))
    return DosDateTimeText(item.CentralDir.lastModDate, item.CentralDir.lastModTime, iso);
  return CalendarText(unsigned(t.tm_year + 1900), unsigned(t.tm_mon + 1), unsigned(t.tm_mday),
                      unsigned(t.tm_hour), unsigned(t.tm_min), unsigned(t.tm_sec), iso);
}

std::string DosDateTimeText(uint16_t date, uint16_t time, bool iso) {
  // DOS packing: date bits 9-15 are years since 1980, bits 5-8 the month and bits 0-4 the day.
  // Time bits 11-15 are the hour, bits 5-10 the minute and bits 0-4 the seconds halved, so a
  // stored 15 shows as 30 seconds.
  return CalendarText((date >> 9) + 1980u, (date >> 5) & 15u, date & 31u, time >> 11,
                      (time >> 5) & 63u, (time & 31u) * 2, iso);
}

int SavedPercent(uint64_t size, uint64_t compressed) {
  if (size == 0 || compressed >= size) return 0;
  // Truncates rather than rounds: a size of 1000 compressed to 333 gives 66.7, shown as 66.
  return static_cast<int>((1.0 - double(compressed) / double(size)) * 100.0);
}

std::string CommentText(const std::string& comment) {
  return IsWellFormedUtf8(comment) ? comment : ToUtf8(AnsiToUnicode(comment));
}

std::string HumanBytes(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at TiB (unit 4), so larger counts show as thousands of TiB. 1536 gives "1.5 KiB", and
  // 1023 stays "1023 B".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%.0f B", bytes);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", bytes, units[unit]);
  return buf;
}

}  // namespace kelvane::cli
