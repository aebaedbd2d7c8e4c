// Damaged and unusual archives (make_damaged.py): what the engine reports of
// each (a rebuilt directory and why, local records it overrules) and what
// the tool prints and exits with. A damaged archive never passes for a good
// one; an archive other tools read is read; what is dangerous still fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRun.h"
#include "engine/Kelvane.h"
#include "platform/Text.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

class TDamagedArchives {
 public:
  static TDamagedArchives& Get() {
    static TDamagedArchives instance;
    return instance;
  }
  std::string Path(const std::string& name) const { return FDir.NativePath(name); }

 private:
  TDamagedArchives() {
    const std::string cmd =
        "python3 '" KELVANE_SOURCE_DIR "/tests/cli/make_damaged.py' '" + FDir.Root().string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_damaged.py failed");
  }
  TempDir FDir;
};

// What the engine says of an archive: the cause of a rebuild, the items, and
// the local record reports and failures of testing every item.
struct TEngineView {
  TKelRecoveryCause Cause = rcNone;
  int32_t Items = 0;
  int Warnings = 0;
  int Failures = 0;
};

TEngineView EngineView(const std::string& path) {
  TEngineView view;
  TKelvane a(nullptr);
  a.SetFileName(FromUtf8(path));
  a.SetOnLocalRecordWarning([&](TKelBaseArchiver*, const UString&, TKelLocalRecord,
                                TKelLocalMismatch) { ++view.Warnings; });
  a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                                int32_t, const UString&, TKelAction& action) {
    ++view.Failures;
    action = fxaIgnore;
  });
  a.OpenArchive(fmOpenRead | fmShareDenyNone);
  view.Cause = a.DirRecovery().Cause;
  view.Items = a.FileCount();
  a.TestFiles(u"*.*", KelAllItemsAttr, u"");
  return view;
}

struct TDamageRow {
  const char* Archive;
  const char* Damage;
  TEngineView Engine;
  std::vector<std::string> Args;  // after the archive; "test" when empty
  int Exit;
  std::string Out;  // text that standard output holds ("" for none in particular)
  std::string Err;  // text that standard error holds; "" for an empty one
};

const std::string kRebuiltEnd =
    "warning: the archive is damaged in its end record: no end record that fits the file";
const std::string kRebuiltDir =
    "warning: the archive is damaged in its central directory: the central directory cannot "
    "be read";

const std::string kDisagreeing =
    "warning: the archive is damaged in its central directory: its records end 3 bytes before "
    "the directory does (a record's comment or extra length is wrong); read as its records say";

