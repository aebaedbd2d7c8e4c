// What a commit does with each kind of change: renamed and deleted items,
// sources on disk, failing sources and the answers to their failure, a stub in
// front of a new archive, an archive made in memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DecodeTestSupport.h"
#include "DiskName.h"
#include "TempDir.h"
#include "UpdateTestSupport.h"
#include "container/KelDirManager.h"
#include "engine/Kelvane.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using namespace test;

// Fails its first reads (data the engine finds bad), then gives its bytes.
class TFlakyStream : public TMemoryStream {
 public:
  // Copies data into the memory stream and rewinds it, so the first successful read starts at byte
  // 0; failures is how many non-empty reads throw before that.
  explicit TFlakyStream(const std::string& data, int failures) : FFailures(failures) {
    WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    // Only a read that asks for bytes uses up a failure, so a zero-length read cannot consume it.
    // Each failing read throws native error 8, which the retry test expects the failure handler to
    // see. With failures 1, the first read throws and the second returns the data.
    if (FFailures > 0 && count > 0) {
      --FFailures;
      throw EKelException(8, nullptr);
    }
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int FFailures;
};

// Claims 5 GiB of zeros.
class THugeStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    // Every read is filled with zeros and reported as complete, so the stream never runs out
    // however much is asked.
    std::memset(buffer, 0, static_cast<size_t>(count));
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
  // 5 << 30 is 5368709120, more than the 4294967295 a 32-bit ZIP size field holds, so storing this
  // item needs Zip64.
  int64_t Size() override { return int64_t{5} << 30; }
};

// Exposes the protected AddOneFile and DMHandle, and edits the directory behind DMHandle directly;
// Rename and Delete are meant to be called between BeginUpdate and EndUpdate.
class TCommitProbe : public TKelvane {
 public:
  using TKelBaseArchiver::AddOneFile;
  using TKelBaseArchiver::DMHandle;
  using TKelvane::TKelvane;

  // What renaming an item will do: a new name, the old one remembered.
  void Rename(const UString& from, const UString& to) {
    int32_t i = -1;
    // ASSERT_TRUE in a void helper returns from the helper only; the test carries on after a
    // failed lookup.
    ASSERT_TRUE(DMHandle->CDir.FileExists(from, i));
    // The old name is recorded before the item is renamed, and the item is marked modified with
    // poRename. The unannounced rename in AnItemWithoutAnOldVersion... leaves out these steps.
    DMHandle->CDir.GetItemPtr(i).SetOldName(from);
    DMHandle->CDir.SetItemName(i, to);
    TDirItem& item = DMHandle->CDir.GetItemPtr(i);
    item.Modified = true;
    item.Operation = poRename;
  }
  void Delete(const UString& name) {
    int32_t i = -1;
    ASSERT_TRUE(DMHandle->CDir.FileExists(name, i));
    DMHandle->CDir.DeleteItem(i);
  }
};

// FDir is declared before FPath and FNative, which are built from it; members initialise in
// declaration order, so that order must stay.
class CommitItemsTest : public ::testing::Test {
 protected:
  void SetUp() override { a.SetFileName(FPath); }

  // All items go into one BeginUpdate/EndUpdate pair, so they are written by a single commit.
  void Add(const std::vector<std::pair<UString, std::string>>& items) {
    if (!a.Active()) a.OpenArchive();
    a.BeginUpdate();
    for (const auto& [name, data] : items)
      a.AddFromBuffer(name, data.data(), static_cast<int32_t>(data.size()), faArchive, 0);
    a.EndUpdate();
  }

  std::map<UString, std::string> OnDisk(const UString& path = {}) {
    // The writer is closed first, so the file is complete and not held open while a separate
    // reader opens it read-only. The reader has opening of corrupted archives turned off. An empty
    // path means the fixture's own archive.
    a.CloseArchive();
    TKelvane reader(nullptr);
    reader.SetFileName(path.empty() ? FPath : path);
    reader.SetOpenCorruptedArchives(false);
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    return ContentsOf(reader);
  }

  TempDir FDir;
  UString FPath = FDir.Path(u"data.zip");
  std::string FNative = FDir.NativePath("data.zip");
  TCommitProbe a{nullptr};
};

