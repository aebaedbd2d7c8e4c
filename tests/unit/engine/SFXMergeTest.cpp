// Building self-extracting archives and merging archives: what the results
// hold, where their offsets point, the errors, and that a failure at any call
// of the file layer leaves what was there before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ArchiveFiles.h"
#include "NativeError.h"
#include "PeerTools.h"
#include "TempDir.h"
#include "UpdateTestSupport.h"
#include "names/NameText.h"
#include "platform/DosTime.h"
#include "platform/FileLayerProbe.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using namespace test;

constexpr int32_t kOld = 0x58B16D20;  // 2024-05-17 13:41:00
constexpr int32_t kNew = 0x58B26D20;  // a day later

// Each item defaults to kOld, so only the merge fixtures that compare overwrite modes give a time.
struct TItem {
  UString Name;
  std::string Data;
  int32_t Dos = kOld;
};

// Writes a fresh deflated archive of the given items in one update, then closes it so the file is
// complete on disk.
void MakeArchive(const UString& path, const std::vector<TItem>& items) {
  TKelvane a(nullptr);
  a.SetFileName(path);
  a.SetCompressionMode(6);
  a.OpenArchive(fmCreate);
  a.BeginUpdate();
  for (const TItem& item : items)
    a.AddFromBuffer(item.Name, item.Data.data(), static_cast<int32_t>(item.Data.size()), faArchive,
                    *DosDateTimeToDateTime(item.Dos));
  a.EndUpdate();
  a.CloseArchive();
}

// Opens the archive read-only, and without accepting a corrupted one, so a damaged result fails
// here instead of being listed.
TContents Contents(const UString& path) {
  TKelvane a(nullptr);
  a.SetFileName(path);
  a.SetOpenCorruptedArchives(false);
  a.OpenArchive(fmOpenRead | fmShareDenyNone);
  return ContentsOf(a);
}

// The local header offsets the central headers store.
std::vector<uint32_t> StoredOffsets(const std::string& bytes) {
  std::vector<uint32_t> offsets;
  for (size_t at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 1))
    offsets.push_back(uint8_t(bytes[at + 42]) | uint8_t(bytes[at + 43]) << 8 |
                      uint8_t(bytes[at + 44]) << 16 | uint32_t(uint8_t(bytes[at + 45])) << 24);
  return offsets;
}

// Every stored offset names a local header.
void ExpectOffsetsAtLocalHeaders(const std::string& bytes, size_t count) {
  const std::vector<uint32_t> offsets = StoredOffsets(bytes);
  // An ASSERT here only stops this helper, so the caller's later checks still run.
  ASSERT_EQ(offsets.size(), count);
  for (uint32_t offset : offsets)
    EXPECT_EQ(bytes.substr(offset, 4), "PK\3\4") << offset;
}

uint32_t U32At(const std::string& bytes, size_t at) {
  return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
         uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Every byte from the first item to the directory belongs to a listed item:
// no record stays that only readers following the local headers would find.
void ExpectNoUnlistedBytes(const std::string& bytes) {
  std::vector<uint32_t> offsets = StoredOffsets(bytes);
  std::sort(offsets.begin(), offsets.end());
  const size_t end = bytes.rfind("PK\5\6");
  ASSERT_NE(end, std::string::npos);
  // The end record keeps the central directory's offset at byte 16.
  const uint32_t dir = U32At(bytes, end + 16);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const size_t at = offsets[i];
    // A local record is 30 fixed bytes plus the name length (byte 26), the extra length (byte 28)
    // and the compressed size (byte 18). For example, a record at 0 with a 5-byte name, no extra
    // field and 100 compressed bytes ends at 135. Once sorted, the next record, or the directory
    // after the last one, must start exactly there.
    const size_t recordEnd = at + 30 + (uint8_t(bytes[at + 26]) | uint8_t(bytes[at + 27]) << 8) +
                             (uint8_t(bytes[at + 28]) | uint8_t(bytes[at + 29]) << 8) +
                             U32At(bytes, at + 18);
    EXPECT_EQ(recordEnd, i + 1 < offsets.size() ? offsets[i + 1] : dir) << "record at " << at;
  }
}

// Other readers test the whole archive without a complaint.
void ExpectPeersAccept(const std::filesystem::path& archive) {
  const std::string q = Quote(archive.string());
  // The Python check exits 1 when testzip names a bad member and 0 when it returns None. A tool
  // that is not installed is skipped.
  const std::pair<std::string, std::string> peers[] = {
      {"unzip", "unzip -tq " + q},
      {"7zz", "7zz t " + q},
      {"python3",
       "python3 -c 'import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() "
       "is not None)' " +
           q}};
  for (const auto& [tool, command] : peers) {
    if (!HasTool(tool)) continue;
    const auto [status, out] = RunShell(command);
    EXPECT_EQ(status, 0) << command << "\n" << out;
  }
}

