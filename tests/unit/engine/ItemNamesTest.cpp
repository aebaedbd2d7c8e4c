// The names the engine stores, whatever gives them: never a root or a ".."
// (as for files added from disk), and on Linux the file system's own rules:
// case counts and a backslash is a character of a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ArchiveFiles.h"
#include "TempDir.h"
#include "engine/Kelvane.h"
#include "names/NameText.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

class ItemNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { a.SetFileName(dir.Path(u"a.zip")); }

  void Put(const UString& name, const std::string& data) {
    if (!a.Active()) a.OpenArchive();
    a.AddFromBuffer(name, data.data(), static_cast<int32_t>(data.size()), faArchive, 0);
  }

  // The stored names, as a fresh reader finds them.
  std::vector<UString> Names() {
    a.CloseArchive();
    TKelvane reader(nullptr);
    reader.SetFileName(dir.Path(u"a.zip"));
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    std::vector<UString> names;
    TKelArchiveItem f;
    for (bool found = reader.FindFirst(u"*", f, KelAllItemsAttr, u""); found;
         found = reader.FindNext(f))
      names.push_back(f.StoredPath + f.FileName);
    for (UString& name : names)  // found with disk separators
      std::replace(name.begin(), name.end(), PathDelim, u'/');
    return names;
  }

  test::TempDir dir;
  TKelvane a{nullptr};
};

// Each source of a name: a stream's item, a rename, and a store handler's
// answer. Each unsafe name is stored as adding it from disk would.
TEST_F(ItemNamesTest, EveryWayOfNamingAnItemStoresASafeName) {
  const std::pair<UString, UString> names[] = {
      {u"../evil", u"evil"},
      {u"/abs/run.sh", u"abs/run.sh"},
      {u"a/../../b", u"a/b"},
      {u"./x//y", u"x/y"},
  };
  const std::pair<const char*, std::function<void(const UString&)>> sources[] = {
      {"AddFromBuffer", [&](const UString& n) { Put(n, "data"); }},
      {"RenameFile",
       [&](const UString& n) {
         Put(u"old.txt", "data");
         a.RenameFile(u"old.txt", n);
       }},
      {"OnStoreFile",
       [&](const UString& n) {
         a.SetOnStoreFile([n](TKelBaseArchiver*, UString& name, int32_t&, AnsiString&,
                              const UString&) { name = n; });
         Put(u"given.txt", "data");
         a.SetOnStoreFile(nullptr);
       }},
  };
  for (const auto& [what, store] : sources) {
    for (const auto& [given, stored] : names) {
      SCOPED_TRACE(std::string(what) + " " + ToUtf8(given));
      std::filesystem::remove(dir.NativePath("a.zip"));
      store(given);
      EXPECT_EQ(Names(), std::vector<UString>{stored});
    }
  }
}

// A name of which nothing is left is refused, and the archive stays as it was.
TEST_F(ItemNamesTest, ANameWithNothingLeftIsRefused) {
  Put(u"keep.txt", "data");
  a.CloseArchive();
  const std::string before = ReadAll(dir.NativePath("a.zip"));
  for (const UString name : {u"..", u"/", u"../.."}) {
    SCOPED_TRACE(ToUtf8(name));
    a.OpenArchive();
    EXPECT_THROW(Put(name, "x"), Exception);
    EXPECT_THROW(a.RenameFile(u"keep.txt", name), Exception);
    a.CloseArchive();
    EXPECT_EQ(ReadAll(dir.NativePath("a.zip")), before);
  }
}

// Items that other tools stored with a root or "..": updating one reads the
// file where extraction would have put it and stores it under its safe name;
// merging one is refused, the archive left as it was.
TEST_F(ItemNamesTest, UnsafeNamesOfOtherToolsAreNeitherFollowedNorCarriedOver) {
  std::filesystem::create_directories(dir.NativePath("base"));
  test::MakeZip(dir.NativePath("a.zip"), {{"../up.txt", 0x20, "old", true}});
  WriteAll(dir.NativePath("up.txt"), "outside the base folder");
  WriteAll(dir.NativePath("base/up.txt"), "inside");
  a.SetBaseDir(dir.Path(u"base"));
  a.Options().SetOverwriteMode(omAlways);
  a.OpenArchive();
  a.UpdateFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_EQ(Names(), std::vector<UString>{u"up.txt"});
  a.OpenArchive();
  a.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  a.CloseArchive();
  EXPECT_EQ(ReadAll(dir.NativePath("base/up.txt")), "inside");

  test::MakeZip(dir.NativePath("other.zip"), {{"/abs/run.sh", 0x20, "x", true}});
  const std::string before = ReadAll(dir.NativePath("a.zip"));
  a.OpenArchive();
  EXPECT_THROW(a.MergeWith(dir.Path(u"other.zip")), Exception);
  a.CloseArchive();
  EXPECT_EQ(ReadAll(dir.NativePath("a.zip")), before);
}

#ifndef _WIN32
// Linux: names that differ only by case are two items, each found, replaced
// and deleted by its own name; a backslash is a character of a name.
TEST_F(ItemNamesTest, CaseAndBackslashesKeepNamesApart) {
  static_assert(!NamesIgnoreCase);
  Put(u"Makefile", "upper");
  Put(u"makefile", "lower");
  Put(u"x\\y", "backslash");
  Put(u"x/y", "slash");
  EXPECT_EQ(Names(), (std::vector<UString>{u"Makefile", u"makefile", u"x\\y", u"x/y"}));
  a.OpenArchive();
  a.DeleteFiles(u"makefile", KelAllItemsAttr, u"");
  a.RenameFile(u"x\\y", u"z\\w");
  EXPECT_EQ(Names(), (std::vector<UString>{u"Makefile", u"z\\w", u"x/y"}));
  a.OpenArchive();
  EXPECT_THROW(a.RenameFile(u"MAKEFILE", u"other"), Exception);
  a.SetBaseDir(dir.Path(u"out"));
  a.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  EXPECT_EQ(ReadAll(dir.NativePath("out/Makefile")), "upper");
  EXPECT_EQ(ReadAll(dir.NativePath("out/z\\w")), "backslash");
  EXPECT_EQ(ReadAll(dir.NativePath("out/x/y")), "slash");
  EXPECT_FALSE(std::filesystem::exists(dir.NativePath("out/makefile")));
}
#endif

}  // namespace
}  // namespace kelvane