// Deflate that would make an item larger is undone whatever the item's
// source: a stream read when the commit runs, a buffer, encrypted or not,
// one chunk or several. Text beside them stays deflated.
TEST_F(CommitItemsTest, ItemsDeflateWouldGrowAreStoredFromEverySource) {
  const std::string noise = NoiseText(300000, 7);
  const std::string big = NoiseText(3 * 1024 * 1024 + 11, 8);
  const std::string text(300000, 't');
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    // Each pass starts with no file, so the encrypted pass builds a new archive instead of
    // updating the plain one.
    std::filesystem::remove(FNative);
    a.SetPassword(encrypted ? "pw" : "");
    a.SetEncryptionMethod(caAES_256);
    // The streams are read only when EndUpdate commits, so they are declared here and live until
    // after it.
    TStringStream stream(noise), bigStream(big), textStream(text);
    a.OpenArchive();
    a.BeginUpdate();
    a.AddFromStream(u"stream.bin", stream, false, 0, 0, faArchive, 0);
    a.AddFromStream(u"big.bin", bigStream, false, 0, 0, faArchive, 0);
    a.AddFromBuffer(u"buffer.bin", noise.data(), static_cast<int32_t>(noise.size()), faArchive, 0);
    a.AddFromStream(u"text.txt", textStream, false, 0, 0, faArchive, 0);
    a.EndUpdate();
    // The AES header and authentication code of AES-256 come on top.
    const uint64_t overhead = encrypted ? 16 + 2 + 10 : 0;
    // Each expected item is stored, method 0, with a compressed size equal to its input plus
    // overhead. For encrypted buffer.bin that is 300000 + 28 = 300028.
    const std::map<UString, std::pair<uint64_t, uint16_t>> want = {
        {u"stream.bin", {noise.size(), 0}},
        {u"big.bin", {big.size(), 0}},
        {u"buffer.bin", {noise.size(), 0}},
    };
    for (const auto& [name, sizeAndMethod] : want) {
      SCOPED_TRACE(ToUtf8(name));
      int32_t index = -1;
      ASSERT_TRUE(a.DMHandle->CDir.FileExists(name, index));
      const TDirItem& item = a.DMHandle->CDir.GetItemPtr(index);
      EXPECT_EQ(item.CompressionMethod, sizeAndMethod.second);
      EXPECT_EQ(item.CompressedSize(), sizeAndMethod.first + overhead);
    }
    int32_t index = -1;
    ASSERT_TRUE(a.DMHandle->CDir.FileExists(u"text.txt", index));
    // Method 8 is Deflate; the repeated 't' text shrinks, so it is kept deflated.
    EXPECT_EQ(a.DMHandle->CDir.GetItemPtr(index).CompressionMethod, 8);
    a.CloseArchive();
    TKelvane reader(nullptr);
    reader.SetFileName(FPath);
    // The reader has the password in both passes; the unencrypted pass does not need it.
    reader.SetPassword("pw");
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(ContentsOf(reader), (std::map<UString, std::string>{{u"stream.bin", noise},
                                                                  {u"big.bin", big},
                                                                  {u"buffer.bin", noise},
                                                                  {u"text.txt", text}}));
  }
}

TEST_F(CommitItemsTest, RenamedItemsGetANewLocalHeaderAndKeepTheirData) {
  const std::string big(200000, 'b');
  Add({{u"a.txt", "aaa"}, {u"b.bin", big}, {u"c.txt", "ccc"}});
  a.BeginUpdate();
  a.Rename(u"a.txt", u"renamed/longer name \u00e9.txt");  // the first item: all rewritten
  a.Rename(u"c.txt", u"z");
  a.EndUpdate();
  // The first key goes through test::OnDisk, the namespace function, not the fixture member of the
  // same name.
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{
                          {test::OnDisk(u"renamed/longer name \u00e9.txt"), "aaa"},
                          {u"b.bin", big},
                          {u"z", "ccc"}}));
}

