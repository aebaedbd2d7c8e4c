// Update transactions on archive files: what a commit writes, what it leaves
// alone, and that a cancel, an abort or a failure leaves the archive as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DiskName.h"
#include "NativeError.h"
#include "TempDir.h"
#include "UpdateTestSupport.h"
#include "engine/KelCommitJournal.h"
#include "engine/Kelvane.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using namespace test;

// A source whose data the engine finds bad: the item it feeds fails.
class TShortStream : public TStream {
 public:
  // Read always throws, so any item fed from this stream fails once its data is read. Size claims
  // 1000 bytes, so the item is not taken as empty.
  int64_t Read(void*, int64_t) override { throw EKelException(8, nullptr); }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
  int64_t Size() override { return 1000; }
};

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test works on data.zip in its own temporary folder, at compression mode 6 unless the
    // test changes it.
    a.SetFileName(FPath);
    a.SetCompressionMode(6);
  }

  // Opens (creating when missing) and adds Items in one update.
  void Add(const std::vector<std::pair<UString, std::string>>& items) {
    // An archive that is already open is reused, so successive Add calls update the same file.
    if (!a.Active()) a.OpenArchive();
    a.BeginUpdate();
    for (const auto& [name, data] : items)
      a.AddFromBuffer(name, data.data(), static_cast<int32_t>(data.size()), faArchive, 0);
    // The items are written when this EndUpdate closes the update begun above.
    a.EndUpdate();
  }

  // What a fresh reader finds in the file (the archiver lets it go first).
  std::map<UString, std::string> OnDisk() {
    // The archiver is closed first so its handle cannot block the reader. The caller must reopen
    // it before changing it again.
    a.CloseArchive();
    TKelvane reader(nullptr);
    reader.SetFileName(FPath);
    // A damaged file then makes opening fail, instead of yielding whatever can be read.
    reader.SetOpenCorruptedArchives(false);
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    return ContentsOf(reader);
  }

  bool OnlyTheArchiveIsLeft() {
    // True when data.zip is the only entry in the folder, meaning no temporary, journal or tail
    // file was left behind.
    return std::distance(std::filesystem::directory_iterator(FDir.Root()),
                         std::filesystem::directory_iterator{}) == 1;
  }

  TempDir FDir;
  UString FPath = FDir.Path(u"data.zip");
  std::string FNative = FDir.NativePath("data.zip");
  TKelvane a{nullptr};
};

TEST_F(UpdateTest, ItemsAddedFromMemoryReadBackAtEveryModeAndEncryption) {
  // 1.6 MB of data: 700000 bytes of noise that does not compress, followed by 900000 bytes that
  // do, so both kinds pass through each mode and cipher.
  const std::string big = Noise(700000, 1) + std::string(900000, 'z');
  struct Case {
    uint8_t Mode;
    AnsiString Password;
    TKelCryptoAlgorithm Crypto;
  };
  const Case cases[] = {{0, "", caPkzipClassic}, {1, "", caPkzipClassic},   {6, "", caPkzipClassic},
                        {9, "", caPkzipClassic}, {6, "pw", caPkzipClassic}, {1, "pw", caAES_128},
                        {6, "pw", caAES_192},    {9, "pw", caAES_256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << " crypto " << int(c.Crypto)
                                    << " password " << c.Password);
    // Each case starts a new archive rather than adding to the previous one.
    std::filesystem::remove(FNative);
    a.SetCompressionMode(c.Mode);
    a.SetPassword(c.Password);
    a.SetEncryptionMethod(c.Crypto);
    Add({{u"empty.txt", ""}, {u"one.txt", "1"}, {u"dir/big.bin", big}, {u"caf\u00e9.txt", "x"}});
    a.CloseArchive();
    TKelvane reader(nullptr);
    reader.SetFileName(FPath);
    reader.SetPassword(c.Password);
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    const auto got = ContentsOf(reader);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.at(u"empty.txt"), "");
    EXPECT_EQ(got.at(u"one.txt"), "1");
    // The key for dir/big.bin comes from the namespace function test::OnDisk, not from this
    // fixture's member of the same name.
    EXPECT_EQ(got.at(test::OnDisk(u"dir/big.bin")), big);
    EXPECT_EQ(got.at(u"caf\u00e9.txt"), "x");
  }
}

