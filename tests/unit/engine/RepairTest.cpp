// Repairing an archive: what the repaired one holds, what it keeps of each
// item, and that a repair in place never leaves the user without an archive.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "ArchiveFiles.h"
#include "NativeError.h"
#include "PeerTools.h"
#include "TempDir.h"
#include "UpdateTestSupport.h"
#include "container/KelDirManager.h"
#include "engine/KelCommitJournal.h"
#include "platform/DosTime.h"
#include "platform/FileLayerProbe.h"
#include "platform/FileSystem.h"

namespace kelvane {
namespace {

using namespace test;

constexpr int32_t kTime = 0x58B16D20;  // 2024-05-17 13:41:00

struct TEntry {
  int32_t Dos = 0;
  uint32_t Attr = 0;
  std::string Data;
  bool Sound = true;  // extracted without an error
  bool operator==(const TEntry&) const = default;
};
using TEntries = std::map<UString, TEntry>;

TEntries EntriesOf(const UString& path) {
  TKelvane a(nullptr);
  a.SetFileName(path);
  a.SetOpenCorruptedArchives(false);
  a.OpenArchive(fmOpenRead | fmShareDenyNone);
  TEntries out;
  a.Options().SetRecurse(true);
  TKelArchiveItem f;
  for (bool more = a.FindFirst(u"*.*", f, KelAllItemsAttr, u""); more; more = a.FindNext(f)) {
    const bool folder = (f.ExternalFileAttributes & faDirectory) != 0;
    const UString name = f.StoredPath + f.FileName + (folder ? UString(1, PathDelim) : u"");
    std::string data;
    bool sound = true;
    if (!folder) {
      TMemoryStream s;
      try {
        a.ExtractToStream(name, s);
      } catch (const std::exception&) {
        sound = false;
      }
      data.assign(s.Bytes().begin(), s.Bytes().end());
    }
    out[name] = {int32_t(uint32_t(f.LastModFileDate) << 16 | f.LastModFileTime),
                 f.ExternalFileAttributes, data, sound};
  }
  return out;
}

// Other readers test the archive: they find an item damaged, or, when Sound,
// the whole archive good.
void ExpectPeersTest(const std::filesystem::path& archive, bool sound) {
  const std::string q = Quote(archive.string());
  const std::pair<std::string, std::string> peers[] = {{"unzip", "unzip -tq " + q},
                                                       {"7zz", "7zz t " + q}};
  for (const auto& [tool, command] : peers) {
    if (!HasTool(tool)) continue;
    const auto [status, out] = RunShell(command);
    EXPECT_EQ(status == 0, sound) << command << "\n" << out;
  }
}

int GCall = 0;
int GFailAt = 0;
// Fails the GFailAt-th call as a full disk would; a removal never fails so.
bool FailAtCall(TFileLayerCall call) {
  return ++GCall != GFailAt || call == flcRemove;
}

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TKelvane w(nullptr);
    w.SetFileName(dir.Path(u"data.zip"));
    w.SetCompressionMode(6);
    w.OpenArchive(fmCreate);
    w.BeginUpdate();
    const std::string text(40000, 't');
    w.AddFromBuffer(u"text.txt", text.data(), int32_t(text.size()), faArchive,
                    *DosDateTimeToDateTime(kTime));
    const std::string noise = Noise(60000, 5);
    w.AddFromBuffer(u"damaged.bin", noise.data(), int32_t(noise.size()), faArchive | faReadOnly,
                    *DosDateTimeToDateTime(kTime + 2));
    w.AddFromString(u"sub/", u"", faDirectory, *DosDateTimeToDateTime(kTime + 4));
    w.AddFromString(u"sub/last.txt", u"the last one", faArchive, *DosDateTimeToDateTime(kTime + 6));
    w.EndUpdate();
    w.CloseArchive();
    Good = EntriesOf(dir.Path(u"data.zip"));
    // One item damaged in the middle of its data.
    std::string bytes = ReadAll(dir.NativePath("data.zip"));
    const size_t at = bytes.find("damaged.bin") + 11 + 30000;
    for (size_t i = 0; i < 64; ++i)
      bytes[at + i] = char(bytes[at + i] ^ 0x5A);
    Damaged = bytes;
    // And, separately, its directory cut off as well.
    Cut = bytes.substr(0, bytes.find("PK\1\2"));
    a.SetFileName(dir.Path(u"data.zip"));
  }

  void ExpectIntactItemsKept(const TEntries& repaired) {
    for (const UString& name : {UString(u"text.txt"), OnDisk(u"sub/"), OnDisk(u"sub/last.txt")}) {
      SCOPED_TRACE(ToUtf8(name));
      ASSERT_TRUE(repaired.contains(name));
      EXPECT_TRUE(repaired.at(name).Data == Good.at(name).Data);
      EXPECT_EQ(repaired.at(name).Dos, Good.at(name).Dos);
    }
  }