TEST_F(CommitItemsTest, ItemsOfOtherToolsStayReadableWhenRenamedOrMoved) {
  // As streaming writers leave them: local sizes escaped to a Zip64 field, and
  // sizes in a data descriptor behind the data.
  const std::string first(5000, 'f');
  // A Zip64 extra field: header ID 0x0001 and data length 16, followed by the uncompressed and
  // compressed sizes as 8-byte little-endian values.
  Bytes zip64Local = {0x01, 0x00, 0x10, 0x00};
  for (const uint64_t v : {uint64_t{first.size()}, uint64_t{Deflated(first).size()}})
    for (int i = 0; i < 8; ++i)
      zip64Local.push_back(static_cast<uint8_t>(v >> (8 * i)));
  const TBuiltZip zip = BuildZip({
      TTestEntry("escaped.txt", first).WithLocalExtra(zip64Local).WithLocal([](auto& lh) {
        lh.extractVersion = 45;
        // In ZIP, 0xFFFFFFFF in both 32-bit sizes sends a reader to the Zip64 field for the real
        // sizes; 45 is the extract version that goes with Zip64.
        lh.compSize = lh.unCompSize = 0xFFFFFFFF;
      }),
      TTestEntry("described.txt", "behind a descriptor").WithDescriptor(),
      TTestEntry("plain.txt", "plain"),
  });
  std::ofstream(FNative, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.Archive.data()),
             static_cast<std::streamsize>(zip.Archive.size()));
  a.OpenArchive();
  a.BeginUpdate();
  a.Rename(u"escaped.txt", u"renamed.txt");
  a.Rename(u"described.txt", u"also renamed.txt");
  a.EndUpdate();
  const std::map<UString, std::string> expected = {{u"renamed.txt", first},
                                                   {u"also renamed.txt", "behind a descriptor"},
                                                   {u"plain.txt", "plain"}};
  EXPECT_EQ(OnDisk(), expected);
  // Moved as they are, descriptors included, when an earlier item changes.
  a.OpenArchive();
  a.BeginUpdate();
  a.Rename(u"renamed.txt", u"r.txt");
  a.EndUpdate();
  EXPECT_EQ(OnDisk().at(u"also renamed.txt"), "behind a descriptor");
}

TEST_F(CommitItemsTest, DeletedItemsGoAndDeletingEveryItemLeavesAnEmptyDirectory) {
  Add({{u"a.txt", "aaa"}, {u"b.txt", "bbb"}, {u"c.txt", "ccc"}});
  a.BeginUpdate();
  a.Delete(u"b.txt");
  a.EndUpdate();
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "aaa"}, {u"c.txt", "ccc"}}));
  a.OpenArchive();
  a.BeginUpdate();
  a.Delete(u"a.txt");
  a.Delete(u"c.txt");
  a.EndUpdate();
  a.CloseArchive();
  // Deleting every item leaves only the 22-byte end-of-central-directory record. Its signature is
  // followed by zero entry counts, size, offset and comment length.
  EXPECT_EQ(ReadAll(FNative), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(CommitItemsTest, AnItemWithoutAnOldVersionToCopyFailsTheCommitAndChangesNothing) {
  Add({{u"a.txt", "aaa"}, {u"b.txt", "bbb"}, {u"c.txt", "ccc"}});
  a.CloseArchive();
  const std::string before = ReadAll(FNative);
  a.OpenArchive();
  a.BeginUpdate();
  // With a.txt gone, c.txt has to be copied from the old archive under its recorded name.
  a.Delete(u"a.txt");  // everything after it is copied
  int32_t i = -1;
  ASSERT_TRUE(a.DMHandle->CDir.FileExists(u"c.txt", i));
  // No old name or rename operation is recorded, so the copy finds no old item. The commit must
  // throw native error 7 and leave the file byte for byte as before.
  a.DMHandle->CDir.SetItemName(i, u"unknown.txt");  // renamed without saying so
  try {
    a.EndUpdate();
    ADD_FAILURE() << "the commit went through";
  } catch (const EKelException& e) {
    EXPECT_EQ(e.NativeError, 7);
  }
  a.CloseArchive();
  EXPECT_EQ(ReadAll(FNative), before);
}

TEST_F(CommitItemsTest, ANewArchiveWithAStubKeepsTheStubInFront) {
  // The stub is a shell script followed by 5000 bytes of 0x7f. It is set before the archive is
  // created with fmCreate.
  const std::string stub = "#!/bin/sh\necho stub\nexit 0\n" + std::string(5000, '\x7f');
  std::ofstream(FDir.NativePath("stub"), std::ios::binary) << stub;
  a.SetSFXStub(FDir.Path(u"stub"));
  a.OpenArchive(fmCreate);
  Add({{u"a.txt", "aaa"}});
  a.CloseArchive();  // an open archive may deny other readers (Windows)
  EXPECT_EQ(ReadAll(FNative).substr(0, stub.size()), stub);
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "aaa"}}));
  // Replacing the only item rewrites behind the stub, never into it.
  a.SetSFXStub(u"");
  a.OpenArchive();
  Add({{u"a.txt", "new"}});
  a.CloseArchive();
  EXPECT_EQ(ReadAll(FNative).substr(0, stub.size()), stub);
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "new"}}));
}