int GCall = 0;
int GFailAt = 0;
// Fails the GFailAt-th call as a full disk would; a removal never fails so.
bool FailAtCall(TFileLayerCall call) {
  // SetFileLayerProbe installs this. GCall counts every file-layer call since the test reset it,
  // and only call number GFailAt fails. The loops raise GFailAt by one per run until a run makes
  // fewer calls than GFailAt, which means every call point has been failed once.
  return ++GCall != GFailAt || call == flcRemove;
}

class SFXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stub is 70000 bytes, which the offset checks below rely on.
    WriteFileBytes(dir.NativePath("stub"), StubBytes(70000));
    MakeArchive(
        dir.Path(u"data.zip"),
        {{u"a.txt", std::string(5000, 'a')}, {u"dir/b.bin", Noise(3000, 7)}, {u"c.txt", "see"}});
    a.SetFileName(dir.Path(u"data.zip"));
    a.SetSFXStub(dir.Path(u"stub"));
  }
  TempDir dir;
  TKelvane a{nullptr};
};

TEST_F(SFXTest, StubThenArchiveWithOffsetsCountingTheStub) {
  const std::string zip = ReadAll(dir.NativePath("data.zip"));
  // The closed and the open archive are both tried, and MakeSFX must leave the Active state as it
  // found it.
  for (const bool open : {false, true}) {
    if (open) a.OpenArchive();
    a.MakeSFX(dir.Path(u"setup"));
    EXPECT_EQ(a.Active(), open);
    const std::string sfx = ReadAll(dir.NativePath("setup"));
    EXPECT_TRUE(sfx.substr(0, 70000) == ReadAll(dir.NativePath("stub")));
    ExpectOffsetsAtLocalHeaders(sfx, 3);
    // The first local header comes right after the stub, so the stored offsets include the stub's
    // 70000 bytes.
    EXPECT_EQ(StoredOffsets(sfx).front(), 70000u);
    EXPECT_EQ(Contents(dir.Path(u"setup")), Contents(dir.Path(u"data.zip")));
    EXPECT_TRUE(ReadAll(dir.NativePath("data.zip")) == zip) << "the source is not changed";
#ifndef _WIN32  // Windows runs a program by its name, with no execute bit
    // The output gets the owner's execute bit so it can be run as a program.
    EXPECT_NE(std::filesystem::status(dir.NativePath("setup")).permissions() &
                  std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
#endif
    a.CloseArchive();
  }
}

TEST_F(SFXTest, APendingUpdateIsCommittedFirst) {
  a.OpenArchive();
  a.BeginUpdate();
  a.AddFromString(u"new.txt", u"new", faArchive, 0);
  a.MakeSFX(dir.Path(u"setup"));
  // A pending BeginUpdate is committed before the copy, so the update ends and the new item is in
  // the output.
  EXPECT_FALSE(a.InUpdate());
  EXPECT_EQ(Contents(dir.Path(u"setup")).at(u"new.txt"), "new");
}

TEST_F(SFXTest, ErrorsAreRaisedBeforeAnyOutputExists) {
  WriteAll(dir.NativePath("setup"), "kept");
  // An archive that has a stub already.
  WriteAll(dir.NativePath("sfx.zip"),
           ReadAll(dir.NativePath("stub")) + ReadAll(dir.NativePath("data.zip")));
  struct TCase {
    const char* What;
    std::function<void(TKelvane&)> Arrange;
    int Native;
  } cases[] = {
      {"no stub", [&](TKelvane& x) { x.SetSFXStub(u""); }, 17},
      {"stub missing", [&](TKelvane& x) { x.SetSFXStub(dir.Path(u"none")); }, 18},
      {"multi-volume", [&](TKelvane& x) { x.SetSpanningMode(smSplitting); }, 49},
      {"has a stub", [&](TKelvane& x) { x.SetFileName(dir.Path(u"sfx.zip")); }, 50},
      {"has a stub, open",
       [&](TKelvane& x) {
         x.SetFileName(dir.Path(u"sfx.zip"));
         x.OpenArchive();
       },
       50},
      {"archive missing", [&](TKelvane& x) { x.SetFileName(dir.Path(u"none.zip")); }, 12},
  };
  // Each case uses its own TKelvane, so one case's settings never carry into the next. An old
  // "setup" holding "kept" must be untouched, and no extra file may appear.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TKelvane x(nullptr);
    x.SetFileName(dir.Path(u"data.zip"));
    x.SetSFXStub(dir.Path(u"stub"));
    c.Arrange(x);
    EXPECT_EQ(NativeErrorOf([&] { x.MakeSFX(dir.Path(u"setup")); }), c.Native);
    EXPECT_EQ(ReadAll(dir.NativePath("setup")), "kept");
    EXPECT_EQ(FileNamesIn(dir.Root()),
              (std::vector<std::string>{"data.zip", "setup", "sfx.zip", "stub"}));
  }
  // The output may not be what it is made of.
  for (const UString& own : {dir.Path(u"stub"), dir.Path(u"data.zip")})
    EXPECT_THROW(a.MakeSFX(own), Exception);
  const std::vector<uint8_t> stub = StubBytes(70000);
  EXPECT_TRUE(ReadAll(dir.NativePath("stub")) == std::string(stub.begin(), stub.end()));
}

