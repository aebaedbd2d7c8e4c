/*
 * Tests searching an opened zip: FindFirst/FindNext with a mask, a search attribute and an
 * exclusion mask, the no-argument form driven by FileMasks, ExclusionMasks and Options, tagging,
 * FileCount, and the fields filled into a found TKelArchiveItem. The fixture writes a nine-entry
 * zip into a temporary folder and opens it read-only before each test. The table-driven tests
 * reuse one archive object, so every option or mask list a case reads is set again for each case.
 * TSearchProbe reads tag flags straight from the directory so that tagging can be checked against
 * searching.
 */
#include <gtest/gtest.h>

#include "ArchiveFiles.h"
#include "container/KelDirManager.h"
#include "engine/Kelvane.h"
#include "names/NameText.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using test::Found;
using test::MakeZip;
using test::TPyItem;
using Names = std::vector<std::string>;
// An item in a folder named with other case: the same folder only where names
// ignore case (Windows); on Linux it is a folder of its own.
const std::string kDocsC = NamesIgnoreCase ? "DOCS/c.txt" : "docs/c.txt";

// Makes the protected TagItems callable and adds Tagged, which walks DMHandle->CDir by index and
// returns the stored names whose Tagged flag is set, in storage order and with '/' separators.
class TSearchProbe : public TKelvane {
 public:
  using TKelBaseArchiver::TagItems;
  using TKelvane::TKelvane;
  std::vector<std::string> Tagged() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < DMHandle->CDir.Count(); ++i)
      if (DMHandle->CDir.GetItemPtr(i).Tagged)
        names.push_back(ToUtf8(DMHandle->CDir.GetItemPtr(i).Name));
    return names;
  }
};

// The items every search case below runs against, all passed by 0x28BF.
class SearchTest : public ::testing::Test {
 protected:
  // Nine entries in this order; only "bin/" is given attribute 0x10, and kDocsC lands either in
  // docs or in a folder of its own depending on how names compare.
  void SetUp() override {
    MakeZip(dir.NativePath("s.zip"), {{"a.txt"},
                                      {"ab.txt"},
                                      {"abc.txt"},
                                      {"README"},
                                      {"bin/", 0x10},
                                      {"docs/b.txt"},
                                      {kDocsC},
                                      {"docs/sub/d.txt"},
                                      {"x.bak"}});
    a.SetFileName(dir.Path(u"s.zip"));
    a.OpenArchive(fmOpenRead | fmShareDenyNone);
  }

  // Declared before the archive, so the archive is destroyed first and has closed its file before
  // the temporary folder is removed.
  test::TempDir dir;
  // Built with no owner and no file; SetUp supplies the file name and opens it.
  TSearchProbe a{nullptr};
};

