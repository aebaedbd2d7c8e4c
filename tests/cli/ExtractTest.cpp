// kelvane extract and test on archives of other tools: the trees they
// recreate, what they verify, and how their failures show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "CliRun.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into memory and returns its standard zlib CRC-32, seeded with 0, which is
// the value a zip item records. An empty file gives 0.
uint32_t FileCrc(const std::string& path) {
  const std::string data = ReadWhole(path);
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Packs the local modification time into the DOS layout that zip items store. The year since 1980
// goes in bits 25–31, the month in 21–24, the day in 16–20, the hour in 11–15, the minute in 5–10
// and half the seconds in 0–4. For example, 2024-03-05 14:30:09 gives fields 44, 3, 5, 14, 30 and
// 4, because the odd second rounds down. A failed stat returns 0.
uint32_t DosTimeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::tm t{};
  // Uses local time rather than UTC because DOS stamps carry no time zone.
  localtime_r(&st.st_mtime, &t);
  return (uint32_t(t.tm_year - 80) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
         (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) |
         uint32_t(t.tm_sec / 2);
}

// Counts only regular files, so folders made for directory items are not counted. The iterator
// throws if root does not exist.
size_t CountFiles(const std::string& root) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    n += e.is_regular_file();
  return n;
}

// Builds the argument list for an extract run without running it. Archives that NeedsPassword
// flags get "--password secret". The caller's options and masks come after everything else.
std::vector<std::string> Extract(const std::string& archive, const std::string& dest,
                                 std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"extract", archive, "-d", dest};
  if (NeedsPassword(archive)) args.insert(args.end(), {"--password", "secret"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Extracts each fixture archive whole, then checks each item with a portable name. Folders must be
// directories, and files must carry the recorded size, CRC and DOS time.
TEST(CliExtract, RecreatesTheTreesOfOtherToolsArchives) {
  TFixtures& fx = TFixtures::Get();
  for (const std::string& archive : fx.Archives()) {
    if (archive == "python_many.zip") continue;  // its size only slows the run; tested below
    SCOPED_TRACE(archive);
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    // No terminal is attached here, which is why the run must be silent on both streams.
    const TCliRun run = RunCli(Extract(fx.Path(archive), dest));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");  // no terminal: nothing but what was asked for
    EXPECT_EQ(run.Err, "");
    size_t files = 0;
    for (const TFixtureItem& item : fx.Items(archive)) {
      // A stored name ending in '/' marks a folder item.
      const bool folder = item.Name.back() == '/';
      // Counted before the portability skip, so the total covers every file item, including those
      // whose paths are not checked below.
      files += !folder;
      if (!NameIsPortable(item)) continue;
      SCOPED_TRACE(item.Name);
      const std::string path = dest + "/" + item.Name;
      if (folder) {
        EXPECT_TRUE(fs::is_directory(path));
        continue;
      }
      // ASSERT, so that file_size and FileCrc never run on a missing path. A failure here ends the
      // whole test, not just this item.
      ASSERT_TRUE(fs::is_regular_file(path));
      EXPECT_EQ(fs::file_size(path), item.Size);
      // AES items (AE-2) store no CRC; their source file tells it.
      const bool noCrc = item.Crc == 0 && item.Size > 0;
      // An empty AES item has Crc 0 and Size 0, so it takes the item.Crc branch, and the CRC of
      // empty data is 0 as well.
      EXPECT_EQ(FileCrc(path), noCrc ? FileCrc(fx.Path("src/" + item.Name)) : item.Crc);
      // Exact equality holds only to DOS resolution, since DosTimeOf halves the seconds just as
      // the stored stamp does.
      EXPECT_EQ(DosTimeOf(path), item.DosDateTime);
    }
    // Equality also catches extra files written beyond the archive's items.
    EXPECT_EQ(CountFiles(dest), files);
  }
}

// Runs the test command on each fixture, passing the password with -p here. The summary counts
// every item, folders included, and is singular only for one: 1 gives "1 item tested, all good"
// and 10 gives "10 items tested, all good".
TEST(CliTest, VerifiesEveryItemOfOtherToolsArchives) {
  TFixtures& fx = TFixtures::Get();
  for (const std::string& archive : fx.Archives()) {
    SCOPED_TRACE(archive);
    std::vector<std::string> args = {"test", fx.Path(archive)};
    if (NeedsPassword(archive)) args.insert(args.end(), {"-p", "secret"});
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
    const size_t n = fx.Items(archive).size();
    EXPECT_EQ(run.Out, std::to_string(n) + (n == 1 ? " item" : " items") + " tested, all good\n");
  }
}

// Every failure exits non-zero with a message that names the file and why,
// and leaves no partial file behind.
TEST(CliExtract, FailuresExitNonZeroWithTheEnginesMessage) {
  TFixtures& fx = TFixtures::Get();
  TCliArchives& ca = TCliArchives::Get();
  // Each segment is 201 characters, so the loop stops after 25 segments at 5025 characters.
  std::string LongPath;  // longer than any path the system takes
  while (LongPath.size() < 5000)
    LongPath += std::string(200, 'd') + "/";
  struct TCase {
    std::string Name;
    // The placeholder is swapped for the real destination in each run's own argument copy.
    std::vector<std::string> Args;  // "DEST" stands for the destination folder
    std::string Stream;             // "out" or "err": where the message must be
    std::string Message;
    // Both lists default to empty, so cases without them check only the status and message.
    // Present shows that items before the failure stay extracted.
    std::vector<std::string> Absent = {}, Present = {};  // below DEST
  } cases[] = {
      {"missing archive",
       {"extract", "/nonexistent/a.zip", "-d", "DEST"},
       "err",
       "kelvane: /nonexistent/a.zip: no such archive"},
      {"missing archive, test",
       {"test", "/nonexistent/a.zip"},
       "err",
       "kelvane: /nonexistent/a.zip: no such archive"},
      {"a folder as the archive", {"list", "/"}, "err", "kelvane: /: is a folder, not an archive"},
      {"a path over PATH_MAX",
       {"test", "/" + LongPath + "a.zip"},
       "err",
       "/a.zip: File name too long"},
      {"not an archive",
       {"extract", fx.Path("manifest.tsv"), "-d", "DEST"},
       "err",
       "kelvane: Invalid archive file. - Native error: 00035"},
      {"wrong AES password",
       {"extract", fx.Path("7z_aes256.zip"), "-d", "DEST", "-p", "wrong"},
       "err",
       "kelvane: hello.txt: the password given does not fit",
       {"hello.txt", "text.txt", "sub/deeper/nested.txt"},
       {"emptydir"}},
      {"no PKZIP password",
       {"extract", fx.Path("zip_pkzip.zip"), "-d", "DEST"},
       "err",
       "kelvane: text.txt: encrypted, and no password was given (-p or --password-file)",
       {"hello.txt", "text.txt", "random.bin"},
       {"emptydir"}},
      {"wrong password, test",
       {"test", fx.Path("7z_aes128.zip"), "-p", "wrong"},
       "out",
       "FAILED  text.txt: the password given does not fit"},
      {"damaged item",
       {"extract", ca.Path("damaged.zip"), "-d", "DEST"},
       "err",
       "kelvane: bad.txt: Invalid size or check sum of file or unsupported compression format - "
       "Native error: 00008",
       {"bad.txt"},
       {"good.txt", "after.txt"}},
      {"damaged item, test",
       {"test", ca.Path("damaged.zip")},
       "out",
       "FAILED  bad.txt: Invalid size or check sum of file or unsupported compression format - "
       "Native error: 00008\n3 items tested, 1 failed\n"},
  };
  // The loop takes each case by non-const reference because the DEST placeholders are replaced in
  // place. Each case runs once, so nothing depends on the original text.
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh directory per case keeps Absent and Present checks from seeing another run's files.
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    for (std::string& a : c.Args)
      if (a == "DEST") a = dest;
    const TCliRun run = RunCli(c.Args);
    // Every failure kind must give exactly status 1, not just any non-zero value.
    EXPECT_EQ(run.Status, 1);
    const std::string& text = c.Stream == "out" ? run.Out : run.Err;
    // Uses a substring search, so full paths, prefixes or trailing summary lines around the
    // message do not matter.
    EXPECT_NE(text.find(c.Message), std::string::npos) << text;
    for (const std::string& name : c.Absent)
      EXPECT_FALSE(fs::exists(dest + "/" + name)) << name;
    for (const std::string& name : c.Present)
      EXPECT_TRUE(fs::exists(dest + "/" + name)) << name;
  }
}

// A split set without its first volume: the volume is named, the items on
// the others still test good.
TEST(CliTest, AMissingVolumeIsNamed) {
  TFixtures& fx = TFixtures::Get();
  // Skips when the split fixture was not produced.
  if (!fx.Has("zip_split.zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  // Copies every part except .z01 under the new base name "set". The program must therefore derive
  // volume names from the .zip it was given, not from the fixture's name.
  for (const char* ext : {".z02", ".z03", ".z04", ".z05", ".zip"})
    fs::copy_file(fx.Path(std::string("zip_split") + ext),
                  dir.NativePath(std::string("set") + ext));
  const TCliRun run = RunCli({"test", dir.NativePath("set.zip")});
  EXPECT_EQ(run.Status, 1);
  // The missing volume is reported by its full path in the copy directory.
  EXPECT_NE(run.Err.find("kelvane: volume " + dir.NativePath("set.z01") + " is missing"),
            std::string::npos)
      << run.Err;
  // empty.txt and text.txt begin on the missing volume.
  EXPECT_NE(run.Out.find("10 items tested, 2 failed"), std::string::npos) << run.Out;
  // Only text.txt is checked by name. The count above covers empty.txt.
  EXPECT_NE(run.Out.find("FAILED  text.txt: "), std::string::npos) << run.Out;
}

// A split set with one numbered part missing, whichever: the part is named
// on standard error, each item that needs it fails as a cancelled volume
// request, the exit status is 1, and the items on the other parts are
// extracted whole. The set holds text.txt from .z01 to .z04, the small items
// on .z04, and random.bin from .z04 through .z05 into the .zip.
TEST(CliExtract, AMissingPartOfASplitSetIsNamed) {
  // Each case removes at most one part, extracts the set, and compares what was written against
  // the fixture's item list with the failing items excluded.
  TFixtures& fx = TFixtures::Get();
  if (!fx.Has("zip_split.zip")) GTEST_SKIP() << "zip is not installed";
  struct TCase {
    const char* Label;
    std::string Missing;  // extension of the missing part; empty: none
    // These items must fail and leave no file. Every other item must be extracted whole.
    std::set<std::string> Failing;
  } cases[] = {
      {"nothing missing", "", {}},
      {"the last numbered part", ".z05", {"random.bin"}},
      {"a middle part", ".z03", {"text.txt"}},
      {"the first part", ".z01", {"empty.txt", "text.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    // Compares the const char* with the std::string as text. An empty Missing matches no
    // extension, so every part is copied.
    for (const char* ext : {".z01", ".z02", ".z03", ".z04", ".z05", ".zip"})
      if (ext != c.Missing)
        fs::copy_file(fx.Path(std::string("zip_split") + ext),
                      dir.NativePath(std::string("set") + ext));
    const std::string dest = dir.NativePath("out");
    const TCliRun run = RunCli(Extract(dir.NativePath("set.zip"), dest));
    // Standard output stays empty even on failure, because every message goes to standard error.
    EXPECT_EQ(run.Out, "");
    if (c.Missing.empty()) {
      EXPECT_EQ(run.Status, 0) << run.Err;
      EXPECT_EQ(run.Err, "");
    } else {
      EXPECT_EQ(run.Status, 1);
      // Named as new volumes are named: in lower case.
      const std::string part = dir.NativePath("set.z" + c.Missing.substr(2));
      EXPECT_NE(run.Err.find("kelvane: volume " + part + " is missing\n"), std::string::npos)
          << run.Err;
      // Each item that needs the absent part reports the same engine message.
      for (const std::string& item : c.Failing)
        EXPECT_NE(run.Err.find("kelvane: " + item +
                               ": Cannot open archive file. Opening aborted or invalid file - "
                               "Native error: 00045\n"),
                  std::string::npos)
            << run.Err;
      // The summary counts the failing items against all ten. For example, with the first part
      // missing it reads "2 of 10 items failed".
      EXPECT_NE(
          run.Err.find("kelvane: " + std::to_string(c.Failing.size()) + " of 10 items failed"),
          std::string::npos)
          << run.Err;
    }
    size_t files = 0;
    for (const TFixtureItem& item : fx.Items("zip_split.zip")) {
      const bool folder = item.Name.back() == '/';
      // Failing items are left out of the expected file total because they must leave nothing
      // behind.
      files += !folder && !c.Failing.count(item.Name);
      if (!NameIsPortable(item)) continue;
      SCOPED_TRACE(item.Name);
      const std::string path = dest + "/" + item.Name;
      // A failed item must leave no file at all, not even a partial one.
      if (c.Failing.count(item.Name)) {
        EXPECT_FALSE(fs::exists(path));
      } else if (folder) {
        EXPECT_TRUE(fs::is_directory(path));
      } else {
        ASSERT_TRUE(fs::is_regular_file(path));
        // Only the CRC is compared here. Times are covered by the whole-archive test.
        EXPECT_EQ(FileCrc(path), item.Crc);
      }
    }
    EXPECT_EQ(CountFiles(dest), files);
  }
}

TEST(CliExtract, OverwriteModesDecideOnExistingFiles) {
  TFixtures& fx = TFixtures::Get();
  const std::string fresh = "Hello, world!\n";  // hello.txt in the archive, dated 2024
  const time_t old = 946684800;                 // 2000-01-01
  const time_t future = 1893456000;             // 2030-01-01
  // A kept file is named, and the run is no success: not every item was extracted.
  const std::string exists = "kelvane: kept: hello.txt (exists)\n";
  // Existing is the modification time given to the file already in place. Replaced says whether
  // the archive's content must end up there. Err is the exact standard error expected.
  struct TCase {
    std::vector<std::string> Option;
    time_t Existing;
    bool Replaced;
    std::string Err;
  } cases[] = {
      {{}, old, false, exists},  // no terminal: never
      {{"--overwrite", "never"}, old, false, exists},
      {{"--overwrite", "never", "-q"}, old, false, ""},  // quiet, but still a failure
      {{"--overwrite", "always"}, future, true, ""},
      {{"--overwrite=newer"}, old, true, ""},
      {{"--overwrite=newer"},
       future,
       false,
       "kelvane: kept: hello.txt (exists, not older than the item)\n"},
      {{"--overwrite", "older"}, future, true, ""},
      {{"--overwrite", "older"},
       old,
       false,
       "kelvane: kept: hello.txt (exists, not newer than the item)\n"},
      {{"--overwrite", "prompt"}, old, false, exists},  // nobody to ask: No
  };
  for (const TCase& c : cases) {
    std::string options;
    for (const std::string& o : c.Option)
      options += o + " ";
    // The trace shows the options and the existing file's epoch seconds, for example "--overwrite
    // never -q 946684800".
    SCOPED_TRACE(options + std::to_string(c.Existing));
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    // The destination is created first so the competing file can be placed before the run.
    fs::create_directories(dest);
    const std::string existing = dest + "/hello.txt";
    // The temporary stream is closed at the end of this statement, before its time is set below.
    std::ofstream(existing) << "old";
    // The file clock's epoch need not match time_t's, so the target is reached as an offset from
    // now. For the 2000-01-01 case, that is now minus the seconds elapsed since then.
    fs::last_write_time(existing, fs::file_time_type::clock::now() +
                                      std::chrono::seconds(c.Existing - std::time(nullptr)));
    // Naming hello.txt after the options limits the run to that single item.
    std::vector<std::string> args = Extract(fx.Path("python.zip"), dest, c.Option);
    args.push_back("hello.txt");
    const TCliRun run = RunCli(args);
    // A kept file makes the run a failure, so status 1 pairs with every non-replaced case.
    EXPECT_EQ(run.Status, c.Replaced ? 0 : 1) << run.Err;
    EXPECT_EQ(run.Err, c.Err);
    EXPECT_EQ(ReadWhole(existing), c.Replaced ? fresh : "old");
  }
}

// A replacement is written beside the file it replaces: an item that fails
// on the way leaves that file as it was, and nothing of its own.
TEST(CliExtract, AFailedItemLeavesTheFileItWouldReplace) {
  TFixtures& fx = TFixtures::Get();
  TCliArchives& ca = TCliArchives::Get();
  // Each case names an archive, the one item that will fail, and the extra arguments that make it
  // fail.
  struct TCase {
    const char* Name;
    std::string Archive, Item;
    std::vector<std::string> Extra;
  } cases[] = {
      {"wrong password", fx.Path("7z_aes256.zip"), "hello.txt", {"-p", "wrong"}},
      {"damaged data", ca.Path("damaged.zip"), "bad.txt", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    fs::create_directories(dest);
    std::ofstream(dest + "/" + c.Item) << "precious";
    // Overwrite is set to always, so only the failure itself can keep the existing file.
    std::vector<std::string> args = Extract(c.Archive, dest, {"--overwrite", "always"});
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back(c.Item);
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(ReadWhole(dest + "/" + c.Item), "precious");
    // Exactly one file must remain: no temporary or partial output beside the kept one.
    EXPECT_EQ(CountFiles(dest), 1u);
  }
}

TEST(CliExtract, MasksExclusionsAndFlatExtraction) {
  TFixtures& fx = TFixtures::Get();
  // Each case pairs its masks and options with the expected status and the sorted list of files
  // that must exist.
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Files;  // every file below the destination
  } cases[] = {
      {{"sub/*", "-x", "*/deeper/*"}, 0, {"sub/café.txt", "sub/αβγ.txt"}},
      {{"sub/*", "--no-dirs"}, 0, {"café.txt", "nested.txt", "αβγ.txt"}},
      {{"*.bin", "nothing*"}, 1, {"random.bin"}},  // an unmatched mask fails the run
      {{"*.txt", "--no-recurse"}, 0, {"empty.txt", "forced64.txt", "hello.txt", "text.txt"}},
      {{"*.TXT", "--no-recurse"}, 1, {}},  // case counts in Linux names
  };
  for (const TCase& c : cases) {
    // The trace label joins the first and last argument, which is enough to tell the cases apart.
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    // Masks and options follow "-d dest" on the command line.
    const TCliRun run = RunCli(Extract(fx.Path("python.zip"), dest, c.Args));
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    std::vector<std::string> files;
    // Paths are made relative and then sorted, so the comparison does not depend on directory
    // order.
    for (const auto& e : fs::recursive_directory_iterator(dest))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), dest).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.Files);
  }
  // A separate run checks the wording for an unmatched mask, which the table above checks only by
  // status.
  TempDir dir;
  const TCliRun run = RunCli(Extract(fx.Path("python.zip"), dir.NativePath("o"), {"nothing*"}));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("kelvane: no item matches nothing*"), std::string::npos) << run.Err;
}

TEST(CliExtract, StoredNamesNeverLeaveTheDestination) {
  TempDir dir;
  // The destination sits two levels below the temporary root, so names that climb out with ".."
  // would still land inside the root and be counted.
  const std::string dest = dir.NativePath("a/b/out");
  const TCliRun run = RunCli({"extract", TCliArchives::Get().Path("traversal.zip"), "-d", dest});
  // Escaping names are kept inside the destination, and the run still succeeds.
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(CountFiles(dest), 4u);
  // The same count over the whole temporary root proves that nothing landed beside or above the
  // destination.
  EXPECT_EQ(CountFiles(dir.Root().string()), 4u);
  // Both conditions must hold to fail, so an unrelated /abs.txt already on the system does not
  // break the test.
  EXPECT_FALSE(fs::exists("/abs.txt") && ReadWhole("/abs.txt") == "x\n");
}

TEST(CliExtract, StoredAttributesOnRequest) {
  // Runs once with stored attributes applied and once with them ignored.
  for (const bool attrs : {true, false}) {
    SCOPED_TRACE(attrs);
    TempDir dir;
    const std::string dest = dir.NativePath("out");
    const TCliRun run = RunCli({"extract", TCliArchives::Get().Path("attrs.zip"), "-d", dest,
                                attrs ? "--attrs" : "--no-attrs"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto writable = [](const std::string& p) {
      // The owner-write bit alone decides whether a file counts as writable.
      return (fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    // ro.txt becomes read-only only when --attrs applies the stored attributes.
    EXPECT_EQ(writable(dest + "/ro.txt"), !attrs);
    EXPECT_TRUE(writable(dest + "/rw.txt"));
  }
}

TEST(CliExtract, PasswordFromAFileAndVerboseNames) {
  TFixtures& fx = TFixtures::Get();
  TempDir dir;
  // The password file ends with a newline, and the extraction below must still succeed with it.
  std::ofstream(dir.NativePath("pw")) << "secret\n";
  const std::string dest = dir.NativePath("out");
  const TCliRun run = RunCli({"x", fx.Path("7z_aes192.zip"), "-d", dest, "--password-file",
                              dir.NativePath("pw"), "-v", "sub/*"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // -v prints each extracted name on its own line, folders with a trailing slash, in this order.
  EXPECT_EQ(run.Out, "sub/\nsub/café.txt\nsub/deeper/\nsub/deeper/nested.txt\nsub/αβγ.txt\n");
  EXPECT_EQ(ReadWhole(dest + "/sub/café.txt"), "e acute\n");
}

// On a terminal a missing password is asked for without echo; script(1)
// gives the program one.
TEST(CliExtract, AsksForAPasswordOnATerminal) {
  // Both terminal tests need script(1) to give the program a pseudo-terminal.
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TFixtures& fx = TFixtures::Get();
  TempDir dir;
  const std::string dest = dir.NativePath("out");
  const std::string inner = ShellQuoted(KELVANE_CLI) + " x " +
                            ShellQuoted(fx.Path("zip_pkzip.zip")) + " -d " + ShellQuoted(dest) +
                            " -q hello.txt";
  // printf feeds the password into script, which runs the program on a pseudo-terminal. The
  // typescript goes to /dev/null, and what the terminal shows is redirected into the tty file.
  const std::string cmd = "printf 'secret\\n' | script -qec " + ShellQuoted(inner) +
                          " /dev/null >" + ShellQuoted(dir.NativePath("tty"));
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  const std::string screen = ReadWhole(dir.NativePath("tty"));
  EXPECT_NE(screen.find("Enter password"), std::string::npos) << screen;
  // The terminal itself may echo input that arrives before the question.
  const size_t asked = screen.find("Enter password");
  // The search starts at the prompt, so only an echo after the question counts as a failure.
  EXPECT_EQ(screen.find("secret", asked), std::string::npos) << screen;
  EXPECT_EQ(ReadWhole(dest + "/hello.txt"), "Hello, world!\n");
}

// The progress line is drawn on a terminal only, and removed at the end.
TEST(CliExtract, ProgressLineOnATerminal) {
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  TFixtures& fx = TFixtures::Get();
  // Runs without and with -q, checking that quiet mode draws no bar at all.
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    TempDir dir;
    const std::string inner = ShellQuoted(KELVANE_CLI) + " x " +
                              ShellQuoted(fx.Path("python.zip")) + " -d " +
                              ShellQuoted(dir.NativePath("out")) + (quiet ? " -q" : "");
    // Standard input comes from /dev/null, so nothing is typed during the run.
    const std::string cmd = "script -qec " + ShellQuoted(inner) + " /dev/null </dev/null >" +
                            ShellQuoted(dir.NativePath("tty"));
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const std::string screen = ReadWhole(dir.NativePath("tty"));
    // "] " marks the end of the drawn bar. The percentage and the total must follow it.
    const size_t bar = screen.find("] ");
    if (quiet) {
      EXPECT_EQ(bar, std::string::npos) << screen;
      continue;
    }
    ASSERT_NE(bar, std::string::npos) << screen;
    EXPECT_NE(screen.find("% ", bar), std::string::npos) << screen;
    EXPECT_NE(screen.find("/ 373.2 KiB", bar), std::string::npos) << screen;  // the total
    // The last four bytes are a carriage return and the erase-to-end-of-line sequence, which leave
    // the line blank.
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K") << screen;        // cleared
  }
}

}  // namespace
}  // namespace kelvane::test
