// Extraction into a caller's stream, a buffer and a string: which item a name
// finds, what comes back, the progress reports and the errors.
#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "names/NameText.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using namespace test;

// Builds a small zip in memory before each test, writes it into FArchive and opens it with the
// probe archiver; each test then extracts items by name or mask into a caller's stream, a raw
// buffer or a string. The fixture's entries cover a root file, a folder with two files, a
// 300000-byte noise item, an ANSI-coded text and one item whose CRC is set to 1 so that its check
// fails. Tests that close the archive or set UpdateCount leave the fixture in that state only
// until the next SetUp.
class StreamOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FArchive.Write(FZip.Archive.data(), int64_t(FZip.Archive.size()));
    a.OpenArchive(FArchive, false);
  }

  // Declared before FZip because members start in declaration order and FZip's long.bin entry
  // copies FLong.
  const std::string FLong = NoiseText(300000);
  const TBuiltZip FZip = BuildZip({
      TTestEntry("readme.txt", "read me\n"),
      TTestEntry("docs/", "", 0),
      TTestEntry("docs/guide.txt", "the guide\n"),
      TTestEntry("docs/notes.txt", "notes\n"),
      TTestEntry("long.bin", FLong, 0),
      TTestEntry("cafe.txt", "caf\xE9\n", 0),  // ANSI bytes: e acute
      TTestEntry("broken.txt", "a broken item\n").WithCrc(1),
  });
  TMemoryStream FArchive;  // outlives the archiver
  TDecodeProbe a{nullptr};
};

TEST_F(StreamOpsTest, ANameFindsItsItemAndAMaskTheFirstMatchingOne) {
  struct Case {
    UString Name;
    std::string Expected;
  };
  const Case cases[] = {
      {u"readme.txt", "read me\n"},
      // ASCII case matters only where names do.
      {NamesIgnoreCase ? u"README.TXT" : u"readme.txt", "read me\n"},
      {u"docs/guide.txt", "the guide\n"},
      {u"*.txt", "read me\n"},         // the first match in the root
      {u"docs/*.txt", "the guide\n"},  // the first match in docs
      {u"docs/n*", "notes\n"},         // mask in a folder
      {u"long.bin", FLong},
  };
  // With Recurse on, a root mask such as *.txt still finds readme.txt, the first entry that
  // matches, not one in docs.
  for (bool recurse : {false, true}) {
    a.Options().SetRecurse(recurse);
    for (const Case& c : cases) {
      SCOPED_TRACE(ToUtf8(c.Name));
      TMemoryStream out;
      a.ExtractToStream(c.Name, out);
      EXPECT_EQ(AsText(out), c.Expected);
    }
    // Recurse is put back however the operation ended.
    EXPECT_EQ(a.Options().Recurse(), recurse);
    TNullStream sink;
    EXPECT_THROW(a.ExtractToStream(u"missing.txt", sink), EKelException);
    EXPECT_EQ(a.Options().Recurse(), recurse);
  }
}

TEST_F(StreamOpsTest, ExtractToStreamWritesAtTheStreamsPosition) {
  // The stream's own position, 5 after this write, is where extraction starts; it is not rewound
  // to 0.
  TMemoryStream out;
  out.Write("head:", 5);
  a.ExtractToStream(u"docs/notes.txt", out);
  EXPECT_EQ(AsText(out), "head:notes\n");
}

TEST_F(StreamOpsTest, ErrorsOfTheStreamOperations) {
  char buffer[16] = {};
  UString text;
  TNullStream sink;
  struct Case {
    const char* What;
    std::function<void()> Call;
    int Native;
  };
  // Native 15 means no item matches and 8 means the CRC check failed; even a buffer request of 0
  // bytes reads and verifies the broken item.
  const Case cases[] = {
      {"stream, unknown name", [&] { a.ExtractToStream(u"nothing", sink); }, 15},
      {"buffer, unknown name", [&] { a.ExtractToBuffer(u"no*ne", buffer, 4, 0); }, 15},
      {"string, unknown name", [&] { a.ExtractToString(u"nothing", text); }, 15},
      {"stream, broken item", [&] { a.ExtractToStream(u"broken.txt", sink); }, 8},
      {"buffer, broken item verified", [&] { a.ExtractToBuffer(u"broken.txt", buffer, 0, 0); }, 8},
      {"string, broken item", [&] { a.ExtractToString(u"broken.txt", text); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(NativeErrorOf(c.Call), c.Native);
  }
  try {
    a.ExtractToStream(u"nothing.txt", sink);
    FAIL();
  } catch (const EKelException& e) {
    EXPECT_NE(e.Message().find(u"File \"nothing.txt\" not found"), UString::npos);
  }

  // An open update: nothing is extracted.
  a.UpdateCount() = 1;
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToStream(u"readme.txt", sink); }), 26);
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToBuffer(u"readme.txt", buffer, 2, 0); }), 26);
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToString(u"readme.txt", text); }), 26);
  // Put back so that the closed-archive cases below are the ones raising, with native 13.
  a.UpdateCount() = 0;

  a.CloseArchive();
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToStream(u"readme.txt", sink); }), 13);
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToBuffer(u"readme.txt", buffer, 2, 0); }), 13);
  EXPECT_EQ(NativeErrorOf([&] { a.ExtractToString(u"readme.txt", text); }), 13);
}