// clang-format off
const TDamageRow kRows[] = {
  {"good.zip", "none", {rcNone, 2, 0, 0}, {}, 0, "2 items tested, all good\n", ""},
  // The directory rebuilt from the local headers: the items verify, and the
  // archive is still reported as damaged.
  {"end_missing.zip", "the end record cut off", {rcNoEndRecord, 2, 0, 0}, {}, 1,
   "2 items tested, all good\nArchive damaged in its end record: no end record that fits the "
   "file (no end record signature in the last", kRebuiltEnd},
  {"end_missing.zip", "the same, extracted", {rcNoEndRecord, 2, 0, 0}, {"extract", "-d", "DEST"},
   1, "", kRebuiltEnd + " (no end record signature in the last"},
  {"end_missing.zip", "the same, listed", {rcNoEndRecord, 2, 0, 0}, {"list"}, 0, "a.txt",
   kRebuiltEnd},
  {"end_missing.zip", "the same, listed as JSON", {rcNoEndRecord, 2, 0, 0}, {"list", "--json"},
   0, "\"damaged\": true,\n  \"damage\": {\n    \"part\": \"end record\"", kRebuiltEnd},
  {"end_missing.zip", "the same, described", {rcNoEndRecord, 2, 0, 0}, {"info"}, 0,
   "Damaged:       yes, in its end record: no end record that fits the file", kRebuiltEnd},
  {"end_missing.zip", "the same, described as JSON", {rcNoEndRecord, 2, 0, 0}, {"info", "--json"},
   0, "\"recoveredItems\": 2", kRebuiltEnd},
  {"end_damaged.zip", "the end record's directory offset beyond its directory",
   {rcNoEndRecord, 2, 0, 0}, {}, 1,
   "Archive damaged in its end record: no end record that fits the file (an end record "
   "signature is there, but its record does not fit the file); 2 items recovered from the local "
   "headers, 2 verified", kRebuiltEnd},
  {"dir_size_wrong.zip", "the directory size 10 bytes short", {rcUnreadableDirectory, 2, 0, 0},
   {}, 1, "Archive damaged in its central directory", kRebuiltDir},
  {"central_sig_broken.zip", "a central header's signature broken",
   {rcUnreadableDirectory, 2, 0, 0}, {}, 1,
   "Archive damaged in its central directory: the central directory cannot be read (central "
   "header 1 of 2 has no signature); 2 items recovered from the local headers, 2 verified",
   kRebuiltDir},
  {"truncated.zip", "cut in the middle of the directory", {rcNoEndRecord, 2, 0, 0}, {}, 1,
   "2 items recovered from the local headers, 2 verified", kRebuiltEnd},
  {"good.zip", "none, described", {rcNone, 2, 0, 0}, {"info"}, 0, "Damaged:       no\n", ""},
  // End records where other tools find them.
  {"comment_end.zip", "an end record inside the archive comment", {rcNone, 2, 0, 0}, {}, 0,
   "2 items tested, all good\n", ""},
  {"comment_zip64.zip", "a Zip64 locator and an end record inside the archive comment",
   {rcNone, 2, 0, 0}, {}, 0, "2 items tested, all good\n", ""},
  {"signed_sfx.zip", "a stub in front, a signature behind the end record", {rcNone, 2, 0, 0}, {},
   0, "2 items tested, all good\n", ""},
  // Local records the directory overrules: reported, decoded by the directory.
  {"descriptor_sizes.zip", "a data descriptor with another compressed size", {rcNone, 2, 1, 0},
   {}, 0, "2 items tested, all good\n",
   "kelvane: warning: a.txt: the data descriptor's compressed size differs from the central "
   "directory; read by the central directory\n"},
  {"descriptor_sizes.zip", "the same, extracted", {rcNone, 2, 1, 0}, {"extract", "-d", "DEST"}, 0,
   "", "kelvane: warning: a.txt: the data descriptor's compressed size differs"},
  {"local_zip64_twice.zip", "a local header with its Zip64 field twice", {rcNone, 2, 1, 0}, {}, 0,
   "2 items tested, all good\n",
   "kelvane: warning: a.txt: the local header's Zip64 field is malformed"},
  // A central record's comment length short of its comment: the records end
  // before the directory does. Read as the records say, reported as damage.
  {"comment_length_short.zip", "a comment length 3 short", {rcNone, 2, 0, 0}, {}, 1,
   "2 items tested, all good\nArchive damaged in its central directory: its records end 3 "
   "bytes before the directory does", kDisagreeing},
  {"comment_length_short.zip", "the same, listed", {rcNone, 2, 0, 0}, {"list"}, 0, "b.txt",
   kDisagreeing},
  {"comment_length_short.zip", "the same, extracted", {rcNone, 2, 0, 0}, {"extract", "-d", "DEST"},
   1, "", kDisagreeing},
  {"comment_length_short.zip", "the same, described", {rcNone, 2, 0, 0}, {"info"}, 0,
   "Damaged:       yes, in its central directory: its records end 3 bytes", kDisagreeing},
  {"comment_length_short.zip", "the same, described as JSON", {rcNone, 2, 0, 0},
   {"info", "--json"}, 0, "\"damaged\": true,", kDisagreeing},
  // Two items of one name, the same record listed twice or each with its own
  // data: both are items, as other readers list them.
  {"same_record_twice.zip", "a central record listed twice", {rcNone, 3, 0, 0}, {}, 0,
   "3 items tested, all good\n", ""},
  {"two_of_a_name.zip", "two items of one name", {rcNone, 3, 0, 0}, {}, 0,
   "3 items tested, all good\n", ""},
  // Still refused.
  {"bzip2.zip", "an item of method 12", {rcNone, 2, 0, 1}, {}, 1,
   "FAILED  b.txt: Invalid size or check sum of file or unsupported compression format - Native "
   "error: 00008; method 12 (bzip2) is not supported\n2 items tested, 1 failed\n", ""},
  {"into_directory.zip", "an item whose data would reach into the directory", {rcNone, 2, 0, 1},
   {}, 1, "FAILED  b.txt: Invalid size or check sum of file", ""},
};
// clang-format on

