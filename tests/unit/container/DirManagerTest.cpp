// Reading a directory: end records, Zip64 records, stubs, the searches, and the
// operations on a loaded directory.
#include <fstream>
#include <functional>

#include "DirManagerTestSupport.h"
#include "TempDir.h"
#include "names/NameText.h"

namespace kelvane::test {
namespace {

// Shorthand used by the tests in this file to reach item i of a loaded manager's directory through
// CDir.GetItemPtr.
const TDirItem& Item(const TKelDirManager& dm, int32_t i) {
  return dm.CDir.GetItemPtr(i);
}

// Adds nothing to TLoadedDir. It gives the reading tests their suite name and is the base of the
// parameterised stub suite. Load, FHost, FStream and FDm come from TLoadedDir.
class DirReader : public TLoadedDir {};

TEST_F(DirReader, ReadsItemsWithTheirExtraFieldsCommentsAndTheArchiveComment) {
  std::vector<TTestItem> items = NumberedItems(3);
  // Item 1 gets two central extra blocks, the second with an empty payload. Both must come back in
  // order with their header IDs, so an empty block is kept and not dropped.
  items[1].CentralExtra = ExtraBlock(0xCAFE, "keep") + ExtraBlock(0x7075, "");
  items[1].Comment = "item comment";
  // Only item 2 is encrypted and item 0 is not, which is why IsEncrypted is expected false below.
  items[2].Flag = KelFlagEncrypted;
  const TTestArchive a = BuildArchive(items, Opt().WithComment("archive comment"));
  const TKelDirManager& dm = Load(a.Bytes);

  EXPECT_EQ(NamesOf(dm), (std::vector<std::string>{"file0.txt", "file1.txt", "file2.txt"}));
  for (int32_t i = 0; i < 3; ++i) {
    const TDirItem& item = Item(dm, i);
    // There is no stub, so each stored local-header offset must equal the exact position where the
    // builder wrote that header.
    EXPECT_EQ(item.CentralDir.relOffsetLH, a.Local[i]);
    EXPECT_EQ(item.CentralDir.compSize, items[i].Data.size());
    EXPECT_EQ(item.CentralDir.crc32, Crc32Of(items[i].Data.data(), items[i].Data.size()));
    EXPECT_EQ(item.CentralDir.lastModDate, 0x58B1);
  }
  ASSERT_EQ(Item(dm, 1).ExtraFields.size(), 2u);
  EXPECT_EQ(Item(dm, 1).ExtraFields[0].headerID, 0xCAFE);
  EXPECT_EQ(Item(dm, 1).ExtraFields[0].pData, (TBytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(Item(dm, 1).ExtraFields[1].headerID, 0x7075);
  EXPECT_EQ(Item(dm, 1).Comment(), "item comment");
  EXPECT_EQ(dm.ArchiveComment, "archive comment");
  EXPECT_EQ(dm.CentralDirOffset, a.DirStart);
  // Without a stub nothing precedes the first local header, so StubSize is 0 and the archive is
  // not taken for a self-extractor.
  EXPECT_EQ(dm.StubSize, 0);
  EXPECT_FALSE(dm.Zip64());
  EXPECT_FALSE(dm.IsSFXArchive());
  EXPECT_FALSE(dm.IsEncrypted());  // only item 0 is looked at
  int32_t index = -1;
  // The spelling passed to FileExists follows NamesIgnoreCase. Where names compare without case,
  // the upper-case form must still find the item at index 2.
  EXPECT_TRUE(dm.CDir.FileExists(NamesIgnoreCase ? u"FILE2.TXT" : u"file2.txt", index));
  EXPECT_EQ(index, 2);
}

TEST_F(DirReader, FieldsInsideExtraFieldsRenameAndReclassifyItems) {
  std::vector<TTestItem> items = NumberedItems(2);
  TBytes unicode;
  // The Unicode name payload is a 4-byte tag, then a 4-byte character count (3 here), then one
  // 2-byte code unit per character.
  AppendU(unicode, 0x5843554E, 4);  // "NUCX"
  AppendU(unicode, 3, 4);
  for (char16_t c : std::u16string(u"\u03b1\u03b2\u03b3"))
    AppendU(unicode, c, 2);
  items[0].CentralExtra =
      ExtraBlock(KelUnicodeNameExtraId, std::string(unicode.begin(), unicode.end()));
  items[1].Flag = KelFlagEncrypted;
  items[1].Method = KelMethodAes;
  // The length 7 is given explicitly because the bytes contain a zero, and a constructor from a
  // plain C string would stop there. The expectations below, not the bytes, state what the field
  // yields.
  items[1].CentralExtra = ExtraBlock(KelAesExtraId, std::string("\x02\x00"
                                                                "AE"
                                                                "\x03\x08\x00",
                                                                7));
  const TKelDirManager& dm = Load(BuildArchive(items).Bytes);

  // The Unicode name field in the central extra replaces the name decoded from the stored bytes.
  EXPECT_EQ(Item(dm, 0).Name, u"\u03b1\u03b2\u03b3");
  int32_t index = -1;
  EXPECT_TRUE(dm.CDir.FileExists(u"\u03b1\u03b2\u03b3", index));
  // The replaced stored name is no longer found: the names list is built from the final name only.
  EXPECT_FALSE(dm.CDir.FileExists(u"file0.txt", index));
  EXPECT_EQ(Item(dm, 1).KelEncryptionAlgorithm, caAES_256);
  // The AES field makes the item's working CompressionMethod deflate, while the raw central record
  // keeps the AES method value it was stored with.
  EXPECT_EQ(Item(dm, 1).CompressionMethod, KelMethodDeflate);
  EXPECT_EQ(Item(dm, 1).CentralDir.compMethod, KelMethodAes);
}

TEST_F(DirReader, NameBytesFollowTheOemOption) {
  std::vector<TTestItem> items(1);
  items[0].Name = "caf\x82.txt";  // e acute in the OEM page, a low quote in ANSI
  items[0].Data = "x";
  const TBytes bytes = BuildArchive(items).Bytes;
  // The same archive bytes are loaded twice. Only FHost.Oem changes, and it alone decides the code
  // page that turns byte 0x82 into a character.
  FHost.Oem = true;
  EXPECT_EQ(Item(Load(bytes), 0).Name, u"caf\u00e9.txt");
  FHost.Oem = false;
  EXPECT_EQ(Item(Load(bytes), 0).Name, u"caf\u201a.txt");
}

// A Unicode path field (0x7075) that matches the stored bytes names the item,
// whatever the OEM option and flag bit 11 say; a stale one changes nothing.
// Info-ZIP on Unix stores UTF-8 names without bit 11: read as UTF-8 with OEM
// names too, and the fields that name an item keep their precedence.
TEST_F(DirReader, AMatchingUnicodePathFieldOrAUnixHostNamesTheItem) {
  // From the cases below, UnicodePathBlock takes the name bytes the field was made for, then the
  // UTF-8 name it gives. The field counts only when the first argument matches the item's stored
  // bytes.
  const auto path = UnicodePathBlock;
  const std::string cafe = "sub/caf\xC3\xA9.txt";
  const std::string greek = "sub/\xCE\xB1\xCE\xB2\xCE\xB3.txt";
  TBytes unicode;
  AppendU(unicode, 0x5843554E, 4);  // "NUCX"
  AppendU(unicode, 1, 4);
  AppendU(unicode, u'\u03b1', 2);
  // A Unicode name field that names the item with the single character alpha, used in the last
  // case to show it outranks the Unix UTF-8 reading.
  const std::string alpha =
      ExtraBlock(KelUnicodeNameExtraId, std::string(unicode.begin(), unicode.end()));
  // These values go into the item's Version field. Each case picks one of them to choose the host
  // the bytes are read for.
  constexpr uint16_t dosHost = 20, unixHost = 0x031E, osXHost = 0x1314;
  // Each case gives the raw stored name, its flag, its version, extra blocks to append, and the
  // name expected with OEM names and with ANSI names.
  struct TCase {
    const char* what;
    std::string raw;
    uint16_t flag;
    uint16_t version;
    std::string extra;
    UString withOem;
    UString withoutOem;
  };
  const UString right = u"sub/caf\u00e9.txt";
  // Linux reads bytes that are UTF-8 as UTF-8 from every host; Windows gives
  // those of DOS hosts the OEM reading.
#ifdef _WIN32
  const UString dosUtf8 = u"sub/caf\u251c\u00ae.txt";
#else
  // Off Windows, UTF-8 bytes from a DOS host read as UTF-8 either way, so the OEM expectation
  // equals the plain one.
  const UString dosUtf8 = right;
#endif
  const TCase cases[] = {
      {"UTF-8 bytes without bit 11", cafe, 0, dosHost, path(cafe, cafe), right, right},
      {"Greek UTF-8 bytes without bit 11", greek, 0, dosHost, path(greek, greek),
       u"sub/\u03b1\u03b2\u03b3.txt", u"sub/\u03b1\u03b2\u03b3.txt"},
      {"a stale field: the bytes decide", cafe, 0, dosHost, path("sub/cafe.txt", "sub/cafe.txt"),
       dosUtf8, right},
      {"an OEM byte", "caf\x82.txt", 0, dosHost, path("caf\x82.txt", "caf\xC3\xA9.txt"),
       u"caf\u00e9.txt", u"caf\u00e9.txt"},
      {"bit 11 set", "cafe.txt", KelFlagUtf8Name, dosHost, path("cafe.txt", "caf\xC3\xA9.txt"),
       u"caf\u00e9.txt", u"caf\u00e9.txt"},
      {"bit 11 set, a stale field", cafe, KelFlagUtf8Name, dosHost, path("other", "other"), right,
       right},
      {"Unix", cafe, 0, unixHost, "", right, right},
      {"OS X", cafe, 0, osXHost, "", right, right},
      {"MS-DOS", cafe, 0, dosHost, "", dosUtf8, right},
      {"Unix, a matching path field", cafe, 0, unixHost, path(cafe, "sub/other.txt"),
       u"sub/other.txt", u"sub/other.txt"},
      {"Unix, a stale path field", cafe, 0, unixHost, path("x", "sub/other.txt"), right, right},
      {"Unix, a Unicode name field", cafe, 0, unixHost, alpha, u"\u03b1", u"\u03b1"},
  };
  for (const TCase& c : cases) {
    std::vector<TTestItem> items = NumberedItems(2);
    items[0].Name = c.raw;
    items[0].Flag = c.flag;
    items[0].Version = c.version;
    // A 0xCAFE block always comes first. The item therefore has one extra field, or two when the
    // case adds its own, as checked at the end of the loop.
    items[0].CentralExtra = ExtraBlock(0xCAFE, "x") + c.extra;
    const TBytes bytes = BuildArchive(items).Bytes;
    // Every case archive is loaded under both OEM settings, and SCOPED_TRACE names the pair in any
    // failure.
    for (const bool oem : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (oem ? ", OEM names" : ", ANSI names"));
      FHost.Oem = oem;
      const TKelDirManager& dm = Load(bytes);
      const UString& want = oem ? c.withOem : c.withoutOem;
      EXPECT_EQ(Item(dm, 0).Name, want);
      int32_t index = -1;
      // The chosen name must also be the key FileExists finds at index 0, so the lookup list is
      // built from the final name.
      EXPECT_TRUE(dm.CDir.FileExists(want, index));
      EXPECT_EQ(index, 0);
      EXPECT_EQ(Item(dm, 0).ExtraFields.size(), c.extra.empty() ? 1u : 2u);
      // Reading UTF-8 bytes without bit 11 does not set that bit: the stored flag is kept as it
      // was.
      EXPECT_EQ(Item(dm, 0).CentralDir.genPurposeFlag, c.flag);
    }
  }
}

// Stub is the number of bytes put before the archive. OffsetsCountStub says whether the stored
// offsets were written with the stub already in place.
struct TStubCase {
  const char* Label;
  size_t Stub;
  bool OffsetsCountStub;
  int64_t ExpectedStub;
  int64_t ExpectedShift;  // added to every stored offset, folders' too
};

class DirReaderStub : public DirReader, public ::testing::WithParamInterface<TStubCase> {};

TEST_P(DirReaderStub, MeasuresTheStubAndShiftsOffsetsThatDoNotCountIt) {
  const TStubCase& c = GetParam();
  std::vector<TTestItem> items = NumberedItems(3);
  // A folder inserted at index 1 makes four items. Its offset has to move with the files' offsets.
  items.insert(items.begin() + 1, Entry("folder/", "", KelAttrDirectory));
  std::string stub(c.Stub, 'x');
  const TTestArchive a = BuildArchive(items, Opt().WithStub(stub, c.OffsetsCountStub));
  const TKelDirManager& dm = Load(a.Bytes);

  EXPECT_EQ(dm.StubSize, c.ExpectedStub);
  // When offsets do not count the stub, the builder stored Local minus Stub. For "appended", that
  // is Local - 100000 + 100000 = Local. For "written_in_place", it is Local + 0. Every case
  // therefore expects the absolute position.
  const int64_t stored = c.OffsetsCountStub ? 0 : static_cast<int64_t>(c.Stub);
  for (int32_t i = 0; i < 4; ++i) {
    const int64_t expected = a.Local[i] - stored + c.ExpectedShift;
    EXPECT_EQ(Item(dm, i).LocalHeaderOffset(), static_cast<uint64_t>(expected)) << i;
  }
  // CentralDirOffset is an absolute stream position in every case, whatever the stub.
  EXPECT_EQ(dm.CentralDirOffset, a.DirStart);
  // Any stub of one byte or more makes the archive a self-extractor.
  EXPECT_EQ(dm.IsSFXArchive(), c.Stub > 0);
}

// Each case is named by its Label, so gtest output shows which stub layout failed.
INSTANTIATE_TEST_SUITE_P(Stubs, DirReaderStub,
                         ::testing::Values(TStubCase{"none", 0, false, 0, 0},
                                           TStubCase{"appended", 100000, false, 100000, 100000},
                                           TStubCase{"written_in_place", 100000, true, 100000, 0},
                                           // A stub of one byte holds no room for a false match.
                                           TStubCase{"tiny", 1, false, 1, 1}),
                         [](const auto& info) { return std::string(info.param.Label); });

// With no items there is no first local header to measure from, so the stub reaches up to the end
// record. The empty directory also starts there.
TEST_F(DirReader, AnEmptyArchiveBehindAStubHasTheStubUpToItsEndRecord) {
  const TTestArchive a = BuildArchive({}, Opt().WithStub(std::string(5000, 's')));
  const TKelDirManager& dm = Load(a.Bytes);
  EXPECT_EQ(dm.CDir.Count(), 0);
  EXPECT_EQ(dm.StubSize, a.EndPos);
  EXPECT_EQ(dm.CentralDirOffset, a.EndPos);
}

// When item 0 has a data descriptor, the stub is not measured.
TEST_F(DirReader, AFirstItemWithADataDescriptorLeavesTheStubUnmeasured) {
  std::vector<TTestItem> items = NumberedItems(2);
  items[0].Flag = KelFlagDataDescriptor;
  items[0].Descriptor = true;
  const TTestArchive a = BuildArchive(items, Opt().WithStub(std::string(3000, 's')));
  const TKelDirManager& dm = Load(a.Bytes);
  EXPECT_EQ(dm.StubSize, 0);
  // Offsets are left as stored, still 3000 bytes short of the real headers.
  EXPECT_EQ(Item(dm, 0).LocalHeaderOffset(), static_cast<uint64_t>(a.Local[0] - 3000));
}

TEST_F(DirReader, TakesTheCountsAndSizesOfTheZip64Records) {
  const TTestArchive a = BuildArchive(NumberedItems(5), Opt().WithZip64(true));
  const TKelDirManager& dm = Load(a.Bytes);
  EXPECT_TRUE(dm.Zip64());
  EXPECT_EQ(dm.CDir.Count(), 5);
  // The directory size comes from the Zip64 end record.
  EXPECT_EQ(dm.Zip64CentralDirEnd.centralDirSize, static_cast<uint64_t>(a.DirEnd - a.DirStart));
  EXPECT_EQ(dm.Zip64CentralDirEndLocator.offsetStartDirEnd, static_cast<uint64_t>(a.Zip64EndPos));
  // The classic end record holds the 0xFFFF escape, so the count of 5 can only have come from the
  // Zip64 record.
  EXPECT_EQ(dm.CentralDirEnd.entriesCentralDir, 0xFFFF);
  EXPECT_EQ(dm.CentralDirOffset, a.DirStart);
}

// The stub is put in front after the Zip64 records were written. The locator's offset therefore
// points 700 bytes before the real Zip64 end record.
TEST_F(DirReader, AZip64ArchiveGivenAStubAfterwardsHasNoZip64EndRecordWhereTheLocatorSays) {
  const TBytes bytes =
      BuildArchive(NumberedItems(2), Opt().WithStub(std::string(700, 's')).WithZip64()).Bytes;
  // Even when damaged archives are allowed, this error is raised and not answered with a rebuild.
  for (bool corrupted : {false, true}) {
    FHost.Corrupted = corrupted;
    try {
      Load(bytes);
      ADD_FAILURE() << "no error, corrupted " << corrupted;
    } catch (const EKelException& e) {
      EXPECT_EQ(e.NativeError, 40);
      EXPECT_STREQ(e.what(), "Cannot find 64-bit directory end record - Native error: 00040");
    }
  }
}

// With the end record pushed out of reach, the directory is still produced by rebuilding from the
// local headers. A rebuilt directory's offset is the end of the stream.
TEST_F(DirReader, AnEndRecordBeyondTheSearchWindowMeansARebuild) {
  TBytes bytes = BuildArchive(NumberedItems(2)).Bytes;
  bytes.resize(bytes.size() + 70000, 'c');  // more than any comment can say
  FHost.Corrupted = false;
  const TKelDirManager& dm = Load(bytes);
  EXPECT_EQ(NamesOf(dm), (std::vector<std::string>{"file0.txt", "file1.txt"}));
  EXPECT_EQ(dm.CentralDirOffset, static_cast<int64_t>(bytes.size()));
  // After the rebuild, HasCentralDirEnd reports the missing record while Corrupted is false. It
  // answers true once Corrupted is set, as tested further down.
  EXPECT_FALSE(FDm->HasCentralDirEnd());
  FHost.Corrupted = true;
  EXPECT_TRUE(FDm->HasCentralDirEnd());
}

TEST_F(DirReader, TheEndRecordNearestTheEndWinsAndItsDirectoryIsRead) {
  // The comment holds a second directory, for item 0 under another name, with
  // its own valid end record, which fits as well as the first.
  std::vector<TTestItem> items = NumberedItems(1);
  // The inner archive has one item named renamed.txt with the same data as item 0. Its directory
  // and end record are copied from DirStart to its end.
  const TTestArchive inner = BuildArchive({Entry("renamed.txt", items[0].Data)});
  const TBytes innerDir(inner.Bytes.begin() + inner.DirStart, inner.Bytes.end());
  const TTestArchive a =
      BuildArchive(items, Opt().WithComment(std::string(innerDir.begin(), innerDir.end())));
  const TKelDirManager& dm = Load(a.Bytes);
  EXPECT_EQ(NamesOf(dm), std::vector<std::string>{"renamed.txt"});
  // The outer end record's fixed part is 22 bytes. The directory that was read therefore starts
  // exactly where the comment begins, which is the copied inner directory.
  EXPECT_EQ(dm.CentralDirOffset, a.EndPos + 22);
}

// An end record that does not fit the archive around it as well as another
// is passed over: one inside the comment that ends before the comment does,
// or whose Zip64 records are not there; bytes behind the archive (a
// signature appended to a self-extractor) leave the one end record in place.
TEST_F(DirReader, AnEndRecordThatFitsWorseIsPassedOver) {
  // A 22-byte end record: the signature followed by zero counts, sizes and offset, as an empty
  // archive writes it.
  TBytes emptyEnd;
  AppendU(emptyEnd, KelCentralDirEndSig, 4);
  emptyEnd.resize(22, 0);
  TBytes zip64End = emptyEnd;
  // Both entry counts are set to the 0xFFFF escape, so this record is only usable with Zip64
  // records in front of it.
  PutU16(zip64End, eocdf::EntriesOnDisk, 0xFFFF);
  PutU16(zip64End, eocdf::Entries, 0xFFFF);
  // The locator holds the disk number, then the 8-byte offset of the Zip64 end record, then the
  // disk count, after its signature.
  TBytes locator;
  AppendU(locator, KelZip64CentralDirEndLocatorSig, 4);
  AppendU(locator, 0, 4);
  AppendU(locator, 4, 8);  // no Zip64 end record there
  AppendU(locator, 1, 4);
  // Turns record bytes into a string so they can be spliced into a comment or a tail.
  const auto text = [](const TBytes& b) { return std::string(b.begin(), b.end()); };
  struct TCase {
    const char* What;
    std::string Stub, Comment, Tail;
  } cases[] = {
      {"an empty archive's end record in the comment", "", "see " + text(emptyEnd) + " here", ""},
      {"a Zip64 locator and end record in the comment", "",
       "z " + text(locator) + text(zip64End) + ".", ""},
      {"a signature behind a self-extractor", std::string(300, 'S'), "",
       std::string("\x50\x4B\x05\x06", 4) + std::string(500, '\xEE')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestArchive a = BuildArchive(NumberedItems(2), Opt().WithStub(c.Stub).WithComment(c.Comment));
    // The tail is appended after the archive is built, so it lies behind the real end record and
    // its comment.
    Append(a.Bytes, c.Tail);
    // The real end record must win under both Corrupted settings, without a rebuild.
    for (bool corrupted : {false, true}) {
      FHost.Corrupted = corrupted;
      const TKelDirManager& dm = Load(a.Bytes);
      EXPECT_EQ(NamesOf(dm), (std::vector<std::string>{"file0.txt", "file1.txt"}));
      EXPECT_EQ(dm.ArchiveComment, c.Comment);
      EXPECT_EQ(dm.StubSize, static_cast<int64_t>(c.Stub.size()));
      EXPECT_FALSE(dm.Recovery.Rebuilt());
    }
  }
}

TEST_F(DirReader, SignatureBytesInTheCommentThatAreNoRecordAreSkipped) {
  // The end-record signature inside the comment has more than 18 bytes after it. It can be parsed
  // as a record, but fails as one, so the search goes on to the real record.
  const std::string comment = std::string("see PK\x05\x06 here") + std::string(40, '!');
  const TTestArchive a = BuildArchive(NumberedItems(2), Opt().WithComment(comment));
  const TKelDirManager& dm = Load(a.Bytes);
  EXPECT_EQ(dm.CDir.Count(), 2);
  EXPECT_EQ(dm.ArchiveComment, comment);
}

TEST_F(DirReader, AnEmptyNameBeforeTheLastFailsOrIsRebuiltFromTheLocalNames) {
  std::vector<TTestItem> items = NumberedItems(3);
  // Items 0 and 1 lose their central names, while the local headers keep them.
  items[0].CentralName = "";
  items[1].CentralName = "";
  const TBytes bytes = BuildArchive(items).Bytes;
  FHost.Corrupted = false;
  try {
    Load(bytes);
    ADD_FAILURE() << "no error";
  } catch (const EKelException& e) {
    // Without Corrupted the load fails with this native error. With Corrupted the names are taken
    // from the local headers instead.
    EXPECT_EQ(e.NativeError, 59);
  }
  FHost.Corrupted = true;
  EXPECT_EQ(NamesOf(Load(bytes)),
            (std::vector<std::string>{"file0.txt", "file1.txt", "file2.txt"}));
}

TEST_F(DirReader, EachLoadStartsFromAnEmptyDirectory) {
  TKelDirManager& dm = Load(BuildArchive(NumberedItems(4)).Bytes);
  // A second LoadDir on an already loaded manager must not add to the items or to the names list.
  dm.LoadDir();
  EXPECT_EQ(dm.CDir.Count(), 4);
  EXPECT_EQ(dm.CDir.ItemNamesList().Count(), 4);
}

TEST_F(DirReader, ShortReadsGiveTheSameDirectory) {
  const TBytes bytes =
      BuildArchive(NumberedItems(300), Opt().WithStub(std::string(20000, 's'))).Bytes;
  // The names from a whole-buffer load are the reference the short-reading stream must reproduce.
  const std::vector<std::string> expected = NamesOf(Load(bytes));
  TShortReadStream stream(bytes, 7);
  TFakeHost host(&stream);
  const TLoadOutcome out = TryLoad(stream, host);
  EXPECT_TRUE(out.Ok) << out.Message;
  EXPECT_EQ(out.Names, expected);
  EXPECT_EQ(out.StubSize, 20000);
  // Reads above zero shows the load actually went through the short-reading stream.
  EXPECT_GT(stream.Reads, 0);
}

TEST_F(DirReader, AFailedLoadKeepsTheItemsReadWhole) {
  TTestArchive a = BuildArchive(NumberedItems(3));
  // The end record claims 5 entries where the directory holds 3. Both count fields are changed so
  // they stay consistent with each other.
  PutU16(a.Bytes, a.EndPos + eocdf::Entries, 5);
  PutU16(a.Bytes, a.EndPos + eocdf::EntriesOnDisk, 5);
  FHost.Corrupted = false;
  // Corrupted is false, so the short directory raises EReadError and is not rebuilt.
  EXPECT_THROW(Load(a.Bytes), EReadError);
  // The three items read in full before the failure stay in the manager, with a names list of the
  // same size.
  EXPECT_EQ(NamesOf(*FDm), (std::vector<std::string>{"file0.txt", "file1.txt", "file2.txt"}));
  EXPECT_EQ(FDm->CDir.ItemNamesList().Count(), 3);
}

TEST_F(DirReader, AReadFailureOfTheStreamPassesThrough) {
  // A directory longer than the end-record window, failing past that window.
  const TTestArchive a = BuildArchive(NumberedItems(2000));
  // Checks that the directory reaches back past the window searched for the end record. That
  // window alone therefore cannot cover the failing bytes.
  ASSERT_GT(a.EndPos - a.DirStart, TKelDirManager::EndRecordSearchWindow);
  for (bool corrupted : {false, true}) {
    TFailingStream stream(a.DirStart + 60);
    stream.WriteBuffer(a.Bytes.data(), static_cast<int64_t>(a.Bytes.size()));
    FHost.Stream = &stream;
    TKelDirManager dm(&stream, false, &FHost);
    // Failing reads are switched on only after the bytes are written, so only the load meets them.
    stream.FailReads = true;
    FHost.Corrupted = corrupted;  // the rebuild reads the same failing bytes
    EXPECT_THROW(dm.LoadDir(), EReadError) << corrupted;
  }
}

// The system's read error inside the directory is the medium failing, not
// damage: it passes through, even where a rebuild from the local headers
// would read past it.
TEST_F(DirReader, AnIoErrorInTheDirectoryIsNoDamage) {
  // Fails the first read that covers FailAt only, as a sector read again may.
  class TOnceFailing : public TMemoryStream {
   public:
    // FFailAt is the stream position whose first read fails.
    explicit TOnceFailing(int64_t failAt) : FFailAt(failAt) {}
    int64_t Read(void* buffer, int64_t count) override {
      // A read covers FFailAt when it starts at or before it and ends after it. For example,
      // position 100 with count 50 covers 100 to 149.
      if (!FFailed && FPosition <= FFailAt && FFailAt < FPosition + count) {
        // The flag is set before the throw, so a later read of the same range succeeds, as a
        // rebuild's would.
        FFailed = true;
        throw EFileReadError("Cannot read file \"a.zip\". Input/output error");
      }
      return TMemoryStream::Read(buffer, count);
    }

   private:
    int64_t FFailAt;
    bool FFailed = false;
  };
  const TTestArchive a = BuildArchive(NumberedItems(3));
  TOnceFailing stream(a.DirStart + 60);
  stream.WriteBuffer(a.Bytes.data(), static_cast<int64_t>(a.Bytes.size()));
  FHost.Stream = &stream;
  // A rebuild is allowed here, yet the I/O error must still surface and leave Rebuilt false.
  FHost.Corrupted = true;
  TKelDirManager dm(&stream, false, &FHost);
  EXPECT_THROW(dm.LoadDir(), EFileReadError);
  EXPECT_FALSE(dm.Recovery.Rebuilt());
}

TEST_F(DirReader, SearchesAndTestsPutThePositionBack) {
  std::vector<TTestItem> items = NumberedItems(3);
  // Item 1 carries a data descriptor and a 50-byte stub lies in front, so each search below has
  // real records to look at.
  items[1].Flag = KelFlagDataDescriptor;
  items[1].Descriptor = true;
  const TTestArchive a = BuildArchive(items, Opt().WithStub(std::string(50, 's')));
  TKelDirManager& dm = Load(a.Bytes);
  TKelZipCentralDirEnd record;
  TKelZipDataDescriptor descriptor;
  int64_t pos = 0;
  // Each search or test is wrapped with a label, so a failure names the step that left the
  // position moved.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"FindEndRecord", [&] { dm.FindEndRecord(record, pos, KelCentralDirEndSig); }},
      {"IsValidEndRecord", [&] { dm.IsValidEndRecord(a.EndPos); }},
      {"ReadZip64Locator",
       [&] {
         pos = a.EndPos;
         dm.ReadZip64Locator(pos);
       }},
      {"FindSignature",
       [&] {
         pos = 0;
         dm.FindSignature(pos, KelCentralFileHeaderSig);
       }},
      {"MatchesFirstItem", [&] { dm.MatchesFirstItem(a.Local[0]); }},
      {"FindLocalHeader", [&] { dm.FindLocalHeader(1); }},
      {"FindDataDescriptor", [&] { dm.FindDataDescriptor(0, descriptor); }},
      {"HasCentralDirEnd", [&] { dm.HasCentralDirEnd(); }},
      {"DetectStub", [&] { dm.DetectStub(a.EndPos); }},
  };
  for (const auto& [label, step] : steps) {
    // Position 37 is an arbitrary spot that none of the steps would choose, so only a restore
    // brings it back.
    FStream.SetPosition(37);
    step();
    EXPECT_EQ(FStream.Position(), 37) << label;
  }
}

TEST_F(DirReader, HasCentralDirEndAnswersTruthfullyOnlyWithoutCorruptedArchives) {
  // 500 bytes with no end record anywhere.
  TMemoryStream stream = MemoryOf(TBytes(500, 'z'));
  TKelDirManager dm(&stream, false, &FHost);
  FHost.Corrupted = false;
  // Without Corrupted the answer is the truth, false. With Corrupted set it is true even though no
  // record exists.
  EXPECT_FALSE(dm.HasCentralDirEnd());
  FHost.Corrupted = true;
  EXPECT_TRUE(dm.HasCentralDirEnd());
  // The failed search must not leave a partly filled end record behind.
  EXPECT_EQ(dm.CentralDirEnd.signature, 0u);  // the search left nothing behind

  // A real archive with a comment: with Corrupted false the record is found, and the check leaves
  // the loaded comment in place.
  Load(BuildArchive(NumberedItems(1), Opt().WithComment("c")).Bytes);
  FHost.Corrupted = false;
  EXPECT_TRUE(FDm->HasCentralDirEnd());
  EXPECT_EQ(FDm->ArchiveComment, "c");
}

// A signature is found wherever it lies against the window boundaries.
TEST_F(DirReader, SignaturesStraddlingSearchWindowsAreFound) {
  for (int64_t window : {TKelDirManager::StubSearchWindow, TKelDirManager::RecoverySearchWindow}) {
    // The signature starts six bytes before the window boundary and ends two after it. This covers
    // lying wholly before, across and wholly after the boundary.
    for (int64_t at = window - 6; at <= window + 2; ++at) {
      // Zero bytes fill twice the window plus 100, so every placement has room for a full header
      // behind it.
      TBytes bytes(static_cast<size_t>(2 * window + 100), 0);
      PutU32(bytes, static_cast<size_t>(at), KelLocalFileHeaderSig);
      FStream = MemoryOf(bytes);
      TKelDirManager dm(&FStream, false, &FHost);
      int64_t pos = 0;
      EXPECT_TRUE(dm.FindSignature(pos, KelLocalFileHeaderSig)) << at;
      EXPECT_EQ(pos, at);
      EXPECT_EQ(dm.FindLocalHeader(0), at) << at;
      // Searching from one byte past the only signature finds nothing and gives -1.
      EXPECT_EQ(dm.FindLocalHeader(at + 1), -1) << at;
    }
  }
}

TEST_F(DirReader, ALocalHeaderSignatureWithoutRoomForTheHeaderIsNone) {
  TBytes bytes(100, 0);
  // A local header's fixed part is 30 bytes. At 71 only 29 bytes remain, so the signature is not
  // taken.
  PutU32(bytes, 71, KelLocalFileHeaderSig);  // 29 bytes from its start to the end
  FStream = MemoryOf(bytes);
  TKelDirManager dm(&FStream, false, &FHost);
  EXPECT_EQ(dm.FindLocalHeader(0), -1);
  // At 70 exactly 30 bytes remain, enough for the fixed part. dm holds &FStream, so it sees the
  // reassigned bytes.
  PutU32(bytes, 70, KelLocalFileHeaderSig);
  FStream = MemoryOf(bytes);
  EXPECT_EQ(dm.FindLocalHeader(0), 70);
}

struct TFirstItemCase {
  const char* Label;
  bool Sfx;
  bool Encrypted;
};

TEST_F(DirReader, SfxAndEncryptedLookAtItemZeroOnly) {
  for (const TFirstItemCase& c :
       {TFirstItemCase{"plain", false, false}, TFirstItemCase{"encrypted", false, true},
        TFirstItemCase{"stub", true, false}}) {
    std::vector<TTestItem> items = NumberedItems(2);
    // The encrypted flag sits on exactly one of the two items, never both. The answer then shows
    // which item is consulted.
    items[0].Flag = c.Encrypted ? KelFlagEncrypted : 0;
    items[1].Flag = c.Encrypted ? 0 : KelFlagEncrypted;
    const TKelDirManager& dm =
        Load(BuildArchive(items, Opt().WithStub(c.Sfx ? "MZ stub" : "")).Bytes);
    EXPECT_EQ(dm.IsSFXArchive(), c.Sfx) << c.Label;
    EXPECT_EQ(dm.IsEncrypted(), c.Encrypted) << c.Label;
  }
  // A manager with no items answers false to both questions.
  TMemoryStream empty;
  TKelDirManager dm(&empty, false, &FHost);
  EXPECT_FALSE(dm.IsSFXArchive());
  EXPECT_FALSE(dm.IsEncrypted());
}

TEST_F(DirReader, AStubShiftReaching4GiBMovesOffsetsToTheZip64Form) {
  TKelDirManager& dm = Load(BuildArchive(NumberedItems(3)).Bytes);
  // SetCount(4) adds a fourth item, which is then named and marked as a folder.
  dm.CDir.SetCount(4);
  dm.CDir.SetItemName(3, u"dir/");
  dm.CDir.GetItemPtr(3).CentralDir.externalAttr = KelAttrDirectory;
  // Adding the 10-byte stub gives 0xFFFFFFFF. That is the 32-bit escape value itself, so the
  // offset moves into the Zip64 field and the item is marked huge.
  dm.CDir.GetItemPtr(1).CentralDir.relOffsetLH = 0xFFFFFFF5;
  dm.CDir.GetItemPtr(2).CentralDir.relOffsetLH = KelZip64Escape32;
  // This item is already in Zip64 form, and its offset becomes 0x500000000 + 10 = 0x50000000A.
  dm.CDir.GetItemPtr(2).EditZip64ExtInfo().relOffsetLH = 0x500000000;
  dm.StubSize = 10;
  dm.ApplyStubOffset();
  // Item 0 stood at offset 0 and now stands at the stub's end.
  EXPECT_EQ(Item(dm, 0).CentralDir.relOffsetLH, 10u);
  EXPECT_EQ(Item(dm, 1).CentralDir.relOffsetLH, KelZip64Escape32);
  EXPECT_EQ(Item(dm, 1).Zip64ExtInfo().relOffsetLH, 0xFFFFFFFFu);
  EXPECT_TRUE(Item(dm, 1).bHugeFile);
  EXPECT_EQ(Item(dm, 2).Zip64ExtInfo().relOffsetLH, 0x50000000Au);
  EXPECT_EQ(Item(dm, 3).CentralDir.relOffsetLH, 10u);  // folders have local headers too
}

TEST_F(DirReader, OffsetsIncludeTheStubWhenTheFirstItemWithDataStartsBehindIt) {
  TKelDirManager& dm = Load(BuildArchive(NumberedItems(2)).Bytes);
  // Item 0 now has no data, so item 1 with offset 500 decides.
  dm.CDir.GetItemPtr(0).CentralDir.compSize = 0;  // skipped: no data
  dm.CDir.GetItemPtr(1).CentralDir.relOffsetLH = 500;
  // A stub of 499 or 500 still lets offset 500 lie at or behind it, so the offsets count the stub.
  // At 501 the offset would fall inside the stub, so they cannot.
  for (auto [stub, expected] : {std::pair{499, true}, {500, true}, {501, false}}) {
    dm.StubSize = stub;
    EXPECT_EQ(dm.OffsetsIncludeStub(), expected) << stub;
  }
  dm.CDir.GetItemPtr(1).CentralDir.compSize = 0;
  // With no item holding data, the answer is true.
  EXPECT_TRUE(dm.OffsetsIncludeStub());
}

// Item 0, by which the stub is measured, can be a folder without data; the
// first item with data tells whether the offsets count the stub: by where its
// own local header stands.
TEST_F(DirReader, TheFirstItemWithDataTellsWhetherTheOffsetsCountTheStub) {
  const std::vector<TTestItem> items = {Entry("d/", "", KelAttrDirectory), Entry("d/f", "data")};
  const std::string stub = "MZ";
  // Put in front afterwards: every offset moves, the folder's too.
  const TTestArchive prefixed = BuildArchive(items, Opt().WithStub(stub));
  // Here the stored offsets leave out the 2-byte stub. The folder and the file are both shifted to
  // their absolute positions.
  TKelDirManager& dm = Load(prefixed.Bytes);
  EXPECT_EQ(dm.StubSize, 2);
  EXPECT_EQ(Item(dm, 0).LocalHeaderOffset(), uint64_t(prefixed.Local[0]));
  EXPECT_EQ(Item(dm, 1).LocalHeaderOffset(), uint64_t(prefixed.Local[1]));

  // Written with the stub in place, but the folder's offset left as if there
  // were none (as a writer that shifted files only leaves it): nothing moves.
  TTestArchive counted = BuildArchive(items, Opt().WithStub(stub, true));
  // Zeroes the folder's offset field in its central header. The file's offset already counts the
  // stub, so no shift is applied.
  PutU32(counted.Bytes, counted.Central[0] + cdf::Offset, 0);
  TKelDirManager& again = Load(counted.Bytes);
  EXPECT_EQ(Item(again, 0).LocalHeaderOffset(), 0u);
  EXPECT_EQ(Item(again, 1).LocalHeaderOffset(), uint64_t(counted.Local[1]));
}

TEST_F(DirReader, MergingShiftsTheTaggedItemsOfTheOtherDirectory) {
  TKelDirManager& dm = Load(BuildArchive(NumberedItems(2, "own")).Bytes);
  // Own items' tags are cleared by the merge as well, as the loop at the end checks.
  dm.CDir.GetItemPtr(0).Tagged = true;
  TMemoryStream otherStream = MemoryOf(BuildArchive(NumberedItems(3, "other")).Bytes);
  TKelDirManager other(&otherStream, false, &FHost);
  other.LoadDir();
  other.CDir.GetItemPtr(0).Tagged = true;
  other.CDir.GetItemPtr(2).Tagged = true;
  // 0xFFFFFFF0 + 0x100 = 0x1000000F0, past 32 bits, so the merged copy must take the Zip64 form.
  other.CDir.GetItemPtr(2).CentralDir.relOffsetLH = 0xFFFFFFF0;
  const uint64_t before1 = other.CDir.GetItemPtr(1).LocalHeaderOffset();

  // The manager's CentralDirOffset is the amount added to the other directory's tagged offsets.
  // Item 0 of the other archive, at 0, lands at 0x100.
  dm.CentralDirOffset = 0x100;
  dm.MergeWith(other);
  EXPECT_EQ(NamesOf(dm), (std::vector<std::string>{"own0.txt", "own1.txt", "other0.txt",
                                                   "other1.txt", "other2.txt"}));
  EXPECT_EQ(Item(dm, 0).LocalHeaderOffset(), 0u);  // own items stay where they are
  EXPECT_EQ(Item(dm, 2).LocalHeaderOffset(), 0x100u);
  EXPECT_EQ(Item(dm, 3).LocalHeaderOffset(), before1);  // untagged: not moved
  EXPECT_EQ(Item(dm, 4).CentralDir.relOffsetLH, KelZip64Escape32);
  EXPECT_EQ(Item(dm, 4).Zip64ExtInfo().relOffsetLH, 0x1000000F0u);
  for (int32_t i = 0; i < dm.CDir.Count(); ++i)
    EXPECT_FALSE(Item(dm, i).Tagged) << i;
  int32_t index = -1;
  // Merged items are entered in the names list at their new indexes.
  EXPECT_TRUE(dm.CDir.FileExists(u"other2.txt", index));
  EXPECT_EQ(index, 4);
}

TEST(DirManagerCreate, ANewArchiveStartsAtTheFirstVolumeWithTheStubCopiedIn) {
  TempDir dir;
  const std::string stubBytes(12345, 'S');
  { std::ofstream(dir.NativePath("stub.bin"), std::ios::binary) << stubBytes; }
  TMemoryStream stream = MemoryOf(TBytes(99, 'o'));
  TFakeHost host(&stream);
  host.Stub = dir.Path(u"stub.bin");
  // Passing true creates a new archive. The stream's 99 earlier bytes are replaced by the copied
  // stub.
  TKelDirManager dm(&stream, true, &host);
  EXPECT_TRUE(dm.IsNewArchive());
  // A stream that is the host's own stream is not custom. Another stream is, as checked below.
  EXPECT_FALSE(dm.IsCustomStream());
  EXPECT_TRUE(host.Volume.FirstVolume());
  EXPECT_EQ(dm.StubSize, 12345);
  const TBytes held = BytesOf(stream);
  EXPECT_EQ(std::string(held.begin(), held.end()), stubBytes);

  TMemoryStream other;
  EXPECT_TRUE(TKelDirManager(&other, false, &host).IsCustomStream());
}

TEST(DirManagerCreate, AStubLargerThanTheFirstVolumeIsRefused) {
  TempDir dir;
  { std::ofstream(dir.NativePath("stub.bin"), std::ios::binary) << std::string(70000, 'S'); }
  TMemoryStream stream = MemoryOf(TBytes(10, 'o'));
  TFakeHost host(&stream);
  host.Stub = dir.Path(u"stub.bin");
  // Splitting with a custom volume size of 65536, smaller than the 70000-byte stub.
  host.Mode = smSplitting;
  host.Options.SetVolumeSize(vsCustom);
  host.Options.SetCustomVolumeSize(65536);
  try {
    TKelDirManager dm(&stream, true, &host);
    ADD_FAILURE() << "no error";
  } catch (const EKelException& e) {
    EXPECT_EQ(e.NativeError, 47);
    EXPECT_STREQ(e.what(),
                 "Archiver: Cannot place SFX stub on volume. Volume size limit is too small - "
                 "Native error: 00047");
  }
  // The refusal comes before anything is written, so the stream keeps its 10 bytes.
  EXPECT_EQ(stream.Size(), 10);  // untouched

  // Raising the first volume's limit to 80000 is enough, even though the custom volume size is
  // still 65536.
  host.Options.SetFirstVolumeSize(80000);  // only the first volume's limit counts
  EXPECT_EQ(TKelDirManager(&stream, true, &host).StubSize, 70000);
  host.Stub = dir.Path(u"missing.bin");
  // A stub file that does not exist fails with EFOpenError when it is opened.
  EXPECT_THROW(TKelDirManager(&stream, true, &host), EFOpenError);
}

}  // namespace
}  // namespace kelvane::test