TEST_F(StreamOpsTest, ExtractToStreamReportsItsProgress) {
  std::vector<std::string> events;
  a.SetOnOverallProgress(
      [&](TKelBaseArchiver*, double p, TKelProcessOperation op, TKelProgressPhase phase, bool&) {
        EXPECT_EQ(op, poExtract);
        // Process-phase overall reports are skipped, so only the start and end of the operation
        // remain: overall 0 first and overall 100 last.
        if (phase != ppProcess) events.push_back("overall " + std::to_string(int(p)));
      });
  a.SetOnFileProgress([&](TKelBaseArchiver*, const UString& name, double p, TKelProcessOperation op,
                          TKelProgressPhase phase, bool&) {
    EXPECT_EQ(op, poExtract);
    EXPECT_EQ(name, u"long.bin");
    // File reports keep every phase; the end phase is tagged so it can be told apart from the last
    // process report at 100.
    events.push_back("file " + std::to_string(int(p)) + (phase == ppEnd ? " end" : ""));
  });
  TMemoryStream out;
  a.ExtractToStream(u"long.bin", out);
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front(), "overall 0");
  EXPECT_EQ(events[events.size() - 2], "file 100 end");
  EXPECT_EQ(events.back(), "overall 100");
  // The decoder's reports in between grow to the whole item.
  EXPECT_EQ(events[events.size() - 3], "file 100");
}

// A cancel left from an earlier operation must not cut an extraction short.
TEST_F(StreamOpsTest, AnEarlierCancelDoesNotStopTheNextExtraction) {
  // Empty handlers still take the progress path, where a stale cancel flag would be read.
  a.SetOnFileProgress([](TKelBaseArchiver*, const UString&, double, TKelProcessOperation,
                         TKelProgressPhase, bool&) {});
  a.SetOnOverallProgress(
      [](TKelBaseArchiver*, double, TKelProcessOperation, TKelProgressPhase, bool&) {});
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] {
             TMemoryStream out;
             a.ExtractToStream(u"long.bin", out);
             EXPECT_EQ(AsText(out), FLong);
           },
           [&] {
             std::string buffer(FLong.size(), '\0');
             a.ExtractToBuffer(u"long.bin", buffer.data(), int32_t(buffer.size()), 0);
             EXPECT_EQ(buffer, FLong);
           },
           [&] {
             UString text;
             a.ExtractToString(u"long.bin", text);
             EXPECT_EQ(text.size(), FLong.size());
           }}) {
    // Set before each call, so each extraction must clear it itself to deliver the whole item.
    a.ProgressCancel() = true;
    call();
  }
}

TEST_F(StreamOpsTest, ExtractToBufferCopiesTheRangeAsked) {
  struct Case {
    int64_t Start;
    int32_t Count;
  };
  // Ranges include the first byte, the whole item, a start at 65535 and one ending exactly at byte
  // 300000.
  const Case cases[] = {{0, 1}, {0, 300000}, {1, 10}, {65535, 2}, {299990, 10}, {123456, 70000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Start) + "+" + std::to_string(c.Count));
    // One spare byte filled with '#' catches any write beyond Count.
    std::string buffer(size_t(c.Count) + 1, '#');
    a.ExtractToBuffer(u"long.bin", buffer.data(), c.Count, c.Start);
    EXPECT_EQ(buffer.substr(0, size_t(c.Count)), FLong.substr(size_t(c.Start), size_t(c.Count)));
    EXPECT_EQ(buffer.back(), '#');  // nothing beyond Count
  }
  std::string buffer(FLong.size() + 100, '#');
  // A range past the item's end raises EReadError: 300001 bytes from 0, or 10 bytes from 299995
  // ending at 300005; negative counts and starts raise it as well.
  EXPECT_THROW(a.ExtractToBuffer(u"long.bin", buffer.data(), int32_t(FLong.size()) + 1, 0),
               EReadError);
  EXPECT_THROW(a.ExtractToBuffer(u"long.bin", buffer.data(), 10, int64_t(FLong.size()) - 5),
               EReadError);
  EXPECT_THROW(a.ExtractToBuffer(u"long.bin", buffer.data(), -1, 0), EReadError);
  EXPECT_THROW(a.ExtractToBuffer(u"long.bin", buffer.data(), 1, -1), EReadError);
}

TEST_F(StreamOpsTest, ExtractToStringReadsTheBytesAsAnsiText) {
  UString text;
  a.ExtractToString(u"docs/guide.txt", text);
  EXPECT_EQ(text, u"the guide\n");
  // The byte 0xE9 is read as ANSI text and becomes U+00E9.
  a.ExtractToString(u"cafe.txt", text);
  EXPECT_EQ(text, u"caf\u00e9\n");
  // A folder entry has no data, so the string comes back empty.
  a.ExtractToString(u"docs/", text);
  EXPECT_EQ(text, u"");
}

}  // namespace
}  // namespace kelvane