TEST_F(CommitItemsTest, AnArchiveMadeInMemoryIsWrittenToItsFile) {
  // Until in-memory mode is switched off, nothing is written to disk. Switching it off writes the
  // file while the archive stays open with its one item.
  a.SetInMemory(true);
  a.OpenArchive();
  Add({{u"m.txt", "in memory"}});
  EXPECT_FALSE(IsFile(FPath));
  a.SetInMemory(false);
  EXPECT_TRUE(a.Active());
  EXPECT_EQ(a.FileCount(), 1);
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"m.txt", "in memory"}}));
}

TEST_F(CommitItemsTest, SourcesOnDiskAreStoredAndTheirFailuresNamed) {
  std::ofstream(FDir.NativePath("src.txt"), std::ios::binary) << "from disk";
  // The temporary folder plus PATH_MAX characters of 'x' is longer than PATH_MAX.
  const UString tooLong = FDir.Path(UString(PATH_MAX, u'x'));
  std::vector<std::pair<UString, int32_t>> failures;
  // The handler records each name and its native error and answers ignore, so the commit goes on
  // past a failing source.
  a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString& name, TKelProcessOperation,
                                int32_t native, int32_t, const UString&, TKelAction& action) {
    failures.emplace_back(name, native);
    action = fxaIgnore;
  });
  a.OpenArchive();
  a.BeginUpdate();
  // Queuing succeeds even for the missing and over-long paths. Their failures are reported by the
  // time EndUpdate returns, with native errors 33 and 61.
  EXPECT_GE(a.AddOneFile(FDir.Path(u"src.txt"), FDir.Path(u""), 0, 0, true), 0);
  EXPECT_GE(a.AddOneFile(FDir.Path(u"missing.txt"), FDir.Path(u""), 0, 0, true), 0);
  EXPECT_GE(a.AddOneFile(tooLong, FDir.Path(u""), 0, 0, true), 0);
  a.EndUpdate();
  EXPECT_EQ(failures, (std::vector<std::pair<UString, int32_t>>{{FDir.Path(u"missing.txt"), 33},
                                                                {tooLong, 61}}));
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"src.txt", "from disk"}}));
}

TEST_F(CommitItemsTest, ARenamedItemWhoseReplacementFailsKeepsItsDataUnderTheNewName) {
  Add({{u"a.txt", "old a"}, {u"z.txt", "zzz"}});
  const std::string source = FDir.NativePath("b.txt");
  std::ofstream(source, std::ios::binary) << "new b";
  a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                                int32_t, const UString&,
                                TKelAction& action) { action = fxaIgnore; });
  // With overwrite always, the file added as b.txt replaces the item just renamed to b.txt.
  a.Options().SetOverwriteMode(omAlways);
  a.BeginUpdate();
  a.RenameFile(u"a.txt", u"b.txt");
  ASSERT_GE(a.AddOneFile(FDir.Path(u"b.txt"), FDir.Path(u""), 0, 0, true), 0);
  std::filesystem::remove(source);  // the replacement cannot be read when it is stored
  a.EndUpdate();
  // The ignored replacement leaves the renamed item's old data under its new name.
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"b.txt", "old a"}, {u"z.txt", "zzz"}}));
}