TEST_F(SearchTest, ArgumentForm) {
  // Masks are built with the native delimiter, while expected lists use '/' and go through
  // test::OnDisk before being compared.
  const UString d(1, PathDelim);
  // Among the cases: "*." matches only names without a dot (README, bin), "a?.txt" needs exactly
  // one character after "a" (ab.txt, not a.txt or abc.txt), and an empty mask finds nothing.
  struct {
    UString Mask;
    int32_t Attr;
    UString Exclusion;
    bool Recurse;
    Names Expected;
  } cases[] = {
      {u"*.*",
       0x28BF,
       u"",
       true,
       {"a.txt", "ab.txt", "abc.txt", "README", "bin", "docs/b.txt", kDocsC, "docs/sub/d.txt",
        "x.bak"}},
      {u"*.txt",
       0x28BF,
       u"",
       true,
       {"a.txt", "ab.txt", "abc.txt", "docs/b.txt", kDocsC, "docs/sub/d.txt"}},
      {u"*.txt", 0x28BF, u"", false, {"a.txt", "ab.txt", "abc.txt"}},
      {u"docs" + d + u"*.txt", 0x28BF, u"", false, {"docs/b.txt", kDocsC}},
      {u"docs" + d + u"sub" + d + u"*", 0x28BF, u"", false, {"docs/sub/d.txt"}},
      // Through the last name component.
      {u"b.txt", 0x28BF, u"", true, {"docs/b.txt"}},
      // Looked up by name: neither the attributes nor the exclusion apply.
      {u"docs" + d + u"b.txt", 0, u"*.txt", false, {"docs/b.txt"}},
      {u"DOCS" + d + u"B.TXT", 0x28BF, u"", false, NamesIgnoreCase ? Names{"docs/b.txt"} : Names{}},
      {u"nothere.txt", 0x28BF, u"", false, {}},
      {u"*.", 0x28BF, u"", true, {"README", "bin"}},
      {u"a?.txt", 0x28BF, u"", true, {"ab.txt"}},
      {u"*.TXT", 0x28BF, u"", false,
       NamesIgnoreCase ? Names{"a.txt", "ab.txt", "abc.txt"} : Names{}},
      {u"*.*",
       0x28BF,
       u"*.bak",
       true,
       {"a.txt", "ab.txt", "abc.txt", "README", "bin", "docs/b.txt", kDocsC, "docs/sub/d.txt"}},
      // The exclusion is matched against the whole stored name.
      {u"*.txt", 0x28BF, u"docs/*", true, {"a.txt", "ab.txt", "abc.txt"}},
      {u"*" + d + u"sub" + d + u"*", 0x28BF, u"", true, {"docs/sub/d.txt"}},
      {u"", 0x28BF, u"", true, {}},
  };
  // Recurse is an option that stays on the archive object, so it is set for every case rather than
  // only when it changes.
  for (const auto& c : cases) {
    a.Options().SetRecurse(c.Recurse);
    EXPECT_EQ(Found(a, c.Mask, c.Attr, c.Exclusion), test::OnDisk(c.Expected))
        << ToUtf8(c.Mask) << " recurse " << c.Recurse;
  }
}

TEST_F(SearchTest, PropertyForm) {
  const UString d(1, PathDelim);
  struct {
    std::vector<UString> Masks, Exclusions;
    bool Recurse;
    Names Expected;
  } cases[] = {
      {{u"*.txt"},
       {},
       true,
       {"a.txt", "ab.txt", "abc.txt", "docs/b.txt", kDocsC, "docs/sub/d.txt"}},
      {{u"*.txt", u"*.bak"}, {u"docs" + d + u"*"}, true, {"a.txt", "ab.txt", "abc.txt", "x.bak"}},
      {{u"README", u"*" + d + u"c.txt"}, {}, true, {"README", kDocsC}},
      {{}, {}, true, {}},
      {{u"*.*"}, {u"*.*"}, true, {}},
      // Without recursion each line looks into its own folder only.
      {{u"*.*"}, {}, false, {"a.txt", "ab.txt", "abc.txt", "README", "bin", "x.bak"}},
      {{u"docs" + d + u"*"}, {}, false, {"docs/b.txt", kDocsC}},
      {{u"*.bak", u"docs" + d + u"sub" + d + u"*"}, {}, false, {"docs/sub/d.txt", "x.bak"}},
  };
  for (const auto& c : cases) {
    // Both lists keep their lines between cases, so each case clears them before adding its own.
    a.FileMasks().Clear();
    a.ExclusionMasks().Clear();
    for (const UString& m : c.Masks)
      a.FileMasks().Add(m);
    for (const UString& m : c.Exclusions)
      a.ExclusionMasks().Add(m);
    a.Options().SetRecurse(c.Recurse);
    EXPECT_EQ(Found(a), test::OnDisk(c.Expected)) << "case with " << c.Masks.size() << " masks";
  }
}

TEST_F(SearchTest, TagItemsTagsExactlyWhatIsFound) {
  // Of the six .txt entries, "*c.txt" excludes abc.txt and kDocsC, leaving the four names below in
  // storage order.
  a.TagItems(u"*.txt", 0x28BF, u"*c.txt");
  EXPECT_EQ(a.Tagged(), (Names{"a.txt", "ab.txt", "docs/b.txt", "docs/sub/d.txt"}));
  // FileMasks is empty in a fresh fixture, so "*.bak" is its only line and the no-argument
  // TagItems tags just x.bak.
  a.FileMasks().Add(u"*.bak");
  a.TagItems();  // earlier tags are cleared first
  EXPECT_EQ(a.Tagged(), (Names{"x.bak"}));
}

