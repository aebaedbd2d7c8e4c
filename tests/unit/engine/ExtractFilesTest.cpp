// Extracted files on disk: folders, times and attributes, the handler that
// renames, the overwrite modes and read-only files.
#include <gtest/gtest.h>

#include <functional>

#include "ExtractTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/ScriptedDialogs.h"

namespace kelvane {
namespace {

using test::kItemTime;
using test::MakeZip;
using test::ReadText;
using test::TExtractProbe;
using test::TreeOf;
using test::WriteText;
using Lines = std::vector<std::string>;

// A packed MS-DOS date and time: the year counts from 1980 in the top seven bits, the month and
// day sit in the bits below, and the time of day is zero, so 40 gives 2020 and 50 below gives
// 2030.
constexpr int32_t kOlder = (40 << 25) | (1 << 21) | (1 << 16);  // 2020-01-01
constexpr int32_t kNewer = (50 << 25) | (1 << 21) | (1 << 16);  // 2030-01-01

// Each test gets a fresh temporary folder with f.zip already open and the base folder set to out,
// which does not exist until an extraction makes it.
class ExtractFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The attributes are MS-DOS ones: 0x10 marks the folder item, 0x20 an ordinary file and 0x21
    // an ordinary file that is also read-only; only docs/a.txt carries an item comment.
    MakeZip(FDir.NativePath("f.zip"), {{"docs/", 0x10},
                                       {"docs/a.txt", 0x20, "item a", false, "a's comment"},
                                       {"ro.txt", 0x21, "read-only item"}});
    FArchiver.SetFileName(FDir.Path(u"f.zip"));
    FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
    FArchiver.SetBaseDir(FDir.Path(u"out"));
  }
  std::string Out(const std::string& name = {}) const {
    return FDir.NativePath("out") + (name.empty() ? "" : test::OnDisk("/" + name));
  }
  UString OutU(const std::string& name) const { return FromUtf8(Out(name)); }
  // The mask and attribute set match all three items of f.zip, as the tree check in the first test
  // shows.
  void ExtractAll() { FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u""); }
  // out/docs/a.txt with Text, last written at Time.
  void PlaceExisting(const std::string& text, int32_t time) {
    std::filesystem::create_directories(Out("docs"));
    WriteText(Out("docs/a.txt"), text);
    // An ASSERT inside a helper returns only from the helper, so a failed time set still lets the
    // calling test go on.
    ASSERT_TRUE(SetFileDosTime(OutU("docs/a.txt"), time));
  }
  // Records every failure question in FFailures ("<name> <native error>").
  void RecordFailures() {
    // The handler leaves the action as it is, so extraction goes on after each failure and every
    // failing item is recorded in turn.
    FArchiver.SetOnProcessFileFailure(
        [this](TKelBaseArchiver*, const UString& name, TKelProcessOperation, int32_t native,
               int32_t, const UString&,
               TKelAction&) { FFailures.push_back(ToUtf8(name) + " " + std::to_string(native)); });
  }

  test::TempDir FDir;
  TExtractProbe FArchiver{nullptr};
  Lines FFailures;
};