TEST_F(UpdateTest, NestedUpdatesCommitOnceAtTheOutermostEnd) {
  Add({{u"a.txt", "aaa"}});
  const std::string before = ReadAll(FNative);
  a.BeginUpdate();
  a.AddFromString(u"b.txt", u"bbb", faArchive, 0);
  a.BeginUpdate();
  a.AddFromString(u"c.txt", u"ccc", faArchive, 0);
  // The inner EndUpdate only closes the nested level.
  a.EndUpdate();
  EXPECT_TRUE(ReadAll(FNative) == before);  // nothing written yet
  a.EndUpdate();
  EXPECT_FALSE(a.InUpdate());
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{
                          {u"a.txt", "aaa"}, {u"b.txt", "bbb"}, {u"c.txt", "ccc"}}));
  a.EndUpdate();  // without an update: nothing
  // The commit also leaves no side file behind.
  EXPECT_TRUE(OnlyTheArchiveIsLeft());
}

TEST_F(UpdateTest, AppendingWritesOnlyTheNewItemAndTheDirectory) {
  Add({{u"a.bin", Noise(50000, 2)}, {u"b.bin", Noise(50000, 3)}});
  a.CloseArchive();
  const std::string before = ReadAll(FNative);
  a.OpenArchive();
  // The central directory starts after the local data. The offset removes the 22-byte end record
  // and two 46-byte central headers, each followed by a 5-byte name such as a.bin.
  const int64_t dirStart = before.size() - 22 - 2 * (46 + 5);
  Add({{u"c.bin", "ccc"}});
  const std::string after = ReadAll(FNative);
  // Everything before that offset, both items' headers and data, must be byte-identical, so
  // appending wrote only after it.
  EXPECT_TRUE(after.substr(0, dirStart) == before.substr(0, dirStart));
  EXPECT_EQ(OnDisk().size(), 3u);
}

TEST_F(UpdateTest, ReplacingTheFirstItemRewritesTheTailAndKeepsEveryOtherItem) {
  const std::string b = Noise(300000, 4);
  Add({{u"a.txt", "old a"}, {u"b.bin", b}, {u"c.txt", "ccc"}});
  a.Options().SetOverwriteMode(omAlways);
  // a.txt is the first item, so its growth from 5 to 100000 bytes moves b.bin and c.txt, whose
  // data must survive the rewrite.
  Add({{u"a.txt", std::string(100000, 'n')}});
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{
                          {u"a.txt", std::string(100000, 'n')}, {u"b.bin", b}, {u"c.txt", "ccc"}}));
  // With omNever the name is kept and nothing changes.
  const std::string before = ReadAll(FNative);
  // OnDisk closed the archive, so it is reopened before the omNever add.
  a.OpenArchive();
  a.Options().SetOverwriteMode(omNever);
  // Outside BeginUpdate the add commits on its own, so an unchanged file shows that omNever
  // dropped it.
  a.AddFromString(u"a.txt", u"never", faArchive, 0);
  EXPECT_TRUE(ReadAll(FNative) == before);
  EXPECT_TRUE(OnlyTheArchiveIsLeft());
}