TEST_F(SearchTest, NothingFoundLeavesTheResultAlone) {
  TKelArchiveItem f;
  // A mask without wildcards is a lookup by name and yields one item.
  ASSERT_TRUE(a.FindFirst(u"x.bak", f, 0x28BF, u""));
  EXPECT_FALSE(a.FindNext(f));  // the name lookup finds nothing after it
  EXPECT_EQ(f.FileName, u"x.bak");
  // A failed search must not overwrite f; it still holds the x.bak result.
  EXPECT_FALSE(a.FindFirst(u"*.none", f, 0x28BF, u""));
  EXPECT_EQ(f.FileName, u"x.bak");
}

TEST_F(SearchTest, AMaskLongerThanTheSearchHoldsIsRefused) {
  TKelArchiveItem f;
  // 259 characters are accepted and 260 throw, which puts the limit exactly between them.
  const UString longest(259, u'*');
  EXPECT_TRUE(a.FindFirst(longest, f, 0x28BF, u""));
  try {
    a.FindFirst(longest + u"*", f, 0x28BF, u"");
    FAIL() << "no error";
  } catch (const EKelException& e) {
    EXPECT_EQ(e.NativeError, 61);
  }
}

TEST(Search, AttributeFilter) {
  test::TempDir dir;
  // Entries with attributes 0x20 and 0x21 pass every case below, even search attribute 0x00; the
  // other entries pass only when the search attribute lets their bits through.
  MakeZip(dir.NativePath("attr.zip"), {{"plain.txt", 0x20},
                                       {"hidden.txt", 0x22},
                                       {"system.txt", 0x24},
                                       {"label", 0x08},
                                       {"dir/", 0x10},
                                       {"hiddendir/", 0x12},
                                       {"readonly.txt", 0x21}});
  TKelvane a(nullptr);
  a.SetFileName(dir.Path(u"attr.zip"));
  a.OpenArchive();
  struct {
    int32_t Attr;
    Names Expected;
  } cases[] = {
      {0x28BF,
       {"plain.txt", "hidden.txt", "system.txt", "label", "dir", "hiddendir", "readonly.txt"}},
      {0x10, {"plain.txt", "dir", "readonly.txt"}},
      {0x00, {"plain.txt", "readonly.txt"}},
      {0x02, {"plain.txt", "hidden.txt", "readonly.txt"}},
      {0x12, {"plain.txt", "hidden.txt", "dir", "hiddendir", "readonly.txt"}},
      {0x0C, {"plain.txt", "system.txt", "label", "readonly.txt"}},
  };
  // No entry has a folder part, so Found's names are compared directly without test::OnDisk.
  for (const auto& c : cases)
    EXPECT_EQ(Found(a, u"*.*", c.Attr, u""), c.Expected) << std::hex << c.Attr;
  a.FileMasks().Add(u"*.*");
  // The attribute set on Options drives the no-argument search and gives the same result as the
  // 0x02 case above.
  a.Options().SetSearchAttr(0x02);
  EXPECT_EQ(Found(a), (Names{"plain.txt", "hidden.txt", "readonly.txt"}));
  // A folder with its hidden bit does not pass the folder mask: it counts as a file.
  EXPECT_EQ(a.FileCount(), 6);
}

TEST(Search, FileCountLeavesFoldersOut) {
  test::TempDir dir;
  // Five entries, two of them folders, so three files in two levels.
  MakeZip(dir.NativePath("c.zip"),
          {{"one.txt"}, {"f/", 0x10}, {"f/two.txt"}, {"f/g/", 0x10}, {"f/g/three.txt"}});
  TKelvane a(nullptr);
  a.SetFileName(dir.Path(u"c.zip"));
  a.OpenArchive();
  a.Options().SetRecurse(false);
  // Both nested files are counted although Recurse is off, so the count does not follow the
  // recurse option.
  EXPECT_EQ(a.FileCount(), 3);
  EXPECT_FALSE(a.Options().Recurse());  // put back
}