TEST(CliDamagedArchive, TheEngineReportsAndTheToolSaysWhatWasRecovered) {
  TDamagedArchives& archives = TDamagedArchives::Get();
  for (const TDamageRow& row : kRows) {
    SCOPED_TRACE(std::string(row.Archive) + ": " + row.Damage);
    const std::string path = archives.Path(row.Archive);

    const TEngineView engine = EngineView(path);
    EXPECT_EQ(engine.Cause, row.Engine.Cause);
    EXPECT_EQ(engine.Items, row.Engine.Items);
    EXPECT_EQ(engine.Warnings, row.Engine.Warnings);
    EXPECT_EQ(engine.Failures, row.Engine.Failures);

    TempDir dir;
    const std::string dest = dir.NativePath("out");
    std::vector<std::string> args = row.Args.empty() ? std::vector<std::string>{"test"} : row.Args;
    args.insert(args.begin() + 1, path);
    for (std::string& a : args)
      if (a == "DEST") a = dest;
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, row.Exit) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(row.Out), std::string::npos) << run.Out;
    if (row.Err.empty())
      EXPECT_EQ(run.Err, "");
    else
      EXPECT_NE(run.Err.find(row.Err), std::string::npos) << run.Err;
    // Extracting a damaged archive still writes what was recovered.
    if (args[0] == "extract" && engine.Failures == 0) {
      EXPECT_TRUE(fs::exists(dest + "/a.txt"));
      EXPECT_TRUE(fs::exists(dest + "/b.txt"));
    }
  }
}

// Items the directory contradicts: reading takes the directory's word, but a
// change would copy the contradiction on for good. The tool refuses every
// change and names repair; the engine's update refuses too (native error 48).
// Both leave the archive byte for byte as it was.
TEST(CliDamagedArchive, ChangesAreRefusedWhereItemsContradictTheDirectory) {
  TDamagedArchives& archives = TDamagedArchives::Get();
  const std::vector<std::vector<std::string>> changes = {
      {"add", "new.txt"},
      {"delete", "b.txt"},
      {"rename", "b.txt", "c.txt"},
      {"comment", "a note"},
      {"comment", "--item", "b.txt", "a note"},
      {"update", "new.txt"},
      {"merge", archives.Path("good.zip")},
  };
  for (const char* damaged :
       {"local_sizes.zip", "local_sig_broken.zip", "overlapping.zip", "into_directory.zip",
        "local_zip64_twice.zip", "comment_length_short.zip"}) {
    TempDir dir;
    const std::string path = dir.NativePath("z.zip");
    fs::copy_file(archives.Path(damaged), path);
    std::ofstream(dir.NativePath("new.txt")) << "new";
    const std::string before = ReadWhole(path);
    for (std::vector<std::string> args : changes) {
      SCOPED_TRACE(std::string(damaged) + ": " + args[0] + " " + args.back());
      args.insert(args.begin() + 1, "z.zip");
      const TCliRun run = RunCli(args, dir.Root().string());
      EXPECT_EQ(run.Status, 1) << run.Err;
      EXPECT_NE(run.Err.find("z.zip is damaged (structure invalid: "), std::string::npos)
          << run.Err;
      EXPECT_NE(run.Err.find("'kelvane repair' rebuilds it"), std::string::npos) << run.Err;
      EXPECT_EQ(ReadWhole(path), before);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 2);
    }
    SCOPED_TRACE(std::string(damaged) + ": the engine's update");
    TKelvane engine(nullptr);
    engine.SetFileName(FromUtf8(path));
    engine.OpenArchive(fmOpenReadWrite | fmShareDenyWrite);
    int32_t native = 0;
    try {
      engine.DeleteFiles(u"b.txt", KelAllItemsAttr, u"");
    } catch (const EKelException& e) {
      native = e.NativeError;
    }
    EXPECT_EQ(native, 48);
    engine.CloseArchive();
    EXPECT_EQ(ReadWhole(path), before);
    // Nor is the damage merged into another archive.
    fs::copy_file(archives.Path("good.zip"), dir.NativePath("g.zip"));
    const std::string good = ReadWhole(dir.NativePath("g.zip"));
    const TCliRun merge = RunCli({"merge", "g.zip", "z.zip"}, dir.Root().string());
    EXPECT_EQ(merge.Status, 1);
    EXPECT_NE(merge.Err.find("is damaged (structure invalid: "), std::string::npos) << merge.Err;
    EXPECT_EQ(ReadWhole(dir.NativePath("g.zip")), good);
    // Reading still goes on by the directory.
    EXPECT_NE(RunCli({"list", path}).Out.find("b.txt"), std::string::npos);
  }
  // Archives that only look unusual are changed as ever.
  for (const char* sound : {"good.zip", "signed_sfx.zip", "comment_end.zip", "bzip2.zip",
                            "same_record_twice.zip", "two_of_a_name.zip"}) {
    SCOPED_TRACE(sound);
    TempDir dir;
    fs::copy_file(archives.Path(sound), dir.NativePath("z.zip"));
    const TCliRun run = RunCli({"delete", "z.zip", "a.txt"}, dir.Root().string());
    EXPECT_EQ(run.Status, 0) << run.Err;
  }
}

