// Linux file names through the tool: names that differ only by case, names
// holding a backslash and names that are not UTF-8 come back as the same bytes
// through our add and extract and through zip and unzip; a folder named on
// the command line selects what lies below it; names given to rename are made
// safe; --name-encoding reads other code pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

using Names = std::set<std::string>;

// The names of the files below Root, relative to it, as bytes.
Names FilesBelow(const std::string& root) {
  Names names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) names.insert(e.path().lexically_relative(root).native());
  return names;
}

// The stored names as bytes, one per item (files only), as unzip lists them.
Names StoredNames(const std::string& archive) {
  const auto [status, out] = RunShell("zipinfo -1 " + Quote(archive));
  EXPECT_EQ(status, 0) << out;
  Names names;
  for (const std::string& line : Lines(out))
    if (!line.empty() && line.back() != '/') names.insert(line);
  return names;
}

class CliNames : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  TCliRun Run(std::vector<std::string> args) { return RunCli(args, P("")); }

  TempDir FDir;
};

// Each set of files goes in and comes out with the same names, whichever of
// kelvane and zip/unzip writes and reads the archive.
TEST_F(CliNames, NamesRoundTripAsTheirBytes) {
  if (!HasTool("zip") || !HasTool("unzip")) GTEST_SKIP() << "zip and unzip are needed";
  const std::vector<Names> sets = {
      {"Makefile", "makefile"},                  // only the case differs
      {"x\\y", "x/y", "a\\"},                    // a backslash is part of a name
      {"caf\xE9.txt", "\xA0\xFE", "ok/\xC3"},    // not UTF-8
      {"d\xE9j\xE0/vu.txt", "caf\xC3\xA9.txt"},  // a folder not UTF-8; UTF-8 beside it
  };
  int n = 0;
  for (const Names& files : sets) {
    const std::string tree = "tree" + std::to_string(n++);
    SCOPED_TRACE(tree);
    for (const std::string& f : files)
      WriteFile(P(tree + "/" + f), f);
    std::vector<std::string> add = {"add", "../" + tree + ".zip"};
    add.insert(add.end(), files.begin(), files.end());  // as a shell glob gives them
    const TCliRun added = RunCli(add, P(tree));
    ASSERT_EQ(added.Status, 0) << added.Err;
    EXPECT_EQ(StoredNames(P(tree + ".zip")), files);

    // Our archive through unzip, and through our own extract.
    ASSERT_EQ(
        RunShell("unzip -qq " + Quote(P(tree + ".zip")) + " -d " + Quote(P(tree + ".u"))).first, 0);
    EXPECT_EQ(FilesBelow(P(tree + ".u")), files);
    const TCliRun extracted = Run({"x", tree + ".zip", "-d", tree + ".k"});
    EXPECT_EQ(extracted.Status, 0) << extracted.Err;
    EXPECT_EQ(FilesBelow(P(tree + ".k")), files);
    for (const std::string& f : files)
      EXPECT_EQ(ReadFile(P(tree + ".k/" + f)), f);

    // zip's archive of the same files through our extract.
    ASSERT_EQ(RunShell("cd " + Quote(P(tree)) + " && zip -qr ../" + tree + ".z.zip .").first, 0);
    const TCliRun fromZip = Run({"x", tree + ".z.zip", "-d", tree + ".z"});
    EXPECT_EQ(fromZip.Status, 0) << fromZip.Err;
    EXPECT_EQ(FilesBelow(P(tree + ".z")), files);
  }
}

// A name that is not UTF-8 is shown with U+FFFD for each such byte, so that
// a listing, and its JSON, stay valid UTF-8; the name itself still selects it.
TEST_F(CliNames, ANameThatIsNotUtf8IsShownAsValidText) {
  WriteFile(P("caf\xE9.txt"), "e");
  ASSERT_EQ(Run({"add", "b.zip", "caf\xE9.txt"}).Status, 0);
  const std::string shown = "caf\xEF\xBF\xBD.txt";
  const TCliRun listed = Run({"list", "b.zip", "caf\xE9.txt"});
  EXPECT_EQ(listed.Status, 0);
  EXPECT_NE(listed.Out.find(" " + shown + "\n"), std::string::npos) << listed.Out;
  const TCliRun json = Run({"list", "--json", "b.zip"});
  EXPECT_NE(json.Out.find("\"" + shown + "\""), std::string::npos) << json.Out;
  WriteFile(P("listing.json"), json.Out);
  EXPECT_EQ(
      RunShell("python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
               Quote(P("listing.json")))
          .first,
      0);
}

