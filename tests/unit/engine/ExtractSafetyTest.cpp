// Hostile archives: names that point outside the destination, names with zero
// characters, links already in the destination, and an item whose data is far
// larger than it declares. Nothing is ever written outside the destination.
#include <gtest/gtest.h>

#include "ExtractTestSupport.h"
#include "platform/FileSystem.h"

namespace kelvane {
namespace {

using test::MakeZip;
using test::ReadText;
using test::RunPython;
using test::TExtractProbe;
using test::TreeOf;
using Lines = std::vector<std::string>;

// Each test gets a fresh temporary tree. In it, box/dest is the extraction base, and the sibling
// outside/target.txt holds "keep". Several archive items and links aim at that file, so its
// unchanged text shows that nothing wrote through to it.
class ExtractSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(FDir.Root() / "box" / "dest");
    fs::create_directories(FDir.Root() / "outside");
    test::WriteText(FDir.NativePath("outside/target.txt"), "keep");
  }
  // Call this after the archive file is written. It opens the archive read-only with
  // fmShareDenyNone and makes box/dest the base. It also installs a handler that records each
  // failed item as its name and native code joined by a space, so tests can compare exact, ordered
  // failure lists.
  void Open(const std::string& path) {
    FArchiver.SetFileName(FromUtf8(path));
    FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
    FArchiver.SetBaseDir(FDir.Path(u"box/dest"));
    FArchiver.SetOnProcessFileFailure(
        [this](TKelBaseArchiver*, const UString& name, TKelProcessOperation, int32_t native,
               int32_t, const UString&,
               TKelAction&) { FFailures.push_back(ToUtf8(name) + " " + std::to_string(native)); });
  }
  // With no name this gives the destination folder itself; with a name, a path under it joined by
  // '/'.
  std::string Dest(const std::string& name = {}) const {
    return FDir.NativePath("box/dest") + (name.empty() ? "" : "/" + name);
  }
  // Everything outside box/dest is as SetUp left it, plus the archives.
  void ExpectNothingOutsideTheDestination() {
    Lines outside;
    // An entry counts as outside when it is box/dest/ itself or does not start with box/dest/
    // (rfind at position 0 is a starts-with test). Entries containing ".zip" are dropped because
    // the archives are written into the root.
    for (const std::string& entry : TreeOf(FDir.Root()))
      if ((entry == "box/dest/" || entry.rfind("box/dest/", 0) != 0) &&
          entry.find(".zip") == std::string::npos)
        outside.push_back(entry);
    // TreeOf lists folders with a trailing slash, so any entry beyond these four means something
    // was created outside the destination.
    EXPECT_EQ(outside, (Lines{"box/", "box/dest/", "outside/", "outside/target.txt"}));
    EXPECT_EQ(ReadText(FDir.NativePath("outside/target.txt")), "keep");
  }

  test::TempDir FDir;
  TExtractProbe FArchiver{nullptr};
  Lines FFailures;
};

TEST_F(ExtractSafety, NamesThatClimbOutLandInsideTheDestination) {
  // This is recorded before extracting, so the final /etc/x check only applies when that file did
  // not exist already.
  const bool etcHadX = std::filesystem::exists("/etc/x");
  const std::string path = FDir.NativePath("slip.zip");
  // Roots, drive letters, server prefixes and climbing ".." parts are removed rather than refused.
  // For example, "../x" becomes x, "/etc/x" becomes etc/x and "a/../../x" becomes a/x. The "../"
  // folder item keeps nothing of its name and adds no entry.
  MakeZip(path, {{"../x", 0x20, "1"},
                 {"/etc/x", 0x20, "2"},
                 {"C:\\x", 0x20, "3"},
                 {"a/../../x", 0x20, "4"},
                 {"..\\..\\y", 0x20, "5"},
                 {"../../outside/target.txt", 0x20, "6"},
                 {"\\\\server\\share\\z", 0x20, "7"},
                 {"../", 0x10},
                 {"ok.txt", 0x20, "8"}});
  Open(path);
  FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_TRUE(FFailures.empty());
#ifdef _WIN32
  // Here a backslash also separates parts. So "C:\x" becomes x, "..\..\y" becomes y, and
  // "\\server\share\z" loses its server and share and becomes z.
  EXPECT_EQ(TreeOf(Dest()), (Lines{"a/", "a/x", "etc/", "etc/x", "ok.txt", "outside/",
                                   "outside/target.txt", "x", "y", "z"}));
  EXPECT_EQ(ReadText(Dest("x")), "3");  // "../x" and "C:\x" both name x; the later one stays
#else
  // Items made on Unix: a backslash is part of a file name there, so those
  // names are single files inside the destination.
  EXPECT_EQ(TreeOf(Dest()), (Lines{"..\\..\\y", "\\\\server\\share\\z", "\\x", "a/", "a/x", "etc/",
                                   "etc/x", "ok.txt", "outside/", "outside/target.txt", "x"}));
  // Only "../x" names x on this side, so x holds that item's own data.
  EXPECT_EQ(ReadText(Dest("x")), "1");
#endif
  EXPECT_EQ(ReadText(Dest("etc/x")), "2");
  EXPECT_EQ(ReadText(Dest("a/x")), "4");
  // "../../outside/target.txt" is rebuilt inside the destination. The real sentinel is checked
  // separately by ExpectNothingOutsideTheDestination.
  EXPECT_EQ(ReadText(Dest("outside/target.txt")), "6");
  if (!etcHadX) {
    EXPECT_FALSE(std::filesystem::exists("/etc/x"));
  }
  ExpectNothingOutsideTheDestination();
}