TEST_F(ExtractFiles, FoldersFilesTimesAndAttributes) {
  ExtractAll();
  EXPECT_EQ(TreeOf(Out()), (Lines{"docs/", "docs/a.txt", "ro.txt"}));
  EXPECT_EQ(ReadText(Out("docs/a.txt")), "item a");
  EXPECT_EQ(FileDosTime(OutU("docs/a.txt")), kItemTime);
  EXPECT_EQ(FileDosTime(OutU("ro.txt")), kItemTime);
  EXPECT_EQ(GetAttributes(OutU("docs/a.txt")) & faReadOnly, 0);
  EXPECT_EQ(GetAttributes(OutU("ro.txt")) & faReadOnly, faReadOnly);

  // ro.txt was made read-only by the first extraction; write permission is added back before the
  // tree is removed and extracted again.
  std::filesystem::permissions(Out("ro.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  test::RemoveTree(Out());
  // With attributes off the read-only bit is not carried over, but the item time still is.
  FArchiver.Options().SetSetAttributes(false);
  ExtractAll();
  EXPECT_EQ(GetAttributes(OutU("ro.txt")) & faReadOnly, 0);
  EXPECT_EQ(FileDosTime(OutU("ro.txt")), kItemTime);  // times are always set
}

TEST_F(ExtractFiles, WithoutCreateDirsEverythingLandsInTheBaseFolder) {
  FArchiver.Options().SetCreateDirs(false);
  RecordFailures();
  ExtractAll();  // not even the base folder is made
  // Only the two file items fail, each with the same native error, because the base folder is
  // missing; the folder item docs/ is not reported.
  EXPECT_EQ(FFailures, test::OnDisk(Lines{"docs/a.txt 19", "ro.txt 19"}));
  EXPECT_FALSE(std::filesystem::exists(Out()));

  std::filesystem::create_directories(Out());
  FFailures.clear();
  ExtractAll();
  EXPECT_TRUE(FFailures.empty());
  EXPECT_EQ(TreeOf(Out()), (Lines{"a.txt", "ro.txt"}));
  EXPECT_EQ(ReadText(Out("a.txt")), "item a");
}

TEST_F(ExtractFiles, AMissingBaseFolderIsCreatedAndAnImpossibleOneIsReported) {
  // Three missing levels below the temporary folder are all made before the items are written.
  FArchiver.SetBaseDir(FDir.Path(u"out/several/levels"));
  ExtractAll();
  EXPECT_EQ(ReadText(Out("several/levels/docs/a.txt")), "item a");

  WriteText(FDir.NativePath("blocker"), "a file, not a folder");
  FArchiver.SetBaseDir(FDir.Path(u"blocker/sub"));
  RecordFailures();
  ExtractAll();
  // A file stands where a folder must be, so even the folder item docs/ fails here, unlike the
  // missing-folder case above.
  EXPECT_EQ(FFailures, test::OnDisk(Lines{"docs/ 20", "docs/a.txt 20", "ro.txt 20"}));
}

TEST_F(ExtractFiles, TheExtractHandlerRenamesAndMayGiveAFullPath) {
  Lines seen;
  const UString elsewhere = FDir.Path(test::OnDisk(u"elsewhere/deep/y.txt"));
  // The handler sees each stored name, its attributes in decimal (0x10 is 16, 0x21 is 33) and its
  // comment, which is empty for items without one.
  FArchiver.SetOnExtractFile(
      [&](TKelBaseArchiver*, UString& name, uint32_t& attr, const AnsiString& comment) {
        seen.push_back(ToUtf8(name) + " " + std::to_string(attr) + " " + comment);
        if (name == test::OnDisk(u"docs/a.txt")) name = test::OnDisk(u"renamed/x.txt");
        if (name == u"ro.txt") {
          // A full path is used as it stands, outside the base folder, and the changed attributes
          // drop the read-only bit on disk.
          name = elsewhere;
          attr = 0x20;  // no longer read-only
        }
      });
  ExtractAll();
  EXPECT_EQ(seen, test::OnDisk(Lines{"docs/ 16 ", "docs/a.txt 32 a's comment", "ro.txt 33 "}));
  // docs/ is still made because the folder item itself was not renamed.
  EXPECT_EQ(TreeOf(Out()), (Lines{"docs/", "renamed/", "renamed/x.txt"}));
  EXPECT_EQ(ReadText(Out("renamed/x.txt")), "item a");
  EXPECT_EQ(ReadText(ToUtf8(elsewhere)), "read-only item");
  EXPECT_EQ(GetAttributes(elsewhere) & faReadOnly, 0);

  // Without CreateDirs a full path is still used whole (its folder exists now).
  std::filesystem::remove(ToUtf8(elsewhere));
  FArchiver.Options().SetCreateDirs(false);
  ExtractAll();
  EXPECT_EQ(ReadText(ToUtf8(elsewhere)), "read-only item");
}

TEST_F(ExtractFiles, OverwriteModes) {
  struct Case {
    const char* what;
    TKelOverwriteMode mode;
    int32_t existingTime;
    bool replaced;
  };
  const Case cases[] = {
      {"always", omAlways, kOlder, true},
      {"never", omNever, kOlder, false},
      {"if newer: the item is newer", omIfNewer, kOlder, true},
      {"if newer: the same time keeps the file", omIfNewer, kItemTime, false},
      {"if newer: the file is newer", omIfNewer, kNewer, false},
      {"if older: the item is older", omIfOlder, kNewer, true},
      {"if older: the same time keeps the file", omIfOlder, kItemTime, false},
      {"if older: the file is older", omIfOlder, kOlder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty out holding only the existing docs/a.txt.
    test::RemoveTree(Out());
    PlaceExisting("existing", c.existingTime);
    FArchiver.Options().SetOverwriteMode(c.mode);
    ExtractAll();
    EXPECT_EQ(ReadText(Out("docs/a.txt")), c.replaced ? "item a" : "existing");
    EXPECT_EQ(FileDosTime(OutU("docs/a.txt")), c.replaced ? kItemTime : c.existingTime);
    // ro.txt is not on disk before the extraction, so every mode writes it.
    EXPECT_EQ(ReadText(Out("ro.txt")), "read-only item");  // no conflict there
    // These modes are never changed by extracting, unlike the answers for all in the default box
    // test.
    EXPECT_EQ(FArchiver.Options().OverwriteMode(), c.mode);
  }
}

TEST_F(ExtractFiles, OverwriteQuestionThroughTheHandler) {
  struct Case {
    const char* what;
    bool answer;
    std::string newDest;  // below out/, empty to keep the path
    Lines tree;
    std::string existingAfter;
  };
  const Case cases[] = {
      {"yes", true, "", {"docs/", "docs/a.txt", "ro.txt"}, "item a"},
      {"no", false, "", {"docs/", "docs/a.txt", "ro.txt"}, "existing"},
      {"yes to another path",
       true,
       "other.txt",
       {"docs/", "docs/a.txt", "other.txt", "ro.txt"},
       "existing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::RemoveTree(Out());
    PlaceExisting("existing", kOlder);
    FArchiver.Options().SetOverwriteMode(omPrompt);
    Lines asked;
    FArchiver.SetOnConfirmOverwrite(
        [&](TKelBaseArchiver*, const UString& source, UString& dest, bool& confirm) {
          asked.push_back(ToUtf8(source) + " -> " + ToUtf8(dest));
          // Giving another destination writes the item there and leaves the existing file
          // untouched.
          if (!c.newDest.empty()) dest = OutU(c.newDest);
          confirm = c.answer;
        });
    ExtractAll();
    // The handler is asked exactly once, since docs/a.txt is the only item that finds a file in
    // its place.
    EXPECT_EQ(asked, (Lines{test::OnDisk("docs/a.txt") + " -> " + Out("docs/a.txt")}));
    EXPECT_EQ(TreeOf(Out()), c.tree);
    EXPECT_EQ(ReadText(Out("docs/a.txt")), c.existingAfter);
    if (!c.newDest.empty()) {
      EXPECT_EQ(ReadText(Out(c.newDest)), "item a");
    }
  }
}

TEST_F(ExtractFiles, TheDefaultOverwriteBoxAndItsAnswersForAll) {
  struct Case {
    TModalResult answer;
    bool replaced;
    TKelOverwriteMode modeAfter;
  };
  const Case cases[] = {
      {mrYes, true, omPrompt},
      {mrNo, false, omPrompt},
      {mrYesToAll, true, omAlways},
      {mrNoToAll, false, omNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.answer));
    test::RemoveTree(Out());
    PlaceExisting("existing", kOlder);
    // A second existing file makes a second question unless the first answer was for all.
    WriteText(Out("ro.txt"), "existing");
    FArchiver.Options().SetOverwriteMode(omPrompt);
    TScriptedDialogs dialogs;
    TCurrentDialogsScope use(dialogs);
    dialogs.Answer(c.answer);
    if (c.modeAfter == omPrompt) dialogs.Answer(c.answer);  // asked again for ro.txt
    ExtractAll();
    EXPECT_EQ(dialogs.PendingAnswers(), 0u);  // the answers for all ask no more
    ASSERT_FALSE(dialogs.Questions().empty());
    // The question names the file on disk first and the stored item second.
    EXPECT_EQ(
        ToUtf8(dialogs.Questions()[0].Text),
        "Overwrite file \"" + Out("docs/a.txt") + "\" with \"" + test::OnDisk("docs/a.txt") + "\"");
    EXPECT_EQ(ReadText(Out("docs/a.txt")), c.replaced ? "item a" : "existing");
    EXPECT_EQ(ReadText(Out("ro.txt")), c.replaced ? "read-only item" : "existing");
    EXPECT_EQ(FArchiver.Options().OverwriteMode(), c.modeAfter);
    // A replaced ro.txt is read-only again, so owner write is added back before the next case
    // removes the tree.
    std::filesystem::permissions(Out("ro.txt"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

TEST_F(ExtractFiles, AnExistingReadOnlyFile) {
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "ReplaceReadOnly" : "keep read-only files");
    test::RemoveTree(Out());
    PlaceExisting("existing", kOlder);
    // The existing file is read-only before the extraction, so only ReplaceReadOnly lets the item
    // replace it.
    ASSERT_TRUE(SetAttributes(OutU("docs/a.txt"), faReadOnly));
    FArchiver.Options().SetReplaceReadOnly(replace);
    RecordFailures();
    ExtractAll();
    EXPECT_TRUE(FFailures.empty());  // keeping it is no failure
    EXPECT_EQ(ReadText(Out("docs/a.txt")), replace ? "item a" : "existing");
    // The replaced file takes the item's attributes: not read-only.
    EXPECT_EQ(GetAttributes(OutU("docs/a.txt")) & faReadOnly, replace ? 0 : faReadOnly);
    // Both attributes are cleared so that the next round starts from writable files.
    SetAttributes(OutU("docs/a.txt"), 0);
    SetAttributes(OutU("ro.txt"), 0);
  }
}

TEST_F(ExtractFiles, AFolderWhereTheFileGoesIsReportedAndKept) {
  std::filesystem::create_directories(Out("ro.txt/inside"));
  RecordFailures();
  ExtractAll();
  // Only ro.txt fails; docs/a.txt is written normally, and the folder in its place is left with
  // its contents.
  EXPECT_EQ(FFailures, (Lines{"ro.txt 19"}));
  EXPECT_TRUE(std::filesystem::is_directory(Out("ro.txt/inside")));
}

// The replacement is written beside it: the old file goes only for a whole one.
TEST_F(ExtractFiles, AFileToBeReplacedStaysWhenTheItemThenFails) {
  const std::string path = FDir.NativePath("bad.zip");
  MakeZip(path, {{"docs/a.txt", 0x20, "DAMAGED-ITEM-PAYLOAD", true}});
  // Damaging the stored data makes the item fail while it is being extracted, after the
  // replacement has already begun.
  test::FlipDataByte(path, "DAMAGED-ITEM-PAYLOAD");
  FArchiver.SetFileName(FromUtf8(path));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  PlaceExisting("existing", kOlder);
  RecordFailures();
  ExtractAll();
  EXPECT_EQ(FFailures, test::OnDisk(Lines{"docs/a.txt 8"}));
  // The tree shows no leftover beside docs/a.txt, so the partial replacement is gone and the
  // existing file keeps its text.
  EXPECT_EQ(TreeOf(Out()), (Lines{"docs/", "docs/a.txt"}));
  EXPECT_EQ(ReadText(Out("docs/a.txt")), "existing");
}

}  // namespace
}  // namespace kelvane