TEST_F(SFXTest, AFailureAtAnyFileCallLeavesTheOldOutput) {
  WriteAll(dir.NativePath("setup"), "kept");
  // A run without the probe gives the reference bytes. That file is removed again so the file list
  // below matches.
  a.MakeSFX(dir.Path(u"good"));
  const std::string good = ReadAll(dir.NativePath("good"));
  std::filesystem::remove(dir.NativePath("good"));
  bool completed = false;
  for (GFailAt = 1; !completed && GFailAt < 200; ++GFailAt) {
    SCOPED_TRACE(GFailAt);
    GCall = 0;
    SetFileLayerProbe(FailAtCall);
    bool raised = false;
    try {
      a.MakeSFX(dir.Path(u"setup"));
    } catch (const std::exception&) {
      raised = true;
    }
    // When the probe never reached call GFailAt, the run made fewer calls than that, so no failure
    // was injected.
    completed = GCall < GFailAt;
    SetFileLayerProbe(nullptr);
    const std::string now = ReadAll(dir.NativePath("setup"));
    // A failed run keeps the old output and a finished one gives exactly the reference bytes; no
    // half-written file is accepted.
    EXPECT_TRUE(raised ? now == "kept" : now == good) << now.size() << " bytes";
    EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip", "setup", "stub"}));
  }
  EXPECT_TRUE(completed);
}

TEST_F(SFXTest, ACancelWritesNothing) {
  // Cancelling in the overall progress of poMakeSFX returns without an exception and creates no
  // output.
  a.SetOnOverallProgress([](TKelBaseArchiver*, double, TKelProcessOperation op, TKelProgressPhase,
                            bool& cancel) { cancel = op == poMakeSFX; });
  a.MakeSFX(dir.Path(u"setup"));
  EXPECT_FALSE(IsFile(dir.Path(u"setup")));
  EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip", "stub"}));
}

TEST(FastFileAppend, AppendsTheWholeStreamAndReportsAShortOne) {
  TKelvane a(nullptr);
  TMemoryStream out, in;
  out.Write("head", 4);
  const std::string data = Noise(3 << 20, 3);
  in.Write(data.data(), int64_t(data.size()));
  // The read position is set to 100, yet the whole stream, from its first byte, is expected after
  // "head".
  in.SetPosition(100);
  EXPECT_TRUE(a.FastFileAppend(out, in, u"x"));
  EXPECT_TRUE(std::string(out.Bytes().begin(), out.Bytes().end()) == "head" + data);

  // A stream that claims more than it gives.
  class TShort : public TStream {
   public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    // Size claims 10 bytes while Read gives none, so FastFileAppend returns false instead of
    // throwing.
    int64_t Size() override { return 10; }
  } shortIn;
  EXPECT_FALSE(a.FastFileAppend(out, shortIn, u"x"));
}

// ---- Merging

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // here.zip and there.zip share a.txt (newer in there) and b.txt (older in there). Where names
    // ignore case, b is spelled B.TXT in there.zip, so it still matches.
    MakeArchive(dir.Path(u"here.zip"),
                {{u"a.txt", "A1", kOld}, {u"b.txt", "B1", kNew}, {u"keep.txt", "K", kOld}});
    MakeArchive(dir.Path(u"there.zip"), {{u"a.txt", "A2", kNew},
                                         {NamesIgnoreCase ? u"B.TXT" : u"b.txt", "B2", kOld},
                                         {u"c.txt", Noise(5000, 2)}});
    a.SetFileName(dir.Path(u"here.zip"));
  }
  TempDir dir;
  TKelvane a{nullptr};
};