// Names that differ only by case are selected, deleted and renamed apart.
TEST_F(CliNames, CaseCountsInEveryCommand) {
  WriteFile(P("Makefile"), "upper");
  WriteFile(P("makefile"), "lower");
  ASSERT_EQ(Run({"add", "c.zip", "Makefile", "makefile"}).Status, 0);
  const TCliRun listed = Run({"list", "c.zip", "makefile"});
  EXPECT_NE(listed.Out.find(" makefile\n"), std::string::npos) << listed.Out;
  EXPECT_EQ(listed.Out.find("Makefile"), std::string::npos) << listed.Out;
  EXPECT_EQ(Run({"x", "c.zip", "MAKEFILE", "-d", "none"}).Status, 1);
  EXPECT_EQ(Run({"delete", "c.zip", "makefile"}).Status, 0);
  EXPECT_EQ(StoredNames(P("c.zip")), Names{"Makefile"});
  EXPECT_EQ(Run({"rename", "c.zip", "makefile", "x"}).Status, 1);
  EXPECT_EQ(Run({"rename", "c.zip", "Makefile", "GNUmakefile"}).Status, 0);
  EXPECT_EQ(StoredNames(P("c.zip")), Names{"GNUmakefile"});
}

// A folder named with or without its "/" selects it and everything below it
// in every command that selects items.
TEST_F(CliNames, AFolderSelectsWhatLiesBelowIt) {
  WriteFile(P("src/sub/a.txt"), "a");
  WriteFile(P("src/sub/deep/b.txt"), "b");
  WriteFile(P("src/other.txt"), "o");
  ASSERT_EQ(Run({"add", "f.zip", "src"}).Status, 0);
  for (const std::string mask : {"src/sub", "src/sub/"}) {
    SCOPED_TRACE(mask);
    const std::string out = "out" + std::to_string(mask.size());
    const TCliRun extracted = Run({"x", "f.zip", mask, "-d", out});
    EXPECT_EQ(extracted.Status, 0) << extracted.Err;
    EXPECT_EQ(FilesBelow(P(out)), (Names{"src/sub/a.txt", "src/sub/deep/b.txt"}));
    const TCliRun listed = Run({"list", "f.zip", mask});
    EXPECT_EQ(listed.Status, 0);
    EXPECT_NE(listed.Out.find("2 files, 2 folders"), std::string::npos) << listed.Out;
    const TCliRun tested = Run({"test", "f.zip", mask});
    EXPECT_EQ(tested.Status, 0) << tested.Err;
    EXPECT_EQ(Run({"x", "f.zip", "-x", mask, "-d", out + "x"}).Status, 0);
    EXPECT_EQ(FilesBelow(P(out + "x")), Names{"src/other.txt"});
  }
}

// rename stores what add would: no root, no "..".
TEST_F(CliNames, RenameStoresSafeNames) {
  if (!HasTool("unzip")) GTEST_SKIP() << "unzip is needed";
  WriteFile(P("f.txt"), "f");
  const std::pair<std::string, std::string> cases[] = {
      {"../evil", "evil"}, {"/abs/run.sh", "abs/run.sh"}, {"a/../../b", "a/b"}};
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    std::filesystem::remove(P("r.zip"));
    ASSERT_EQ(Run({"add", "r.zip", "f.txt"}).Status, 0);
    const TCliRun renamed = Run({"rename", "r.zip", "f.txt", given});
    EXPECT_EQ(renamed.Status, 0) << renamed.Err;
    EXPECT_EQ(StoredNames(P("r.zip")), Names{stored});
  }
  const std::string before = ReadFile(P("r.zip"));
  const TCliRun refused = Run({"rename", "r.zip", "a/b", ".."});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("not a name"), std::string::npos) << refused.Err;
  EXPECT_EQ(ReadFile(P("r.zip")), before);
}

// Bytes of another code page, stored without the UTF-8 flag as zip stores
// a file's name, read in the page the user names.
TEST_F(CliNames, NameEncodingReadsACodePage) {
  if (!HasTool("zip")) GTEST_SKIP() << "zip is needed";
  const std::string cp932 = "\x83\x65\x83\x58\x83\x67.txt";  // "テスト.txt"
  WriteFile(P("in/" + cp932), "t");
  ASSERT_EQ(RunShell("cd " + Quote(P("in")) + " && zip -q ../j.zip " + Quote(cp932)).first, 0);
  for (const std::string page : {"CP932", "cp932", "932"}) {
    SCOPED_TRACE(page);
    const TCliRun listed = Run({"list", "j.zip", "--name-encoding", page});
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    EXPECT_NE(listed.Out.find(" \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt\n"), std::string::npos)
        << listed.Out;
  }
  EXPECT_EQ(Run({"x", "j.zip", "--name-encoding", "CP932", "-d", "out"}).Status, 0);
  EXPECT_EQ(FilesBelow(P("out")), Names{"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt"});
  // Without it the bytes stay as they are.
  EXPECT_EQ(Run({"x", "j.zip", "-d", "raw"}).Status, 0);
  EXPECT_EQ(FilesBelow(P("raw")), Names{cp932});
  for (const std::string bad : {"CP99999", "latin", "CP", "0"}) {
    const TCliRun refused = Run({"list", "j.zip", "--name-encoding", bad});
    EXPECT_EQ(refused.Status, 2) << bad;
    EXPECT_NE(refused.Err.find("unknown code page"), std::string::npos) << refused.Err;
  }
}

}  // namespace
}  // namespace kelvane::test