TEST_F(ExtractSafety, ZeroCharactersEndANameAndAnEmptyNameIsSkipped) {
  const std::string path = FDir.NativePath("zero.zip");
  MakeZip(path, {{"@lead.txt", 0x20, "skipped"},
                 {"cut.txt@.exe", 0x20, "cut"},
                 {"dir/@", 0x10},
                 {"@", 0x20, "also skipped"}});
  // Every '@' byte in the written archive, in names or anywhere else, becomes a zero byte before
  // the archive is opened.
  std::string bytes = ReadText(path);
  std::replace(bytes.begin(), bytes.end(), '@', '\0');
  test::WriteText(path, bytes);
  Open(path);
  FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_TRUE(FFailures.empty());
  // A name ends at its first zero byte. "@lead.txt" and "@" are left empty and skipped without a
  // failure. "cut.txt@.exe" is extracted as cut.txt, and "dir/@" leaves the folder dir/.
  EXPECT_EQ(TreeOf(Dest()), (Lines{"cut.txt", "dir/"}));
  EXPECT_EQ(ReadText(Dest("cut.txt")), "cut");
  ExpectNothingOutsideTheDestination();
}

TEST_F(ExtractSafety, LinksInTheDestinationAreNeverWrittenThrough) {
#ifdef _WIN32
  GTEST_SKIP() << "wine 8 cannot create symbolic links";
#endif
  namespace fs = std::filesystem;
  // Three links are planted before extraction: a folder link to outside, a file link to the
  // sentinel, and a dangling link whose target does not exist. If made-by-link.txt appears, a
  // write went through the dangling link.
  fs::create_directory_symlink(FDir.Root() / "outside", Dest("linkdir"));
  fs::create_symlink(FDir.Root() / "outside" / "target.txt", Dest("file.txt"));
  fs::create_symlink(FDir.Root() / "outside" / "made-by-link.txt", Dest("dangling.txt"));
  const std::string path = FDir.NativePath("links.zip");
  MakeZip(path, {{"linkdir/x.txt", 0x20, "through a folder link"},
                 {"linkdir/", 0x10},
                 {"file.txt", 0x20, "through a file link"},
                 {"dangling.txt", 0x20, "through a dangling link"},
                 {"fine.txt", 0x20, "fine"}});
  Open(path);
  // Both modes run over the same destination. In each, the four link items are reported as
  // failures in archive order, rather than being written or silently skipped, and fine.txt still
  // extracts.
  for (TKelOverwriteMode mode : {omAlways, omNever}) {
    SCOPED_TRACE(int(mode));
    FFailures.clear();
    FArchiver.Options().SetOverwriteMode(mode);
    FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
    EXPECT_EQ(FFailures,
              (Lines{"linkdir/x.txt 20", "linkdir/ 20", "file.txt 19", "dangling.txt 19"}));
    EXPECT_EQ(ReadText(Dest("fine.txt")), "fine");
    EXPECT_TRUE(fs::is_symlink(Dest("file.txt")));  // the links themselves stay
    EXPECT_FALSE(fs::exists(FDir.Root() / "outside" / "made-by-link.txt"));
    ExpectNothingOutsideTheDestination();
  }
  // Testing reads nothing from the disk and is not affected.
  FFailures.clear();
  FArchiver.TestFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_TRUE(FFailures.empty());
}

