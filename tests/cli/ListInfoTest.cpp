// kelvane list and info on archives of other tools, against what an
// independent reader reports about them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "CliRun.h"

namespace kelvane::test {
namespace {

// One item line of the text listing, its fields in the order of the columns; the saved-ratio
// column is read but not kept.
struct TListedLine {
  uint64_t Size = 0, Compressed = 0;
  std::string Method, Crypt, Date, Time, Attr, Name;
  uint32_t Crc = 0;
};

// The item lines of a text listing (between the header and the total).
std::vector<TListedLine> ParseListing(const std::string& out) {
  std::vector<TListedLine> items;
  const std::vector<std::string> lines = Lines(out);
  for (size_t i = 2; i < lines.size() && lines[i].rfind("-----", 0) != 0; ++i) {
    std::istringstream s(lines[i]);
    TListedLine l;
    std::string saved, crc;
    // The first nine columns are read as whitespace-separated words; the CRC column is hex, and
    // std::stoul throws on a line where that column is missing or not a number, which ends the
    // test.
    s >> l.Size >> l.Compressed >> saved >> l.Method >> l.Crypt >> l.Date >> l.Time >> l.Attr >>
        crc;
    l.Crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    // The name is the rest of the line with its leading spaces cut, so a name holding spaces, such
    // as "latest -> run.sh", stays whole.
    std::getline(s, l.Name);
    l.Name.erase(0, l.Name.find_first_not_of(' '));
    items.push_back(l);
  }
  return items;
}

// Formats a packed DOS date and time the way the listing does: year since 1980 in bits 25 to 31,
// month in bits 21 to 24, day in 16 to 20, hour in 11 to 15, minute in 5 to 10, and seconds halved
// in 0 to 4. For example, year field 44, month 5, day 17, hour 13, minute 45 and second field 16
// give "2024-05-17 13:45:32".
std::string DosText(uint32_t dos) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (dos >> 25) + 1980,
                (dos >> 21) & 15, (dos >> 16) & 31, (dos >> 11) & 31, (dos >> 5) & 63,
                (dos & 31) * 2);
  return buf;
}

