// kelvane list: one line per item and a total, or the same as JSON.
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/Damage.h"
#include "cli/ItemFormat.h"
#include "cli/ItemRun.h"
#include "cli/JsonWriter.h"
#include "cli/TextLine.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane list ARCHIVE [MASK...] [-x EXCLUDE...] [OPTIONS]\n"
    "       kelvane l ...\n"
    "\n"
    "Lists the items of ARCHIVE (a split set is named by its last volume):\n"
    "size, compressed size, percent saved, method, encryption, date and time\n"
    "(local; from the item's UTC time when it has one), attributes, CRC-32 and\n"
    "name, then a total line. The attributes are the Unix mode when the item\n"
    "has one (\"-rwxr-xr-x\", \"drwx------\", \"lrwxrwxrwx\"), else the DOS marks\n"
    "(D folder, R read-only, H hidden, S system, A archive). A symbolic link\n"
    "is shown as \"NAME -> TARGET\".\n"
    "\n"
    "MASK selects items by stored name (\"*\" and \"?\" match any characters,\n"
    "\"/\" included; case counts, except on Windows); a MASK that names a folder\n"
    "selects everything below it too; default: every item.\n"
    "\n"
    "Options:\n"
    "  -x, --exclude MASK...  leave out the items these masks select\n"
    "      --no-recurse       a mask selects only items in the folder it names\n"
    "      --json             write the listing as JSON\n" KEL_NAME_ENCODING_HELP
    "  -h, --help             show this help\n";

// Folders are counted apart and add nothing to Size or Compressed.
struct TTotals {
  uint64_t Files = 0, Folders = 0, Size = 0, Compressed = 0;
};

void PrintTextHeader() {
  // Column widths follow the content: 19 for the "YYYY-MM-DD HH:MM:SS" time, 10 for a Unix mode
  // such as "-rwxr-xr-x", and 8 for the CRC-32 in hex.
  std::printf("%12s %12s %5s  %-8s %-7s  %-19s  %-10s  %-8s  %s\n", "Size", "Compressed", "Saved",
              "Method", "Crypt", "Modified", "Attr", "CRC-32", "Name");
  std::printf("%12s %12s %5s  %-8s %-7s  %-19s  %-10s  %-8s  %s\n", "------------", "------------",
              "-----", "--------", "-------", "-------------------", "----------", "--------",
              "----");
}

// Each field is written into Line at a fixed width, and then the whole line is written out at
// once.
void PrintTextItem(const TDirItem& item, const std::optional<std::string>& link, TTextLine& line) {
  const std::string crypt = EncryptionName(item);
  const uint64_t size = item.UncompressedSize(), packed = item.CompressedSize();
  line.Right(size, 12).Text(" ").Right(packed, 12).Text(" ");
  // Four digits and the "%" fill the five-wide Saved column.
  line.Right(static_cast<uint64_t>(SavedPercent(size, packed)), 4).Text("%  ");
  line.Left(MethodName(item), 8).Text(" ").Left(crypt.empty() ? "-" : crypt, 7).Text("  ");
  line.Text(ItemTimeText(item));
  line.Text("  ").Left(ItemAttributeText(item), 10).Text("  ");
  // The name comes last, so blanks in a name never shift a column before it.
  line.Hex8(item.CentralDir.crc32).Text("  ").Text(DisplayText(item.Name.Str()));
  if (link) line.Text(" -> ").Text(DisplayText(FromUtf8(*link)));
  line.WriteTo(stdout);
}

void PrintTextTotal(const TTotals& t) {
  // The blank %-59s spans the Method through CRC-32 columns, 8 + 1 + 7 + 2 + 19 + 2 + 10 + 2 + 8 =
  // 59, so the totals line up under Size, Compressed and Saved.
  std::printf("%12s %12s %5s  %-59s  %s\n", "------------", "------------", "-----", "", "----");
  std::printf("%12" PRIu64 " %12" PRIu64 " %4d%%  %-59s  %" PRIu64 " file%s, %" PRIu64
              " folder%s\n",
              t.Size, t.Compressed, SavedPercent(t.Size, t.Compressed), "", t.Files,
              t.Files == 1 ? "" : "s", t.Folders, t.Folders == 1 ? "" : "s");
}