TEST_F(UpdateTest, ACancelledOrAbortedCommitLeavesTheArchiveByteForByte) {
  Add({{u"a.bin", Noise(200000, 5)}, {u"b.bin", Noise(200000, 6)}});
  a.Options().SetOverwriteMode(omAlways);
  a.CloseArchive();  // an open archive may deny readers (Windows share modes)
  const std::string before = ReadAll(FNative);
  a.OpenArchive();
  // Cancelled at the start, in the middle of an item, and an item's failure
  // answered with Abort.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    // Way 0 cancels at the overall start, way 1 while an item is being processed, and way 2
    // answers the failure of c.bin with Abort.
    a.SetOnOverallProgress([&](TKelBaseArchiver*, double, TKelProcessOperation,
                               TKelProgressPhase phase, bool& cancel) {
      if (way == 0 && phase == ppStart) cancel = true;
    });
    a.SetOnFileProgress([&](TKelBaseArchiver*, const UString&, double, TKelProcessOperation,
                            TKelProgressPhase phase, bool& cancel) {
      if (way == 1 && phase == ppProcess) cancel = true;
    });
    a.SetOnProcessFileFailure([&](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                                  int32_t, const UString&,
                                  TKelAction& action) { action = fxaAbort; });
    a.BeginUpdate();
    // Each way replaces a.bin with 3000000 characters before stopping, so an unchanged file shows
    // that the whole update was undone.
    a.AddFromString(u"a.bin", UString(3000000, u'x'), faArchive, 0);
    TShortStream shortSource;
    if (way == 2) a.AddFromStream(u"c.bin", shortSource, false, 0, 0, faArchive, 0);
    a.EndUpdate();
    EXPECT_TRUE(ReadAll(FNative) == before);
    EXPECT_TRUE(OnlyTheArchiveIsLeft());
    // The directory in memory is again the archive's.
    EXPECT_EQ(a.FileCount(), 2);
    EXPECT_EQ(OnDisk().size(), 2u);
    // OnDisk closed the archive, so it is reopened for the next round.
    a.OpenArchive();
  }
}

TEST_F(UpdateTest, AFailingNewItemAnsweredWithIgnoreIsDroppedAndTheOthersCommit) {
  Add({{u"a.txt", "aaa"}});
  a.SetOnProcessFileFailure([](TKelBaseArchiver*, const UString&, TKelProcessOperation, int32_t,
                               int32_t, const UString&,
                               TKelAction& action) { action = fxaIgnore; });
  TMemoryStream src;
  // After WriteBuffer the position is at the end. The true flag with offset 0 and size 5 takes the
  // range anyway.
  src.WriteBuffer("hello", 5);
  TShortStream shortSource;
  a.BeginUpdate();
  // bad.txt fails when read and the Ignore answer drops it, while good.txt still goes in with the
  // same commit.
  a.AddFromStream(u"bad.txt", shortSource, false, 0, 0, faArchive, 0);
  a.AddFromStream(u"good.txt", src, true, 0, 5, faArchive, 0);
  a.EndUpdate();
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"a.txt", "aaa"}, {u"good.txt", "hello"}}));
}

TEST_F(UpdateTest, StreamSourcesStoreTheWholeStreamOrTheCopiedRange) {
  TMemoryStream src;
  const std::string data = Noise(1000, 7);
  src.WriteBuffer(data.data(), 1000);
  // Position 17 is neither the start nor the range's offset, showing that both reads ignore it and
  // restore it afterwards.
  src.SetPosition(17);
  a.OpenArchive();
  // With false the offset and count are ignored and the whole stream is stored; with true only
  // bytes 100 to 109 are stored.
  a.AddFromStream(u"whole.bin", src, false, 100, 10, faArchive, 0);
  a.AddFromStream(u"range.bin", src, true, 100, 10, faArchive, 0);
  EXPECT_EQ(src.Position(), 17);  // the caller's position is kept
  a.AddFromString(u"empty.txt", u"", faArchive, 0);
  EXPECT_EQ(OnDisk(),
            (std::map<UString, std::string>{
                {u"whole.bin", data}, {u"range.bin", data.substr(100, 10)}, {u"empty.txt", ""}}));
}