// Listed lines and reference items are matched by position, so the listing must keep the archive's
// order; names are compared only where NameIsPortable allows.
TEST(CliList, EveryArchiveListsAsTheReferenceReader) {
  TFixtures& fx = TFixtures::Get();
  for (const std::string& archive : fx.Archives()) {
    SCOPED_TRACE(archive);
    const TCliRun run = RunCli({"list", fx.Path(archive)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::vector<TListedLine> listed = ParseListing(run.Out);
    const std::vector<TFixtureItem>& ref = fx.Items(archive);
    ASSERT_EQ(listed.size(), ref.size());
    uint64_t files = 0, folders = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      SCOPED_TRACE(ref[i].Name);
      const TListedLine& l = listed[i];
      if (NameIsPortable(ref[i])) {
        EXPECT_EQ(l.Name, ref[i].Name);
      }
      EXPECT_EQ(l.Size, ref[i].Size);
      EXPECT_EQ(l.Compressed, ref[i].Compressed);
      EXPECT_EQ(l.Crc, ref[i].Crc);
      EXPECT_EQ(l.Date + " " + l.Time, DosText(ref[i].DosDateTime));
      // Bit 0 of the general-purpose flags marks an encrypted item, and "-" in the crypt column
      // marks a plain one.
      const bool encrypted = (ref[i].Flags & 1) != 0;
      EXPECT_EQ(l.Crypt != "-", encrypted);
      if (encrypted) {
        // Archives named "7z_aes..." expect AES with the three characters after index 6, so
        // "7z_aes128.zip" gives "AES-128"; any other encrypted item must show PKZIP.
        EXPECT_EQ(l.Crypt, archive.rfind("7z_aes", 0) == 0 ? "AES-" + archive.substr(6, 3)
                                                           : std::string("PKZIP"));
      }
      (ref[i].Name.back() == '/' ? folders : files) += 1;
    }
    // The total is the last line, with singular and plural kept apart: one file and three folders
    // must read "1 file, 3 folders".
    const std::string total = Lines(run.Out).back();
    const std::string counts = std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                               std::to_string(folders) + (folders == 1 ? " folder" : " folders");
    EXPECT_NE(total.find(counts), std::string::npos) << total;
  }
}

// Each case adds masks and exclusions to a listing of python.zip and compares the set of listed
// names, so the order of the items does not count here.
TEST(CliList, MasksAndExclusionsSelect) {
  TFixtures& fx = TFixtures::Get();
  struct TCase {
    std::vector<std::string> Args;
    std::set<std::string> Names;
  } cases[] = {
      {{"*.txt", "-x", "sub/*"}, {"empty.txt", "hello.txt", "text.txt", "forced64.txt"}},
      {{"sub/*", "-x", "*.txt"}, {}},
      {{"sub/deeper/*", "random.bin"}, {"sub/deeper/nested.txt", "random.bin"}},
      {{"hello.txt"}, {"hello.txt"}},
      {{"HELLO.TXT"}, {}},  // case counts in Linux names
      {{"*.txt", "--exclude", "*o*", "*e*"}, {"sub/αβγ.txt", "sub/café.txt"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"list", fx.Path("python.zip")};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    // args[2] is the first argument after the archive, enough to tell the cases apart in a
    // failure.
    SCOPED_TRACE(args[2]);
    const TCliRun run = RunCli(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::set<std::string> names;
    for (const TListedLine& l : ParseListing(run.Out))
      names.insert(l.Name);
    EXPECT_EQ(names, c.Names);
  }
}

// The JSON listing parsed by another program holds what the reference reader
// reports.
TEST(CliList, JsonListingIsWholeAndValid) {
  TFixtures& fx = TFixtures::Get();
  // A Python one-liner loads the JSON and prints one tab-separated line per item and then the file
  // and folder counts, so the output holds one line more than the reference holds items.
  for (const std::string archive : {"python.zip", "7z_aes256.zip", "zip_split.zip"}) {
    SCOPED_TRACE(archive);
    TempDir dir;
    const std::string json = dir.NativePath("list.json");
    const TCliRun run = RunCli({"list", "--json", fx.Path(archive)});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::ofstream(json, std::ios::binary) << run.Out;
    const std::string tsv = dir.NativePath("list.tsv");
    const std::string cmd =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
        "[print('%s\\t%d\\t%d\\t%s\\t%s' % (i['name'], i['size'], i['compressed'], i['crc32'], "
        "i['encryption'])) for i in d['items']]; print(d['files'], d['folders'])\" " +
        ShellQuoted(json) + " >" + ShellQuoted(tsv);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << run.Out;
    const std::vector<std::string> lines = Lines(ReadWhole(tsv));
    const std::vector<TFixtureItem>& ref = fx.Items(archive);
    ASSERT_EQ(lines.size(), ref.size() + 1);
    for (size_t i = 0; i < ref.size(); ++i) {
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08x", ref[i].Crc);
      // An encrypted item is expected to read "AES-256"; any other encryption in these archives
      // would fail the comparison.
      const std::string crypt = !(ref[i].Flags & 1) ? "None" : "AES-256";
      std::string expected = ref[i].Name + "\t" + std::to_string(ref[i].Size) + "\t" +
                             std::to_string(ref[i].Compressed) + "\t" + crc + "\t" + crypt;
      // Only the item lines are compared, and only for portable names; the last line, with the
      // counts, is checked only by the line count above.
      if (NameIsPortable(ref[i])) {
        EXPECT_EQ(lines[i], expected);
      }
    }
  }
}

TEST(CliList, ControlCharactersInNamesAreNotSentToTheTerminal) {
  const TCliRun run = RunCli({"list", TCliArchives::Get().Path("control.zip")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.Out.find("a?[31mred.txt"), std::string::npos) << run.Out;
  // JSON carries the name whole, escaped.
  const TCliRun json = RunCli({"list", "--json", TCliArchives::Get().Path("control.zip")});
  EXPECT_NE(json.Out.find("a\\u001b[31mred.txt"), std::string::npos) << json.Out;
}

// Sets TZ for as long as it lives: listings show local time.
class TTimeZone {
 public:
  // Keeps the caller's TZ, if one was set, so that the destructor can put it back.
  explicit TTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    ::setenv("TZ", zone, 1);
  }
  // Restores the earlier zone, or removes TZ when there was none before, so later tests see the
  // environment as it was.
  ~TTimeZone() {
    if (FOld)
      ::setenv("TZ", FOld->c_str(), 1);
    else
      ::unsetenv("TZ");
  }

 private:
  std::optional<std::string> FOld;
};

// Unix modes and link targets as Unix tools show them; times from the UTC
// field in local time, the DOS time as stored for an item without one.
TEST(CliList, UnixDetailsAndLocalTimesAsStored) {
  // The POSIX zone "<-03>3" is three hours behind UTC, so 1700000001, which is 22:13:21 UTC, is
  // shown as 19:13:21.
  TTimeZone zone("<-03>3");
  const std::string archive = TCliArchives::Get().Path("unix.zip");
  const TCliRun run = RunCli({"list", archive});
  ASSERT_EQ(run.Status, 0) << run.Err;
  struct TCase {
    std::string Name, Attr, When;
  } cases[] = {
      {"run.sh", "-rwxr-xr--", "2023-11-14 19:13:21"},  // 1700000001, 3 hours west
      {"private/", "drwx------", "2024-05-17 13:45:32"},
      {"latest -> run.sh", "lrwxrwxrwx", "2024-05-17 13:45:32"},
      {"tool", "-rwsr-xr-x", "2024-05-17 13:45:32"},
      {"plain.txt", ".R..A", "2024-05-17 13:45:32"},  // made on DOS: its marks
  };
  const std::vector<TListedLine> listed = ParseListing(run.Out);
  // The cases follow the archive's order, one for each listed item, so a count mismatch stops the
  // test before the items are compared by index.
  ASSERT_EQ(listed.size(), std::size(cases)) << run.Out;
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(listed[i].Name, cases[i].Name);
    EXPECT_EQ(listed[i].Attr, cases[i].Attr);
    EXPECT_EQ(listed[i].Date + " " + listed[i].Time, cases[i].When);
  }

  const TCliRun json = RunCli({"list", "--json", archive});
  ASSERT_EQ(json.Status, 0) << json.Err;
  // The JSON gives the local time without an offset, and null as the mode of the item made on DOS.
  for (const char* field : {"\"modified\": \"2023-11-14T19:13:21\"", "\"mode\": \"lrwxrwxrwx\"",
                            "\"link\": \"run.sh\"", "\"mode\": null"})
    EXPECT_NE(json.Out.find(field), std::string::npos) << field << "\n" << json.Out;
}

// Each case names only some lines; each one must equal a whole line of the output somewhere, in
// any order.
TEST(CliInfo, DescribesTheArchive) {
  TFixtures& fx = TFixtures::Get();
  struct TCase {
    std::string Path;
    std::vector<std::string> Lines;
  } cases[] = {
      {fx.Path("zip_split.zip"),
       {"Spanning mode: split", "Volumes:       6", "Items:         10 items (7 files, 3 folders)",
        "Zip64:         no", "  " + fx.Path("zip_split.z01") + " (65536 bytes)",
        "  " + fx.Path("zip_split.zip") + " (55240 bytes)"}},
      {fx.Path("zip_stub.zip"),
       {"Stub size:     100000 bytes", "Spanning mode: none", "Volumes:       1"}},
      {fx.Path("python_many.zip"),
       {"Zip64:         yes", "Items:         65636 items (65636 files, 0 folders)",
        "Stub size:     0 bytes"}},
      {fx.Path("7z_aes128.zip"), {"Encrypted:     7 items", "Comment:       (none)"}},
      {TCliArchives::Get().Path("commented.zip"),
       {"Comment:       Archive comment, café", "Size:          5 bytes (5 B)",
        "Items:         1 item (1 file, 0 folders)"}},
      // A hidden folder is a folder, as list counts it.
      {TCliArchives::Get().Path("hidden_dir.zip"), {"Items:         2 items (1 file, 1 folder)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    const TCliRun run = RunCli({"info", c.Path});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    for (const std::string& expected : c.Lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                              << run.Out;
    }
  }
}

TEST(CliInfo, JsonDescriptionIsValid) {
  TFixtures& fx = TFixtures::Get();
  TempDir dir;
  const TCliRun run = RunCli({"info", "--json", fx.Path("zip_split.zip")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::ofstream(dir.NativePath("info.json"), std::ios::binary) << run.Out;
  // The assertions make Python exit nonzero, which std::system reports; the sizes of the six
  // volumes must add up to the whole set.
  const std::string cmd =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d['spanningMode'] == 'split' and len(d['volumes']) == 6, d; "
      "assert d['items'] == 10 and d['files'] == 7 and not d['zip64'], d; "
      "assert sum(v['size'] for v in d['volumes']) == 382920, d\" " +
      ShellQuoted(dir.NativePath("info.json"));
  EXPECT_EQ(std::system(cmd.c_str()), 0) << run.Out;
}

}  // namespace
}  // namespace kelvane::test