TEST_F(MergeTest, TheUnionUnderEachOverwriteMode) {
  struct TCase {
    TKelOverwriteMode Mode;
    const char* A;
    // omIfNewer takes an incoming item only when it is newer: a.txt at kNew beats kOld, giving A2,
    // while b.txt at kOld loses to kNew, giving B1. omIfOlder is the reverse.
    const char* B;
  } cases[] = {{omAlways, "A2", "B2"},
               {omNever, "A1", "B1"},
               {omIfNewer, "A2", "B1"},
               {omIfOlder, "A1", "B2"}};
  const std::string here = ReadAll(dir.NativePath("here.zip"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    WriteAll(dir.NativePath("here.zip"), here);
    a.Options().SetOverwriteMode(c.Mode);
    a.OpenArchive();
    a.MergeWith(dir.Path(u"there.zip"));
    const TContents merged = ContentsOf(a);
    a.CloseArchive();
    EXPECT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged.at(u"a.txt"), c.A);
    const auto b =
        merged.find(u"b.txt") != merged.end() ? merged.find(u"b.txt") : merged.find(u"B.TXT");
    ASSERT_NE(b, merged.end());
    EXPECT_EQ(b->second, c.B);
    EXPECT_EQ(merged.at(u"keep.txt"), "K");
    EXPECT_TRUE(merged.at(u"c.txt") == Noise(5000, 2));
    // The archive reread from disk must match the view the open archive gave before closing.
    EXPECT_EQ(Contents(dir.Path(u"here.zip")), merged);
    ExpectOffsetsAtLocalHeaders(ReadAll(dir.NativePath("here.zip")), 4);
    ExpectNoUnlistedBytes(ReadAll(dir.NativePath("here.zip")));
    ExpectPeersAccept(dir.NativePath("here.zip"));
  }
}

// Merged into itself, or from an archive whose shared names come last: what
// is not taken is not copied, and what is replaced goes.
TEST_F(MergeTest, SharedNamesLeaveNoUnlistedRecordUnderEachMode) {
  // In last.zip the shared name b.txt comes after a new name, and at kOld it is older than here's
  // B1.
  MakeArchive(dir.Path(u"last.zip"), {{u"new.txt", "N", kOld}, {u"b.txt", "B3", kOld}});
  const std::string here = ReadAll(dir.NativePath("here.zip"));
  for (const TKelOverwriteMode mode : {omNever, omAlways, omIfNewer, omIfOlder}) {
    for (const UString other : {u"here.zip", u"last.zip"}) {
      SCOPED_TRACE(testing::Message() << int(mode) << " " << ToUtf8(other));
      WriteAll(dir.NativePath("here.zip"), here);
      a.Options().SetOverwriteMode(mode);
      a.OpenArchive();
      const TContents before = ContentsOf(a);
      a.MergeWith(dir.Path(other));
      a.CloseArchive();
      const TContents merged = Contents(dir.Path(u"here.zip"));
      if (other == u"here.zip") {
        EXPECT_EQ(merged, before);
      } else {
        EXPECT_EQ(merged.size(), 4u);
        // B3 is older than B1, so only omAlways and omIfOlder take it.
        EXPECT_EQ(merged.at(u"b.txt"), mode == omAlways || mode == omIfOlder ? "B3" : "B1");
      }
      const std::string bytes = ReadAll(dir.NativePath("here.zip"));
      // A self-merge adds nothing; last.zip adds only new.txt.
      ExpectOffsetsAtLocalHeaders(bytes, before.size() + (other == u"here.zip" ? 0 : 1));
      ExpectNoUnlistedBytes(bytes);
      ExpectPeersAccept(dir.NativePath("here.zip"));
    }
  }
}

TEST_F(MergeTest, TheQuestionNamesBothItemsAndItsAnswerDecides) {
  std::vector<std::pair<UString, UString>> asked;
  a.Options().SetOverwriteMode(omPrompt);
  a.SetOnConfirmOverwrite(
      [&](TKelBaseArchiver*, const UString& source, UString& dest, bool& confirm) {
        asked.emplace_back(source, dest);
        // Only the a.txt question is confirmed, so a.txt is replaced and b.txt kept. keep.txt and
        // c.txt are not shared, so they raise no question.
        confirm = source.ends_with(u"a.txt");
      });
  a.OpenArchive();
  a.MergeWith(dir.Path(u"there.zip"));
  const TContents merged = ContentsOf(a);
  EXPECT_EQ(merged.at(u"a.txt"), "A2");
  EXPECT_EQ(merged.at(u"b.txt"), "B1");
  ASSERT_EQ(asked.size(), 2u);
  // The question names each item as its archive path, the platform separator, and then the item's
  // name.
  EXPECT_EQ(asked[0].first, dir.Path(u"there.zip") + PathDelim + u"a.txt");
  EXPECT_EQ(asked[0].second, dir.Path(u"here.zip") + PathDelim + u"a.txt");
  EXPECT_EQ(asked[1].first,
            dir.Path(u"there.zip") + PathDelim + (NamesIgnoreCase ? u"B.TXT" : u"b.txt"));
}