TEST_F(CommitItemsTest, RetryStoresAFailedItemAgainAndAbortKeepsTheOldArchive) {
  Add({{u"a.txt", "aaa"}});
  a.CloseArchive();  // an open archive may deny readers (Windows share modes)
  const std::string before = ReadAll(FNative);
  a.OpenArchive();
  // The same archive goes through both answers: retry, then abort.
  for (const TKelAction answer : {fxaRetry, fxaAbort}) {
    SCOPED_TRACE(int(answer));
    int asked = 0;
    a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString&, TKelProcessOperation,
                                  int32_t native, int32_t, const UString&, TKelAction& action) {
      EXPECT_EQ(native, 8);
      ++asked;
      action = answer;
    });
    TFlakyStream flaky(std::string(3000, 'f'), 1);
    // Each pass reopens the archive, since the previous pass ended by closing it.
    a.OpenArchive();
    a.BeginUpdate();
    a.AddFromStream(u"flaky.bin", flaky, false, 0, 0, faArchive, 0);
    a.AddFromString(u"after.txt", u"after", faArchive, 0);
    a.EndUpdate();
    // The stream fails exactly once, so the handler is asked once. On retry the second read
    // succeeds and the item is stored.
    EXPECT_EQ(asked, 1);
    if (answer == fxaRetry) {
      EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "aaa"},
                                                          {u"flaky.bin", std::string(3000, 'f')},
                                                          {u"after.txt", "after"}}));
      a.OpenArchive();
      a.BeginUpdate();
      // Removing both added items leaves a.txt alone, so the abort pass starts from the same
      // contents.
      a.Delete(u"flaky.bin");
      a.Delete(u"after.txt");
      a.EndUpdate();
      a.CloseArchive();
    } else {
      a.CloseArchive();
      // On abort the file is byte-identical to before: neither the failed item nor after.txt is
      // written.
      EXPECT_TRUE(ReadAll(FNative) == before);
    }
  }
}

TEST_F(CommitItemsTest, AnItemThatNeedsZip64IsRefusedWhenZip64IsDisabled) {
  Add({{u"a.txt", "aaa"}});
  int32_t seen = 0;
  a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString&, TKelProcessOperation,
                                int32_t native, int32_t, const UString&, TKelAction& action) {
    seen = native;
    action = fxaIgnore;
  });
  // AddFromStream is called outside BeginUpdate/EndUpdate. The test expects the handler to have
  // run with native error 43 when the call returns, and ignore leaves only a.txt.
  a.SetZip64Mode(zmDisabled);
  THugeStream huge;
  a.AddFromStream(u"huge.bin", huge, false, 0, 0, faArchive, 0);
  EXPECT_EQ(seen, 43);
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "aaa"}}));
}

TEST_F(CommitItemsTest, ProgressIsReportedForTheCommitAndEachItem) {
  std::vector<std::string> reports;
  a.SetOnOverallProgress([&](TKelBaseArchiver*, double progress, TKelProcessOperation,
                             TKelProgressPhase phase, bool&) {
    // ppProcess reports are filtered out, so only the start and end reports are collected; int()
    // truncates the progress value. The expected order is overall 0, then 0 and 100 for each item
    // in the order added, then overall 100.
    if (phase != ppProcess) reports.push_back("overall " + std::to_string(int(progress)));
  });
  a.SetOnFileProgress([&](TKelBaseArchiver*, const UString& name, double progress,
                          TKelProcessOperation, TKelProgressPhase phase, bool&) {
    if (phase != ppProcess) reports.push_back(ToUtf8(name) + " " + std::to_string(int(progress)));
  });
  a.OpenArchive();
  a.BeginUpdate();
  a.AddFromString(u"a.txt", u"aaa", faArchive, 0);
  a.AddFromString(u"b.txt", u"bbb", faArchive, 0);
  a.EndUpdate();
  EXPECT_EQ(reports, (std::vector<std::string>{"overall 0", "a.txt 0", "a.txt 100", "b.txt 0",
                                               "b.txt 100", "overall 100"}));
}

}  // namespace
}  // namespace kelvane