// Two items of one name: both are listed; extracted, the second is kept or
// overwrites the first as the overwrite mode says; deleting or renaming by
// that name takes both, and every reader still takes what is left.
TEST(CliDamagedArchive, TwoItemsOfOneNameAreBothItems) {
  TDamagedArchives& archives = TDamagedArchives::Get();
  const struct {
    const char* Archive;
    std::string First, Second;
  } cases[] = {
      {"same_record_twice.zip", "first item, stored\n", "first item, stored\n"},
      {"two_of_a_name.zip", "first item, stored\n", "first item again, other data\n"},
  };
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Archive);
    TempDir dir;
    const std::string path = dir.NativePath("z.zip");
    fs::copy_file(archives.Path(c.Archive), path);
    const TCliRun list = RunCli({"list", path});
    EXPECT_EQ(list.Status, 0) << list.Err;
    EXPECT_EQ(count(list.Out, " a.txt\n"), 2u) << list.Out;

    for (const char* mode : {"never", "always"}) {
      SCOPED_TRACE(mode);
      const std::string dest = dir.NativePath(std::string("out-") + mode);
      const TCliRun run = RunCli({"extract", path, "-d", dest, "--overwrite", mode});
      EXPECT_EQ(ReadWhole(dest + "/a.txt"), mode == std::string("never") ? c.First : c.Second);
      EXPECT_EQ(ReadWhole(dest + "/b.txt"), "second\n");
      if (mode == std::string("always")) {
        EXPECT_EQ(run.Status, 0) << run.Err;
      }
    }

    fs::copy_file(path, dir.NativePath("r.zip"));
    const TCliRun rename = RunCli({"rename", "r.zip", "a.txt", "z.txt"}, dir.Root().string());
    EXPECT_EQ(rename.Status, 0) << rename.Err;
    const std::string renamed = RunCli({"list", "r.zip"}, dir.Root().string()).Out;
    EXPECT_EQ(count(renamed, " z.txt\n"), 2u) << renamed;
    EXPECT_EQ(count(renamed, " a.txt\n"), 0u) << renamed;

    const TCliRun del = RunCli({"delete", "z.zip", "a.txt"}, dir.Root().string());
    EXPECT_EQ(del.Status, 0) << del.Err;
    const std::string left = RunCli({"list", "z.zip"}, dir.Root().string()).Out;
    EXPECT_EQ(count(left, ".txt\n"), 1u) << left;
    EXPECT_EQ(count(left, " b.txt\n"), 1u) << left;

    for (const std::string& changed : {path, dir.NativePath("r.zip")}) {
      EXPECT_EQ(RunCli({"test", changed}).Status, 0) << changed;
      for (const std::string tool : {"unzip -tq", "7zz t"}) {
        const std::string name = tool.substr(0, tool.find(' '));
        if (std::system(("command -v " + name + " >/dev/null").c_str()) != 0) continue;
        EXPECT_EQ(std::system((tool + " '" + changed + "' >/dev/null 2>&1").c_str()), 0)
            << tool << " " << changed;
      }
    }
  }
}

}  // namespace
}  // namespace kelvane::test