  TempDir dir;
  TKelvane a{nullptr};
  TEntries Good;
  std::string Damaged, Cut;
};

TEST_F(RepairTest, IntactItemsKeepTheirBytesTimesAndAttributes) {
  for (const std::string* source : {&Damaged, &Cut}) {
    SCOPED_TRACE(source == &Cut ? "directory cut off" : "directory kept");
    WriteAll(dir.NativePath("data.zip"), *source);
    a.RepairArchive(dir.Path(u"fixed.zip"));
    EXPECT_TRUE(ReadAll(dir.NativePath("data.zip")) == *source) << "the source is not changed";
    const TEntries repaired = EntriesOf(dir.Path(u"fixed.zip"));
    ExpectIntactItemsKept(repaired);
    // A damaged item is left out unless asked for.
    EXPECT_FALSE(repaired.contains(u"damaged.bin"));
    if (source == &Damaged) {
      // With the directory, attributes are known too.
      for (const UString& name : {UString(u"text.txt"), OnDisk(u"sub/last.txt")})
        EXPECT_EQ(repaired.at(name).Attr, Good.at(name).Attr);
    }
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip", "fixed.zip"}));
  }
}

// Kept on request, a damaged item never tests sound: not with its data cut
// short (the directory lost, it is found up to the cut), nor with a flipped
// stretch decoded past.
TEST_F(RepairTest, ADamagedItemKeptOnRequestStillTestsDamaged) {
  const std::string truncated =
      ReadAll(dir.NativePath("data.zip"))
          .substr(0, ReadAll(dir.NativePath("data.zip")).find("damaged.bin") + 30000);
  a.Options().SetRepairKeepsDamaged(true);
  for (const std::string* source : {static_cast<const std::string*>(&Damaged), &truncated}) {
    SCOPED_TRACE(source == &truncated ? "cut inside the item" : "bytes flipped");
    WriteAll(dir.NativePath("data.zip"), *source);
    a.RepairArchive(dir.Path(u"fixed.zip"));
    const TEntries repaired = EntriesOf(dir.Path(u"fixed.zip"));
    ASSERT_TRUE(repaired.contains(u"damaged.bin"));
    const TEntry& kept = repaired.at(u"damaged.bin");
    EXPECT_FALSE(kept.Sound);
    EXPECT_EQ(kept.Dos, Good.at(u"damaged.bin").Dos);
    if (source == &Damaged) {
      EXPECT_EQ(kept.Attr, Good.at(u"damaged.bin").Attr);
      ExpectIntactItemsKept(repaired);
    }
    ExpectPeersTest(dir.NativePath("fixed.zip"), false);
  }
}

// A sound split set, repaired into another file or in place, gives one file
// whose items all start on its only volume; in place, no volume of the old
// set stays to disagree with it.
TEST(RepairSet, ASplitSetBecomesOneSoundFile) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "into another file");
    TempDir dir;
    std::map<UString, std::string> items;
    {
      TKelvane w(nullptr);
      w.SetFileName(dir.Path(u"set.zip"));
      w.SetSpanningMode(smSplitting);
      w.SpanningOptions().SetVolumeSize(vsCustom);
      w.SpanningOptions().SetCustomVolumeSize(65536);
      w.OpenArchive(fmCreate);
      w.BeginUpdate();
      for (int i = 0; i < 6; ++i) {
        const UString name = u"item" + FromUtf8(std::to_string(i)) + u".bin";
        items[name] = Noise(30000, uint32_t(i));
        w.AddFromBuffer(name, items[name].data(), int32_t(items[name].size()), faArchive,
                        *DosDateTimeToDateTime(kTime));
      }
      w.EndUpdate();
      w.CloseArchive();
    }
    ASSERT_TRUE(std::filesystem::exists(dir.NativePath("set.z02")));
    TKelvane a(nullptr);
    a.SetFileName(dir.Path(u"set.zip"));
    a.RepairArchive(inPlace ? u"" : dir.Path(u"fixed.zip"));
    const std::string resultFile = dir.NativePath(inPlace ? "set.zip" : "fixed.zip");
    const UString result = FromUtf8(resultFile);
    const TEntries repaired = EntriesOf(result);
    ASSERT_EQ(repaired.size(), items.size());
    for (const auto& [name, data] : items) {
      EXPECT_TRUE(repaired.at(name).Sound) << ToUtf8(name);
      EXPECT_TRUE(repaired.at(name).Data == data) << ToUtf8(name);
      EXPECT_EQ(repaired.at(name).Dos, kTime);
    }
    // The central headers' volume of each item, and the end record's.
    const std::string bytes = ReadAll(resultFile);
    for (size_t at = bytes.find("PK\1\2"); at != std::string::npos;
         at = bytes.find("PK\1\2", at + 1))
      EXPECT_EQ(bytes.substr(at + 34, 2), std::string(2, '\0'));
    const size_t end = bytes.rfind("PK\5\6");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.substr(end + 4, 4), std::string(4, '\0'));
    if (inPlace)
      EXPECT_EQ(FileNamesIn(dir.Root()), std::vector<std::string>{"set.zip"});
    else
      EXPECT_TRUE(std::filesystem::exists(dir.NativePath("set.z01")));
    ExpectPeersTest(resultFile, true);
  }
}

