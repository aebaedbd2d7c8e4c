// kelvane add, update, move, delete, rename and comment, checked by what
// python3 zipfile, unzip and 7zz read from the archives they leave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

// SetUp builds the tree under work/, and Run uses work/ as its working directory. The stored names
// are therefore the paths as given, relative to work/.
class CliWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(P("work/src/a.txt"), std::string(3000, 'a'));
    // Long enough to get smaller deflated; .hidden and the link do not.
    WriteFile(P("work/src/sub/b.log"), std::string(100, 'b'));
    WriteFile(P("work/src/sub/deep/c.txt"), std::string(100, 'c'));
    WriteFile(P("work/src/.hidden"), "h");
    WriteFile(P("work/other/o.txt"), std::string(100, 'o'));
    std::filesystem::create_directories(P("work/empty"));
    // The link target is the relative "a.txt". The link is stored as a link, with method 0, and
    // checked through readlink below.
    std::filesystem::create_symlink("a.txt", P("work/src/link"));
  }
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  TCliRun Run(std::vector<std::string> args) { return RunCli(args, P("work")); }

  TempDir FDir;
};

TEST_F(CliWrite, AddStoresPathsAsGivenWithTheChosenSettings) {
  // A listing line holds name, compress_type and the encrypted flag bit. Method 8 is deflate and 0
  // is stored. 99 is the zip format's AES marker.
  struct TCase {
    std::vector<std::string> Args;  // after "add <archive>"
    std::string Listing;            // PeerListing
  } cases[] = {
      {{"src", "empty"},
       "src/ 0 0\nsrc/.hidden 0 0\nsrc/a.txt 8 0\nsrc/link 0 0\nsrc/sub/ 0 0\nsrc/sub/b.log 8 0\n"
       "src/sub/deep/ 0 0\nsrc/sub/deep/c.txt 8 0\nempty/ 0 0\ncomment=\n"},
      // Relative to -C; ".." and the leading "/" dropped.
      {{"-C", "src", "sub", "../other/o.txt", "-0", "--comment", "made here"},
       "sub/ 0 0\nsub/b.log 0 0\nsub/deep/ 0 0\nsub/deep/c.txt 0 0\nother/o.txt 0 0\n"
       "comment=made here\n"},
      {{"src/sub", "-x", "deep", "--store", "*.log", "--level", "9"},
       "src/sub/ 0 0\nsrc/sub/b.log 0 0\ncomment=\n"},
      {{"src/sub/deep/c.txt", "other/*.txt", "-p", "pw"},
       "src/sub/deep/c.txt 99 1\nother/o.txt 99 1\ncomment=\n"},
      {{"src/a.txt", "-p", "pw", "--encryption", "zipcrypto"}, "src/a.txt 8 1\ncomment=\n"},
  };
  // case0.zip to case4.zip follow the order of the cases. Case 1: -C src makes "sub" relative,
  // "../other/o.txt" is stored as other/o.txt, and -0 stores everything. Case 2: -x deep drops the
  // whole subtree, and --store keeps b.log stored although it would deflate. Case 3: the tool
  // expands the glob itself, and -p alone gives method 99. Case 4: zipcrypto keeps method 8 with
  // the flag set.
  int n = 0;
  for (const TCase& c : cases) {
    const std::string archive = "case" + std::to_string(n++) + ".zip";
    SCOPED_TRACE(archive);
    std::vector<std::string> args = {"add", archive};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TCliRun run = Run(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // A run that succeeds prints no warnings.
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(PeerListing(P("work/" + archive)), c.Listing);
  }
  // An absolute path is stored without its leading "/".
  const TCliRun abs = Run({"add", "abs.zip", P("work/other/o.txt")});
  EXPECT_EQ(abs.Status, 0) << abs.Err;
  // substr(1) drops the leading "/" of the absolute native path.
  EXPECT_NE(PeerListing(P("work/abs.zip")).find(P("work/other/o.txt").substr(1) + " 8 0"),
            std::string::npos);
  // The peers read what was stored, links as links, encrypted items too.
  const std::string work = ShellQuoted(P("work"));
  EXPECT_EQ(Shell("cd " + work + " && unzip -tq case0.zip").Status, 0);
  EXPECT_EQ(Shell("cd " + work + " && 7zz t -ppw case3.zip").Status, 0);
  EXPECT_EQ(Shell("cd " + work + " && unzip -tq -P pw case4.zip").Status, 0);
  // The archive is extracted into x/. readlink prints "a.txt" only if the link came back as a
  // link. cat appends c.txt with no newline.
  const TShellRun link = Shell("cd " + work +
                               " && mkdir x && cd x && unzip -q ../case0.zip && "
                               "readlink src/link && cat src/sub/deep/c.txt");
  EXPECT_EQ(link.Out, "a.txt\n" + std::string(100, 'c'));
}

TEST_F(CliWrite, ExistingNamesAreKeptUnlessOverwriteAndNewFilesBelowAreAdded) {
  ASSERT_EQ(Run({"add", "t.zip", "src"}).Status, 0);
  WriteFile(P("work/src/a.txt"), "changed");
  WriteFile(P("work/src/sub/deep/new.txt"), "new");
  // src/a.txt is already stored, so it is kept with a warning and status 1. Only deep/new.txt is
  // new under src/sub, so it is the only line -v prints.
  const TCliRun again = Run({"add", "t.zip", "src/sub", "src/a.txt", "-v"});
  EXPECT_EQ(again.Status, 1);
  EXPECT_EQ(again.Out, "src/sub/deep/new.txt\n");
  EXPECT_NE(again.Err.find("src/a.txt: already in the archive; kept"), std::string::npos);
  EXPECT_EQ(Shell("unzip -p " + ShellQuoted(P("work/t.zip")) + " src/a.txt").Out,
            std::string(3000, 'a'));
  // "a" is a short form of add, and --overwrite makes the changed file replace the stored one.
  const TCliRun forced = Run({"a", "t.zip", "src/a.txt", "--overwrite"});
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_EQ(Shell("unzip -p " + ShellQuoted(P("work/t.zip")) + " src/a.txt").Out, "changed");
}

TEST_F(CliWrite, UpdateReplacesOnlyNewerFilesAndAddsNewOnes) {
  ASSERT_EQ(Run({"add", "t.zip", "src/a.txt", "src/sub/b.log"}).Status, 0);
  WriteFile(P("work/src/a.txt"), "newer");
  WriteFile(P("work/src/sub/b.log"), "older");
  // a.txt is dated after the stored copy and b.log before it. Update without paths replaces only
  // a.txt, so b.log's "older" text is never stored.
  ASSERT_EQ(Shell("touch -d 2037-01-01 " + ShellQuoted(P("work/src/a.txt")) + " && touch -d " +
                  "2000-01-01 " + ShellQuoted(P("work/src/sub/b.log")))
                .Status,
            0);
  const TCliRun all = Run({"u", "t.zip", "-v"});
  EXPECT_EQ(all.Status, 0) << all.Err;
  EXPECT_EQ(all.Out, "src/a.txt\n");
  // Given paths, update also adds what is new: the directory other/ and its file.
  const TCliRun paths = Run({"update", "t.zip", "other", "-v"});
  EXPECT_EQ(paths.Status, 0) << paths.Err;
  EXPECT_EQ(paths.Out, "other/\nother/o.txt\n");
  const std::string t = ShellQuoted(P("work/t.zip"));
  EXPECT_EQ(Shell("unzip -p " + t + " src/a.txt src/sub/b.log").Out,
            "newer" + std::string(100, 'b'));
}

// t.zip does not exist yet. Move stores the sources, then deletes them, including src/sub/deep,
// while src/a.txt is kept.
TEST_F(CliWrite, MoveDeletesExactlyWhatWasStored) {
  const TCliRun run = Run({"move", "t.zip", "src/sub", "other/o.txt"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(P("work/src/sub")));
  EXPECT_FALSE(std::filesystem::exists(P("work/other/o.txt")));
  EXPECT_TRUE(std::filesystem::exists(P("work/src/a.txt")));
  EXPECT_EQ(PeerListing(P("work/t.zip")),
            "src/sub/ 0 0\nsrc/sub/b.log 8 0\nsrc/sub/deep/ 0 0\nsrc/sub/deep/c.txt 8 0\n"
            "other/o.txt 8 0\ncomment=\n");
}

TEST_F(CliWrite, DeleteRenameAndCommentChangeOnlyWhatTheyName) {
  ASSERT_EQ(Run({"add", "t.zip", "src", "other"}).Status, 0);
  // "d" is a short form of delete. "src/sub/" removes the directory with everything below it, and
  // "*.hidden" reaches src/.hidden inside src/.
  EXPECT_EQ(Run({"d", "t.zip", "src/sub/", "*.hidden"}).Status, 0);
  // Renaming "other" also renames the item below it, giving renamed/o.txt.
  EXPECT_EQ(Run({"rename", "t.zip", "other", "renamed"}).Status, 0);
  // --item sets one item's comment. The -F call below takes the archive comment from a file,
  // newline included.
  EXPECT_EQ(Run({"comment", "t.zip", "--item", "src/a.txt", "about a"}).Status, 0);
  WriteFile(P("work/comment.txt"), "from a file\nsecond line");
  EXPECT_EQ(Run({"comment", "t.zip", "-F", "comment.txt"}).Status, 0);
  EXPECT_EQ(PeerListing(P("work/t.zip")),
            "src/ 0 0\nsrc/a.txt 8 0\nsrc/link 0 0\nrenamed/ 0 0\nrenamed/o.txt 8 0\n"
            "comment=from a file\nsecond line\n");
  EXPECT_EQ(Shell("python3 -c \"import zipfile; print(zipfile.ZipFile('" + P("work/t.zip") +
                  "').getinfo('src/a.txt').comment.decode())\"")
                .Out,
            "about a\n");
  EXPECT_EQ(Shell("unzip -tq " + ShellQuoted(P("work/t.zip"))).Status, 0);
  EXPECT_EQ(Shell("7zz t " + ShellQuoted(P("work/t.zip"))).Status, 0);
}

TEST_F(CliWrite, SplitWritesVolumesNoLargerThanAskedThatOtherToolsRead) {
  WriteFile(P("work/big.bin"), Noise(200000, 3));
  // "64k" means a limit of 65536 bytes per volume, checked below. The last volume is set.zip and
  // the ones before it are .z01 to .z03.
  const TCliRun run = Run({"add", "set.zip", "big.bin", "src", "--split", "64k"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::vector<std::string> volumes;
  // stem() is "set" for every volume name.
  for (const auto& e : std::filesystem::directory_iterator(P("work")))
    if (e.path().stem() == "set") volumes.push_back(e.path().filename());
  std::sort(volumes.begin(), volumes.end());
  EXPECT_EQ(volumes, (std::vector<std::string>{"set.z01", "set.z02", "set.z03", "set.zip"}));
  for (const std::string& v : volumes)
    EXPECT_LE(std::filesystem::file_size(P("work/" + v)), 65536u) << v;
  // test reads the whole set through set.zip, and so does 7zz below.
  EXPECT_EQ(Run({"test", "set.zip", "-q"}).Status, 0);
  const TShellRun peer = Shell("cd " + ShellQuoted(P("work")) + " && 7zz x -oout set.zip");
  EXPECT_EQ(peer.Status, 0) << peer.Out;
  EXPECT_EQ(ReadWhole(P("work/out/big.bin")), ReadWhole(P("work/big.bin")));
  EXPECT_EQ(ReadWhole(P("work/out/src/a.txt")), std::string(3000, 'a'));
}

TEST_F(CliWrite, ANewSelfExtractorStartsWithTheStubAndRuns) {
  // With --stub, a new output that is not named .zip begins with the stub and is made executable.
  const TCliRun run = Run({"add", "setup", "other", "--stub", "console"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  struct stat st {};
  ASSERT_EQ(::stat(P("work/setup").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  const TShellRun list = Shell(ShellQuoted(P("work/setup")) + " --list");
  EXPECT_EQ(list.Status, 0) << list.Out;
  EXPECT_NE(list.Out.find("other/o.txt"), std::string::npos);
  // unzip must find the archive behind the stub.
  EXPECT_EQ(Shell("unzip -tq " + ShellQuoted(P("work/setup"))).Status, 0);
}

}  // namespace
}  // namespace kelvane::test