TEST(Search, ResultFields) {
  test::TempDir dir;
  std::string text;
  // Repeated lines give text that deflate shrinks well below its size.
  for (int i = 0; i < 200; ++i)
    text += "a line of text that compresses well\n";
  std::string noise;
  uint32_t x = 7;
  // Takes the top byte of a linear congruential sequence seeded with 7, giving bytes that do not
  // compress, so the stored size exceeds the original.
  for (int i = 0; i < 5000; ++i) {
    x = x * 1664525u + 1013904223u;
    noise += static_cast<char>(x >> 24);
  }
  MakeZip(dir.NativePath("f.zip"), {{"docs/sub/text.txt", 0x21, text, false, "note"},
                                    {"empty.txt", 0x20, "", false},
                                    {"noise.bin", 0x20, noise, false},
                                    {"folder/", 0x10}});
  TKelvane a(nullptr);
  a.SetFileName(dir.Path(u"f.zip"));
  a.OpenArchive();

  TKelArchiveItem f;
  // A bare name finds the item in docs/sub; FileName is only the last component, and StoredPath
  // holds the folders with a trailing native delimiter.
  ASSERT_TRUE(a.FindFirst(u"text.txt", f, 0x28BF, u""));
  EXPECT_EQ(f.FileName, u"text.txt");
  EXPECT_EQ(f.StoredPath, UString(u"docs") + PathDelim + u"sub" + PathDelim);
  EXPECT_EQ(f.UncompressedSize, int64_t(text.size()));
  EXPECT_GT(f.CompressedSize, 0);
  EXPECT_LT(f.CompressedSize, f.UncompressedSize);
  // Rate is the share saved, in percent: 100 compressed bytes out of 400 give (1 - 0.25) * 100 =
  // 75.
  EXPECT_DOUBLE_EQ(f.CompressionRate,
                   (1.0 - double(f.CompressedSize) / double(f.UncompressedSize)) * 100);
  // Both values use the zip DOS layout: years since 1980 shifted by 9, month by 5, then day; hours
  // shifted by 11, minutes by 5, then seconds halved.
  EXPECT_EQ(f.LastModFileDate, ((2024 - 1980) << 9) | (5 << 5) | 17);
  EXPECT_EQ(f.LastModFileTime, (13 << 11) | (45 << 5) | (32 / 2));
  EXPECT_EQ(f.ExternalFileAttributes, 0x21u);
  EXPECT_EQ(f.Comment, "note");
  EXPECT_FALSE(f.Encrypted);
  EXPECT_NE(f.CRC, 0u);
  // ItemNo is the entry's index in archive order, so the first entry written is 0 and "folder/",
  // written fourth, is 3.
  EXPECT_EQ(f.Handle.ItemNo, 0);

  ASSERT_TRUE(a.FindFirst(u"empty.txt", f, 0x28BF, u""));
  EXPECT_EQ(f.CompressionRate, 100);  // nothing to compress
  EXPECT_EQ(f.StoredPath, u"");
  ASSERT_TRUE(a.FindFirst(u"noise.bin", f, 0x28BF, u""));
  EXPECT_GT(f.CompressedSize, f.UncompressedSize);
  EXPECT_EQ(f.CompressionRate, 0);  // grew: no negative rate
  ASSERT_TRUE(a.FindFirst(u"fold*", f, 0x28BF, u""));
  EXPECT_EQ(f.FileName, u"folder");
  EXPECT_EQ(f.StoredPath, u"");
  EXPECT_EQ(f.Handle.ItemNo, 3);
}

TEST(Search, NeedsAnOpenArchive) {
  TSearchProbe a(nullptr);
  TKelArchiveItem f;
  // Returns 0 when the call throws nothing, so a call that fails to throw also fails its
  // comparison with 13.
  auto nativeError = [](auto&& call) {
    try {
      call();
    } catch (const EKelException& e) {
      return e.NativeError;
    }
    return 0;
  };
  EXPECT_EQ(nativeError([&] { a.FindFirst(f); }), 13);
  EXPECT_EQ(nativeError([&] { a.FindFirst(u"*.*", f, 0x28BF, u""); }), 13);
  EXPECT_EQ(nativeError([&] { a.FindNext(f); }), 13);
  EXPECT_EQ(nativeError([&] { a.TagItems(); }), 13);
  EXPECT_EQ(nativeError([&] { a.FileCount(); }), 13);
}

}  // namespace
}  // namespace kelvane
