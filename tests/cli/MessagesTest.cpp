// What the tool says when it cannot do what was asked: the file and the
// reason, in one wording for the same condition in every command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

class CliMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(P("work/a.txt"), "aaa");
    ASSERT_EQ(RunCli({"add", "-q", "a.zip", "a.txt"}, P("work")).Status, 0);
  }
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  // Runs Args in work/; the status must be 1 and standard error hold Says.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& says) {
    const TCliRun run = RunCli(args, P("work"));
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find(says), std::string::npos) << run.Err;
  }

  TempDir FDir;
};

// A folder or a missing file where the archive should be: the same words
// from every command that reads or changes an archive.
TEST_F(CliMessages, AnArchiveThatIsNoFileIsNamedTheSameWayByEveryCommand) {
  fs::create_directories(P("work/folder"));
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"test"},
      {"extract", "-d", "out"},
      {"info"},
      {"delete", "x"},
      {"rename", "x", "y"},
      {"comment", "note"},
      {"sfx", "setup", "--stub", "console"},
      {"repair"},
      {"merge-from"},
  };
  for (const auto& [archive, says] :
       {std::pair<std::string, std::string>{"folder", "folder: is a folder, not an archive"},
        {"missing.zip", "missing.zip: no such archive"}}) {
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(args[0] + " " + archive);
      if (args[0] == "merge-from") {
        args = {"merge", "a.zip", archive};  // the archive merged from
      } else {
        args.insert(args.begin() + 1, archive);
      }
      ExpectRefused(args, says);
    }
  }
  // Adding may make a new archive, but not in place of a folder.
  ExpectRefused({"add", "folder", "a.txt"}, "folder: is a folder, not an archive");
  EXPECT_TRUE(fs::is_directory(P("work/folder")));
}

// A path longer than the system takes: its reason, not "missing".
TEST_F(CliMessages, APathOverTheSystemsLimitSaysSo) {
  std::string longPath = P("work");
  while (longPath.size() < 5000)
    longPath += "/" + std::string(200, 'd');
  const std::string says = ": File name too long";
  ExpectRefused({"add", "a.zip", longPath + "/x.txt"}, "/x.txt" + says);
  ExpectRefused({"extract", "a.zip", "-d", longPath}, "cannot create the folder ");
  ExpectRefused({"extract", "a.zip", "-d", longPath}, says);
  ExpectRefused({"list", longPath + "/a.zip"}, "/a.zip" + says);
}

// A split set cannot be changed: every change says so and what to do.
TEST_F(CliMessages, EveryChangeOfASplitSetSaysWhy) {
  WriteFile(P("work/big.bin"), Noise(150000, 3));
  ASSERT_EQ(RunCli({"add", "-q", "-0", "--split", "65536", "set.zip", "big.bin"}, P("work")).Status,
            0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"add", "set.zip", "a.txt"},
           {"delete", "set.zip", "big.bin"},
           {"rename", "set.zip", "big.bin", "b.bin"},
           {"comment", "set.zip", "note"},
           {"merge", "set.zip", "a.zip"},
       }) {
    SCOPED_TRACE(args[0]);
    ExpectRefused(args,
                  "set.zip: a split archive cannot be changed; 'kelvane repair' makes it one "
                  "file, which can");
  }
}

// Writing that the disk refuses names the file and the disk (a file size
// limit stands in for a full disk).
TEST_F(CliMessages, ASelfExtractorOnAFullDiskSaysTheDiskIsFull) {
  WriteFile(P("work/big.bin"), Noise(300000, 5));
  ASSERT_EQ(RunCli({"add", "-q", "-0", "big.zip", "big.bin"}, P("work")).Status, 0);
  const TShellRun run =
      Shell("bash -c " +
            ShellQuoted("cd " + ShellQuoted(P("work")) + " && trap '' XFSZ && ulimit -f 100 && " +
                        ShellQuoted(KELVANE_CLI) + " sfx big.zip setup --stub console"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Out.find("kelvane: Cannot write \"setup\": the disk is full"), std::string::npos)
      << run.Out;
  EXPECT_FALSE(fs::exists(P("work/setup")));
}

// A link in the destination is never written through; the message says so.
TEST_F(CliMessages, ALinkInTheDestinationIsLeftAloneAndTheMessageSaysWhy) {
  fs::create_directories(P("work/out"));
  WriteFile(P("elsewhere.txt"), "mine");
  fs::create_symlink(P("elsewhere.txt"), P("work/out/a.txt"));
  ExpectRefused({"extract", "a.zip", "-d", "out", "--overwrite", "always"},
                "a symbolic link is in its place, which is never written through");
  EXPECT_EQ(ReadWhole(P("elsewhere.txt")), "mine");
}

// Files the system refuses: its reason, with the file. Run as an ordinary
// user, as root may read and write anything.
TEST_F(CliMessages, FilesTheSystemRefusesAreNamedWithItsReason) {
  const bool root = ::geteuid() == 0;
  if (root && Shell("command -v setpriv").Status != 0) GTEST_SKIP() << "no setpriv to drop root";
  const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  fs::create_directories(P("user"));
  WriteFile(P("user/secret.txt"), "secret");
  WriteFile(P("user/ok.txt"), "ok");
  fs::copy_file(P("work/a.zip"), P("user/ro.zip"));
  if (root) {
    ASSERT_EQ(Shell("chown -R 65534:65534 " + ShellQuoted(P("user"))).Status, 0);
  }
  fs::permissions(FDir.Root(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(P("user/secret.txt"), fs::perms::none);
  fs::permissions(P("user/ro.zip"), fs::perms::owner_read);
  const auto run = [&](const std::string& args) {
    return Shell("cd " + ShellQuoted(P("user")) + " && " + as + ShellQuoted(KELVANE_CLI) + " " +
                 args);
  };
  const TShellRun add = run("add -q new.zip secret.txt ok.txt");
  EXPECT_EQ(add.Status, 1);
  EXPECT_NE(add.Out.find("secret.txt: Cannot open file \"" + P("user/secret.txt") +
                         "\". Permission denied"),
            std::string::npos)
      << add.Out;
  const TShellRun repair = run("repair ro.zip");
  EXPECT_EQ(repair.Status, 1);
  EXPECT_NE(repair.Out.find("ro.zip\". Permission denied"), std::string::npos) << repair.Out;
  EXPECT_EQ(repair.Out.find("locked"), std::string::npos) << repair.Out;
  fs::permissions(P("user/secret.txt"), fs::perms::owner_all);
}

}  // namespace
}  // namespace kelvane::test