TEST_F(MergeTest, IntoItselfAndFromAnArchiveWithAStub) {
  WriteFileBytes(dir.NativePath("stub"), StubBytes(5000));
  WriteAll(dir.NativePath("sfx.zip"),
           ReadAll(dir.NativePath("stub")) + ReadAll(dir.NativePath("there.zip")));
  a.Options().SetOverwriteMode(omAlways);
  a.OpenArchive();
  const TContents before = ContentsOf(a);
  // With omAlways, a merge into itself leaves the contents unchanged. The archive with a 5000-byte
  // stub is then read like there.zip, its stub skipped.
  a.MergeWith(dir.Path(u"here.zip"));
  EXPECT_EQ(ContentsOf(a), before);
  a.MergeWith(dir.Path(u"sfx.zip"));
  a.CloseArchive();
  const std::string bytes = ReadAll(dir.NativePath("here.zip"));
  ExpectOffsetsAtLocalHeaders(bytes, 4);
  ExpectNoUnlistedBytes(bytes);
  const TContents merged = Contents(dir.Path(u"here.zip"));
  EXPECT_EQ(merged.at(u"a.txt"), "A2");
  EXPECT_EQ(merged.at(u"keep.txt"), "K");
}

TEST_F(MergeTest, Errors) {
  // The order matters: not open, then in an update, then a missing other archive, then opened
  // read-only. The update is cancelled before the next case.
  EXPECT_EQ(NativeErrorOf([&] { a.MergeWith(dir.Path(u"there.zip")); }), 13);
  a.OpenArchive();
  a.BeginUpdate();
  EXPECT_EQ(NativeErrorOf([&] { a.MergeWith(dir.Path(u"there.zip")); }), 26);
  a.CancelUpdate();
  EXPECT_EQ(NativeErrorOf([&] { a.MergeWith(dir.Path(u"none.zip")); }), 12);
  a.OpenArchive(fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(NativeErrorOf([&] { a.MergeWith(dir.Path(u"there.zip")); }), 32);
}

TEST_F(MergeTest, AFailureOrACancelLeavesTheArchiveAsItWas) {
  const std::string here = ReadAll(dir.NativePath("here.zip"));
  bool completed = false;
  for (GFailAt = 1; !completed && GFailAt < 200; ++GFailAt) {
    SCOPED_TRACE(GFailAt);
    WriteAll(dir.NativePath("here.zip"), here);
    a.OpenArchive();
    GCall = 0;
    SetFileLayerProbe(FailAtCall);
    bool raised = false;
    try {
      a.MergeWith(dir.Path(u"there.zip"));
    } catch (const std::exception&) {
      raised = true;
    }
    completed = GCall < GFailAt;
    SetFileLayerProbe(nullptr);
    a.CloseArchive();
    EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"here.zip", "there.zip"}));
    if (raised) {
      EXPECT_TRUE(ReadAll(dir.NativePath("here.zip")) == here);
    }
    // A failed merge leaves here.zip's exact bytes and its three items; a finished one has four.
    EXPECT_EQ(Contents(dir.Path(u"here.zip")).size(), raised ? 3u : 4u);
  }
  EXPECT_TRUE(completed);
  EXPECT_EQ(Contents(dir.Path(u"here.zip")).size(), 4u);

  WriteAll(dir.NativePath("here.zip"), here);
  a.OpenArchive();
  a.SetOnFileProgress([](TKelBaseArchiver*, const UString&, double, TKelProcessOperation,
                         TKelProgressPhase phase, bool& cancel) { cancel = phase == ppProcess; });
  a.MergeWith(dir.Path(u"there.zip"));
  EXPECT_EQ(ContentsOf(a).size(), 3u);
  a.CloseArchive();
  EXPECT_TRUE(ReadAll(dir.NativePath("here.zip")) == here);
}

}  // namespace
}  // namespace kelvane