// The first file of a folder finds the folder safe; the next ones are created
// without looking at the path again, and must still never write through a
// link nor replace a file against the overwrite mode.
TEST_F(ExtractSafety, LaterFilesOfAFolderMeetTheSameChecks) {
#ifdef _WIN32
  GTEST_SKIP() << "wine 8 cannot create symbolic links";
#endif
  namespace fs = std::filesystem;
  fs::create_directories(Dest("d"));
  fs::create_symlink(FDir.Root() / "outside" / "target.txt", Dest("d/b.txt"));
  fs::create_symlink(FDir.Root() / "outside" / "made-by-link.txt", Dest("d/c.txt"));
  test::WriteText(Dest("d/e.txt"), "was there");
  const std::string path = FDir.NativePath("folder.zip");
  MakeZip(path, {{"d/a.txt", 0x20, "a"},
                 {"d/b.txt", 0x20, "through a file link"},
                 {"d/c.txt", 0x20, "through a dangling link"},
                 {"d/e.txt", 0x20, "e"},
                 {"d/f.txt", 0x20, "f"}});
  Open(path);
  FArchiver.Options().SetOverwriteMode(omNever);
  FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  // With omNever, the existing real file d/e.txt is kept without a failure being recorded, while
  // both links fail.
  EXPECT_EQ(FFailures, (Lines{"d/b.txt 19", "d/c.txt 19"}));
  EXPECT_EQ(ReadText(Dest("d/a.txt")), "a");
  EXPECT_EQ(ReadText(Dest("d/e.txt")), "was there");
  EXPECT_EQ(ReadText(Dest("d/f.txt")), "f");

  FFailures.clear();
  // d/f.txt is changed after the first run, so the omAlways run must actually replace it. Its time
  // must then equal the item's time.
  test::WriteText(Dest("d/f.txt"), "changed");
  FArchiver.Options().SetOverwriteMode(omAlways);
  FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_EQ(FFailures, (Lines{"d/b.txt 19", "d/c.txt 19"}));
  EXPECT_EQ(ReadText(Dest("d/e.txt")), "e");
  EXPECT_EQ(ReadText(Dest("d/f.txt")), "f");
  EXPECT_EQ(FileDosTime(FromUtf8(Dest("d/f.txt"))), test::kItemTime);
  EXPECT_TRUE(fs::is_symlink(Dest("d/b.txt")));
  EXPECT_FALSE(fs::exists(FDir.Root() / "outside" / "made-by-link.txt"));
  ExpectNothingOutsideTheDestination();
}

TEST_F(ExtractSafety, AnItemLargerThanDeclaredFailsAndLeavesNoFile) {
  KEL_NEEDS_PYTHON();
  const std::string path = FDir.NativePath("bomb.zip");
  // This writes 100 MiB of zero bytes, deflated, as bomb.bin, followed by after.txt. It then sets
  // the uncompressed size to 1024 both in the first local header (offset 22) and in the first
  // central header (offset 24), which is bomb.bin's.
  RunPython(
      "zi = zipfile.ZipInfo('bomb.bin', date_time=(2024, 5, 17, 13, 45, 32))\n"
      "zi.compress_type = zipfile.ZIP_DEFLATED\n"
      "with zipfile.ZipFile(out, 'w') as z:\n"
      "  z.writestr(zi, bytes(100 * 1024 * 1024))\n"
      "  z.writestr(zipfile.ZipInfo('after.txt', date_time=(2024, 5, 17, 13, 45, 32)), b'ok')\n"
      "b = bytearray(open(out, 'rb').read())\n"
      "struct.pack_into('<I', b, 22, 1024)\n"
      "struct.pack_into('<I', b, b.find(b'PK\\x01\\x02') + 24, 1024)\n"
      "open(out, 'wb').write(b)\n",
      path);
  Open(path);
  FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  // The extraction stops at the declared size and reports one failure. No partial bomb.bin stays,
  // and the later item after.txt is still extracted.
  EXPECT_EQ(FFailures, (Lines{"bomb.bin 8"}));
  EXPECT_EQ(TreeOf(Dest()), (Lines{"after.txt"}));
}

}  // namespace
}  // namespace kelvane