void WriteJsonItem(TJsonWriter& json, const TDirItem& item,
                   const std::optional<std::string>& link) {
  const std::string crypt = EncryptionName(item);
  const uint64_t size = item.UncompressedSize(), packed = item.CompressedSize();
  char crc[16];
  // Eight lowercase hex digits with leading zeros: 0x1a2b becomes "00001a2b".
  std::snprintf(crc, sizeof crc, "%08" PRIx32, item.CentralDir.crc32);
  json.BeginObject();
  json.Field("name", ValidUtf8(item.Name.Str()));
  json.Field("folder", IsFolder(item));
  json.Field("size", size);
  json.Field("compressed", packed);
  json.Field("saved", SavedPercent(size, packed));
  json.Field("method", MethodName(item));
  json.Key("encryption");
  if (crypt.empty())
    json.Null();
  else
    json.String(crypt);
  json.Field("modified", ItemTimeText(item, true));
  // JSON always gives the DOS marks and the raw external attributes, and gives the Unix mode (or
  // null) under mode. The text listing shows only one of these.
  json.Field("attributes", AttributeText(item.CentralDir.externalAttr));
  json.Field("externalAttributes", uint64_t(item.CentralDir.externalAttr));
  const std::string mode = StoredModeText(item);
  json.Key("mode");
  if (mode.empty())
    json.Null();
  else
    json.String(mode);
  json.Key("link");
  if (link)
    json.String(*link);
  else
    json.Null();
  json.Field("crc32", crc);
  json.Field("comment", CommentText(item.Comment()));
  json.EndObject();
}

}  // namespace

int RunList(const std::vector<std::string>& args) {
  const TParsedArgs a = ParseArgs(args, {{"help", 'h'},
                                         {"exclude", 'x', true, true},
                                         {"no-recurse"},
                                         {"json"},
                                         {"name-encoding", 0, true}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  // The first positional argument is the archive, and any after it are masks.
  if (a.Positional.empty()) throw EUsageError("no archive named");
  const std::vector<std::string> masks(a.Positional.begin() + 1, a.Positional.end());
  const bool json = a.Has("json");

  TCliArchiver& archiver = ArchiverUntilExit();
  // Set before OpenForReading, so it is in place before the archive is opened.
  ApplyNameEncoding(archiver, a);
  archiver.OpenForReading(a.Positional[0]);
  WarnIfDamaged(archiver);
  // Recursion is set before Select applies the masks.
  archiver.Options().SetRecurse(!a.Has("no-recurse"));
  archiver.Select(masks, a.All("exclude"));

  // Built in both modes, but written to only with --json.
  TJsonWriter writer(stdout);
  if (json) {
    writer.BeginObject();
    writer.Field("archive", ValidUtf8(FromUtf8(a.Positional[0])));
    WriteDamageJson(writer, archiver);
    writer.Key("items");
    writer.BeginArray();
  } else {
    PrintTextHeader();
  }
  TTotals totals;
  TTextLine line;
  // Counts and prints one item by its index. The link target is looked up for every item and shown
  // only when there is one.
  auto show = [&](int32_t index) {
    const TDirItem& item = archiver.Item(index);
    const std::optional<std::string> link = archiver.LinkTarget(index);
    if (IsFolder(item)) {
      ++totals.Folders;
    } else {
      ++totals.Files;
      totals.Size += item.UncompressedSize();
      totals.Compressed += item.CompressedSize();
    }
    if (json)
      WriteJsonItem(writer, item, link);
    else
      PrintTextItem(item, link, line);
  };
  if (masks.empty() && !a.Has("exclude")) {
    // Every item: the search would only confirm each one.
    for (int32_t i = 0; i < archiver.ItemCount(); ++i)
      show(i);
  } else {
    // With masks or exclusions, only the items the search finds are shown, in the order FindNext
    // yields them. --no-recurse can change the output only on this path.
    TKelArchiveItem f;
    for (bool found = archiver.FindFirst(f); found; found = archiver.FindNext(f))
      show(f.Handle.ItemNo);
  }
  // The totals come after the items array, inside the same top-level object as the damage fields.
  if (json) {
    writer.EndArray();
    writer.Field("files", totals.Files);
    writer.Field("folders", totals.Folders);
    writer.Field("size", totals.Size);
    writer.Field("compressed", totals.Compressed);
    writer.EndObject();
    writer.Finish();
  } else {
    PrintTextTotal(totals);
  }
  // Damage is reported but does not change the exit status.
  return ExitOk;
}

}  // namespace kelvane::cli