TEST_F(RepairTest, InPlaceTheArchiveIsReplacedAndNothingElseStays) {
  WriteAll(dir.NativePath("data.zip"), Cut);
  std::filesystem::permissions(dir.NativePath("data.zip"), std::filesystem::perms(0640));
  a.RepairArchive(u"");
  ExpectIntactItemsKept(EntriesOf(dir.Path(u"data.zip")));
#ifndef _WIN32  // Windows files have no owner, group and other permissions
  EXPECT_EQ(std::filesystem::status(dir.NativePath("data.zip")).permissions(),
            std::filesystem::perms(0640));
#endif
  EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip"}));
  // Naming the archive itself is the same.
  a.RepairArchive(dir.Path(u"data.zip"));
  ExpectIntactItemsKept(EntriesOf(dir.Path(u"data.zip")));
  EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip"}));
}

TEST_F(RepairTest, AFailureAtAnyFileCallLeavesTheOldArchive) {
  WriteAll(dir.NativePath("data.zip"), Damaged);
  a.SetTempDir(FromUtf8(dir.Root().string()));
  bool completed = false;
  for (GFailAt = 1; !completed && GFailAt < 300; ++GFailAt) {
    SCOPED_TRACE(GFailAt);
    GCall = 0;
    SetFileLayerProbe(FailAtCall);
    bool raised = false;
    try {
      a.RepairArchive(u"");
    } catch (const std::exception&) {
      raised = true;
    }
    completed = GCall < GFailAt;
    SetFileLayerProbe(nullptr);
    EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip"}));
    if (raised)
      ASSERT_TRUE(ReadAll(dir.NativePath("data.zip")) == Damaged);
    else
      ExpectIntactItemsKept(EntriesOf(dir.Path(u"data.zip")));
    WriteAll(dir.NativePath("data.zip"), Damaged);
  }
  EXPECT_TRUE(completed);
}

#ifndef _WIN32
// A commit stopped where the new archive stands but its journal does not go
// yet: repair in place rolls it back first, as any write does; into another
// file it only reads, and is refused.
TEST_F(RepairTest, InPlaceAnInterruptedCommitIsRolledBackFirst) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    a.OpenArchive();
    SetFileLayerProbe([](TFileLayerCall call) {
      if (call == flcRemove) _exit(42);  // the journal's removal: the commit point
      return true;
    });
    a.AddFromString(u"late.txt", u"late", faArchive, 0);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 42);
  const auto journalLeft = [&] {
    for (const std::string& name : FileNamesIn(dir.Root()))
      if (name.ends_with(".journal")) return true;
    return false;
  };
  ASSERT_TRUE(journalLeft());

  a.RepairArchive(u"");
  EXPECT_TRUE(a.RolledBackInterruptedCommit());
  EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip"}));
  ExpectIntactItemsKept(EntriesOf(dir.Path(u"data.zip")));
  EXPECT_TRUE(EntriesOf(dir.Path(u"data.zip")) == Good);
}
#endif  // _WIN32

TEST_F(RepairTest, Errors) {
  a.OpenArchive();
  EXPECT_EQ(NativeErrorOf([&] { a.RepairArchive(dir.Path(u"fixed.zip")); }), 37);
  a.CloseArchive();
  EXPECT_EQ(NativeErrorOf([&] { a.RepairArchive(dir.Path(u"no/such/folder/fixed.zip")); }), 36);
  a.SetFileName(dir.Path(u"none.zip"));
  EXPECT_EQ(NativeErrorOf([&] { a.RepairArchive(u""); }), 36);
  EXPECT_EQ(NativeErrorOf([&] { a.RepairArchive(dir.Path(u"fixed.zip")); }), 12);
  EXPECT_EQ(FileNamesIn(dir.Root()), (std::vector<std::string>{"data.zip"}));
}

}  // namespace
}  // namespace kelvane