TEST_F(UpdateTest, ZipAlwaysEscapesEverySizeAndReadsBack) {
  // zmAlways writes zip64 records even for tiny or empty items.
  a.SetZip64Mode(zmAlways);
  Add({{u"tiny.txt", "tiny"}, {u"empty", ""}});
  a.CloseArchive();
  const std::string bytes = ReadAll(FNative);
  // Local header: version 45, both sizes escaped.
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 45);
  // Offsets 18 to 25 of the first local header are its compressed and uncompressed sizes, both
  // 0xFFFFFFFF, so the real sizes must come from the zip64 field.
  EXPECT_EQ(bytes.substr(18, 8), std::string(8, '\xFF'));
  EXPECT_EQ(OnDisk(), (std::map<UString, std::string>{{u"tiny.txt", "tiny"}, {u"empty", ""}}));
}

TEST_F(UpdateTest, BeginUpdateRefusesAReadOnlyArchive) {
  Add({{u"a.txt", "aaa"}});
  a.CloseArchive();
  a.OpenArchive(fmOpenRead | fmShareDenyNone);
  // BeginUpdate throws on an archive opened read-only, carrying native error 32, and leaves no
  // update open.
  EXPECT_EQ(NativeErrorOf([&] { a.BeginUpdate(); }), 32);
  EXPECT_FALSE(a.InUpdate());
}

TEST_F(UpdateTest, AJournalLeftBehindIsRolledBackByTheNextOpening) {
  Add({{u"a.txt", "aaa"}, {u"b.txt", "bbb"}});
  a.CloseArchive();
  const std::string before = ReadAll(FNative);
  // LeaveInterruptedCommit leaves the side files of an unfinished commit beside data.zip, and the
  // next opening must restore before.
  LeaveInterruptedCommit(FPath, FNative, 0, "PK\x03\x04half");
  // A reader that may write the folder puts the old archive back, as a writer does.
  for (const uint16_t mode : {uint16_t(fmOpenRead | fmShareDenyNone), uint16_t(fmOpenReadWrite)}) {
    TKelvane reader(nullptr);
    reader.SetFileName(FPath);
    reader.OpenArchive(mode);
    // Even the read-only opening performs the rollback.
    EXPECT_TRUE(reader.RolledBackInterruptedCommit());
    EXPECT_TRUE(ReadAll(FNative) == before);
    EXPECT_EQ(reader.FileCount(), 2);
    EXPECT_TRUE(OnlyTheArchiveIsLeft());
    reader.CloseArchive();
    // Only the read-only round recreates the interrupted commit, so the read-write round also has
    // one to roll back; after that the loop ends.
    if (mode != fmOpenReadWrite) LeaveInterruptedCommit(FPath, FNative, 0, "PK\x03\x04half");
  }
}

TEST_F(UpdateTest, AJournalWhoseSavedDataIsGoneIsReportedAndNothingChanges) {
  Add({{u"a.txt", "aaa"}});
  a.CloseArchive();
  const std::string before = ReadAll(FNative);
  LeaveInterruptedCommit(FPath, FNative, 10, before.substr(10));
  TKelSideFiles sides;
  // Locate finds the side files of the commit left here: one tail and one journal.
  ASSERT_TRUE(sides.Locate(FPath));
  ASSERT_EQ(sides.Tails().size(), 1u);
  // Cutting the tail to 50 bytes leaves too little saved data to restore from, so opening throws
  // EKelInterruptedCommit and changes nothing.
  std::filesystem::resize_file(ToUtf8(sides.Tails()[0]), 50);
  EXPECT_THROW(a.OpenArchive(), EKelInterruptedCommit);
  EXPECT_TRUE(ReadAll(FNative) == before);
  EXPECT_EQ(sides.Journals().size(), 1u);
  // A journal cut short was never acted on: it goes with its tail, the archive stays.
  std::filesystem::resize_file(ToUtf8(sides.Journals()[0]), 20);
  a.OpenArchive();
  // No rollback takes place: the cut journal and its tail are removed, and the archive opens with
  // its single item.
  EXPECT_FALSE(a.RolledBackInterruptedCommit());
  EXPECT_EQ(a.FileCount(), 1);
  EXPECT_TRUE(OnlyTheArchiveIsLeft());
}

}  // namespace
}  // namespace kelvane
