// The terminal stub in batch mode on archives made by other tools: the source
// tree comes back exactly; existing files and missing passwords are reported.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "PtyRun.h"
#include "TempDir.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Has a blank in it, so every command line that carries it goes through Quoted.
const std::string kPassword = "pw-Secret 1";

// Reads the whole file as bytes; a file that cannot be opened yields an empty string rather than
// an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Creates any missing parent folders first; an existing file is truncated and replaced.
void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Wraps S in single quotes for the shell, turning each quote inside into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// True when the shell's command -v finds Tool on the search path.
bool Found(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Every entry below Root: "d" for a folder, else the file's bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys are paths relative to Root, so two trees in different places compare equal; an empty
  // folder still appears as "d", so a missing one shows up in the comparison.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    tree[fs::relative(e.path(), root).string()] = e.is_directory() ? "d" : ReadFile(e.path());
  return tree;
}

// Status is the program's exit status, or -1 when it did not exit normally.
struct TResult {
  int Status = -1;
  std::string Out, Err;
};

class StubExtract : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path src = dir.Root() / "src";

  // Folders (one empty), an empty file, text, random bytes, a blank in a name;
  // Utf8: a name beyond ASCII too (for tools that mark UTF-8 names).
  void MakeSource(bool utf8) {
    // A fixed seed gives the random file the same 300000 bytes on every run; char() keeps the low
    // byte of each draw.
    std::mt19937 random(7);
    std::string bytes(300000, '\0');
    for (char& c : bytes)
      c = char(random());
    std::string text;
    // 20000 numbered lines with a non-ASCII letter; the last, "19999 línea", gives later tests a
    // text found only in this file.
    for (int i = 0; i < 20000; ++i)
      text += std::to_string(i) + " línea\n";
    WriteFile(src / "readme.txt", "hola\n");
    WriteFile(src / "dir/empty.txt", "");
    WriteFile(src / "dir/with space.txt", text);
    WriteFile(src / "dir/sub/random.bin", bytes);
    fs::create_directories(src / "empty");
    if (utf8) WriteFile(src / "ñandú.txt", "ñ\n");
  }

  // Runs Command in the source folder to make Zip; false when it failed.
  bool Pack(const std::string& command, const fs::path& zip) {
    // Packs "." from inside the source folder so item names are relative; the tool's output is
    // thrown away and only the shell's exit status counts.
    return std::system(("cd " + Quoted(src.string()) + " && " + command + " " +
                        Quoted(zip.string()) + " . >/dev/null 2>&1")
                           .c_str()) == 0;
  }

  // The stub with Zip appended, executable, in its own folder.
  fs::path Setup(const fs::path& zip) {
    const fs::path setup = dir.Root() / "gift" / "setup";
    // The stub's bytes followed by the archive's bytes; owner_all then replaces the mode so the
    // result can be run.
    WriteFile(setup, ReadFile(KELVANE_SFX_CLI) + ReadFile(zip));
    fs::permissions(setup, fs::perms::owner_all);
    return setup;
  }

  // No terminal: standard input from /dev/null.
  TResult Run(const fs::path& setup, const std::string& args) {
    // Output goes to files rather than pipes, and input comes from /dev/null, so the stub sees no
    // terminal and must decide every question itself.
    const std::string out = dir.NativePath("stdout"), err = dir.NativePath("stderr");
    const int raw = std::system(
        (Quoted(setup.string()) + " " + args + " </dev/null >" + Quoted(out) + " 2>" + Quoted(err))
            .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }

  std::string PasswordFile() {
    const std::string path = dir.NativePath("password");
    WriteFile(path, kPassword + "\n");
    return path;
  }
};

TEST_F(StubExtract, RecreatesTheTreesOfZipAnd7z) {
  // Prefers 7zz over 7z; empty when neither is found, which makes every 7z row skip.
  std::string sevenZip = Found("7zz") ? "7zz" : Found("7z") ? "7z" : "";
  const struct {
    const char* What;
    std::string Tool;
    std::string Command;
    bool Utf8Names;
  } table[] = {
      {"zip, stored", "zip", "zip -qr -0", false},
      {"zip, deflated", "zip", "zip -qr -9", false},
      {"zip, PKZIP classic", "zip", "zip -qr -P " + Quoted(kPassword), false},
      {"7z, stored", sevenZip, sevenZip + " a -tzip -mx0", true},
      {"7z, deflated", sevenZip, sevenZip + " a -tzip -mx9", true},
      {"7z, PKZIP classic", sevenZip, sevenZip + " a -tzip -mem=ZipCrypto -p" + Quoted(kPassword),
       true},
      {"7z, AES-256", sevenZip, sevenZip + " a -tzip -mem=AES256 -p" + Quoted(kPassword), true},
  };
  int ran = 0;
  for (const auto& row : table) {
    // A row whose tool is missing is skipped, not failed; the test as a whole skips only when no
    // row ran.
    if (row.Tool.empty() || !Found(row.Tool)) continue;
    // Each row starts from nothing: zip adds to an existing archive, and a leftover output folder
    // would mix earlier files into the tree compared below.
    fs::remove_all(src);
    fs::remove_all(dir.Root() / "gift");
    MakeSource(row.Utf8Names);
    const fs::path zip = dir.Root() / "made.zip";
    fs::remove(zip);
    ASSERT_TRUE(Pack(row.Command, zip)) << row.What;
    const fs::path out = dir.Root() / "gift" / "out";
    const TResult run =
        Run(Setup(zip), "--dest " + Quoted(out.string()) + " --password-file " + PasswordFile());
    EXPECT_EQ(run.Status, 0) << row.What << ": " << run.Err;
    EXPECT_EQ(run.Err, "") << row.What;
    EXPECT_EQ(Tree(out), Tree(src)) << row.What;
    // The run's output lists each item name, with '/' between folders, on a line of its own.
    EXPECT_NE(run.Out.find("dir/sub/random.bin\n"), std::string::npos) << row.What << run.Out;
    // Times come back to the two seconds that DOS times hold.
    const auto shift = fs::last_write_time(out / "dir/with space.txt") -
                       fs::last_write_time(src / "dir/with space.txt");
    // DOS times have a two-second step, so a difference of up to 2 seconds either way passes.
    EXPECT_LE(std::chrono::abs(shift), std::chrono::seconds(2)) << row.What;
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither zip nor 7z is installed";
}

TEST_F(StubExtract, AnInstallerScriptStaysExecutableAndALinkStaysALink) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  WriteFile(src / "install.sh", "#!/bin/sh\necho installed\n");
  fs::permissions(src / "install.sh", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
  // A relative link; zip's -y below stores it as a link instead of the file it points to.
  fs::create_symlink("install.sh", src / "setup.sh");
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qry", zip));
  const fs::path out = dir.Root() / "out";
  const TResult run = Run(Setup(zip), "--dest " + Quoted(out.string()));
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(fs::status(out / "install.sh").permissions(),
            fs::status(src / "install.sh").permissions());
  EXPECT_EQ(ReadFile(out / "install.sh"), ReadFile(src / "install.sh"));
  EXPECT_TRUE(fs::is_symlink(out / "setup.sh"));
  EXPECT_EQ(fs::read_symlink(out / "setup.sh"), "install.sh");
  // Runs the extracted link: exit 0 needs both the link to resolve and the script to keep its
  // execute bits.
  EXPECT_EQ(std::system(Quoted((out / "setup.sh").string()).c_str()), 0)
      << "the script runs as it was packed, through its link";
}

// Folder modes and times come back as unzip restores them: set once the
// folder's contents are written, so a folder without write permission is
// still filled.
TEST_F(StubExtract, FoldersComeBackWithTheirModesAndTimes) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  const struct {
    const char* Name;
    fs::perms Mode;
  } folders[] = {
      {"private", fs::perms::owner_all},
      {"shared", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                     fs::perms::others_exec},
      {"readonly", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                       fs::perms::group_exec},
  };
  // 400 days back, far from the time of extraction, so a folder time that was not restored fails
  // the one-second check.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const auto& f : folders) {
    // The file goes in before the time is set, since writing into the folder would move its time
    // again; the mode comes last because "readonly" forbids writing.
    WriteFile(src / f.Name / "file.txt", f.Name);
    fs::last_write_time(src / f.Name, stamp);
    fs::permissions(src / f.Name, f.Mode);
  }
  const fs::path zip = dir.Root() / "made.zip";
  const bool packed = Pack("zip -qr", zip);
  // Write permission is given back before the assertion, so an early return cannot leave source
  // folders that cannot be emptied.
  for (const auto& f : folders)
    fs::permissions(src / f.Name, fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(packed);
  const fs::path out = dir.Root() / "out", peer = dir.Root() / "peer";
  const TResult run = Run(Setup(zip), "--dest " + Quoted(out.string()));
  EXPECT_EQ(run.Status, 0) << run.Err;
  // unzip's result serves as a second reference, used only when unzip is installed and succeeded.
  const bool unzipped = Found("unzip") && std::system(("unzip -q " + Quoted(zip.string()) + " -d " +
                                                       Quoted(peer.string()) + " >/dev/null 2>&1")
                                                          .c_str()) == 0;
  for (const auto& f : folders) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(ReadFile(out / f.Name / "file.txt"), f.Name);
    EXPECT_EQ(fs::status(out / f.Name).permissions(), f.Mode);
    if (unzipped) {
      EXPECT_EQ(fs::status(out / f.Name).permissions(), fs::status(peer / f.Name).permissions());
    }
    const auto shift = fs::last_write_time(out / f.Name) - stamp;
    EXPECT_LE(std::chrono::abs(shift), std::chrono::seconds(1));
    // Gives back owner permissions on the extracted folders so they can be removed afterwards.
    fs::permissions(out / f.Name, fs::perms::owner_all, fs::perm_options::add);
    if (unzipped) fs::permissions(peer / f.Name, fs::perms::owner_all, fs::perm_options::add);
  }
}

TEST_F(StubExtract, WithoutATerminalExistingFilesAreKeptAndTheStatusSaysSo) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qr", zip));
  const fs::path setup = Setup(zip);
  const fs::path out = dir.Root() / "out";
  // Two files already in place: without a terminal the stub keeps both, reports them as not
  // extracted, and exits with 1.
  WriteFile(out / "readme.txt", "mine\n");
  WriteFile(out / "dir/empty.txt", "mine too\n");

  TResult run = Run(setup, "--dest " + Quoted(out.string()));
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err, "setup: 2 items were not extracted (2 kept)\n");
  EXPECT_NE(run.Out.find("  readme.txt  (kept)\n"), std::string::npos) << run.Out;
  EXPECT_EQ(ReadFile(out / "readme.txt"), "mine\n");
  EXPECT_EQ(ReadFile(out / "dir/empty.txt"), "mine too\n");
  EXPECT_EQ(ReadFile(out / "dir/sub/random.bin"), ReadFile(src / "dir/sub/random.bin"))
      << "the others are extracted";

  // The same run with --overwrite replaces them and exits with 0, leaving an exact copy of the
  // source.
  run = Run(setup, "--dest " + Quoted(out.string()) + " --overwrite");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Tree(out), Tree(src));
}

TEST_F(StubExtract, WithoutATerminalAWrongPasswordSkipsTheItems) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qr -P " + Quoted(kPassword), zip));
  WriteFile(dir.Root() / "wrong", "not it\n");
  const fs::path out = dir.Root() / "out";
  const TResult run = Run(Setup(zip), "--dest " + Quoted(out.string()) + " --password-file " +
                                          Quoted(dir.NativePath("wrong")));
  EXPECT_EQ(run.Status, 1);
  // The one-byte header check lets a wrong password through for about one item
  // in 256; such an item then fails its CRC instead of being skipped. Either way
  // nothing of it is written.
  EXPECT_EQ(run.Err.rfind("setup: 4 items were not extracted (", 0), 0u) << run.Err;
  EXPECT_NE(run.Err.find("skipped for want of a password"), std::string::npos) << run.Err;
  // The output folder may never have been made when every file was refused.
  if (fs::exists(out)) {
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
  }
}

TEST_F(StubExtract, WithADestinationAFailedItemIsNamedAndTheOthersAreExtracted) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qr -0", zip));
  const fs::path setup = Setup(zip);
  // A byte changed in the stored data of two files: their CRCs no longer fit.
  std::string image = ReadFile(setup);
  // The archive is stored without compression, so both texts appear as plain bytes; rfind takes
  // the last occurrence, which lies in the appended archive rather than in the stub. Flipping the
  // low bit changes one byte, such as 'h' to 'i'.
  for (const char* text : {"hola", "19999 l"}) {
    const size_t at = image.rfind(text);
    ASSERT_NE(at, std::string::npos) << text;
    image[at] ^= 1;
  }
  WriteFile(setup, image);
  const fs::path out = dir.Root() / "out";
  const TResult run = Run(setup, "--dest " + Quoted(out.string()));
  EXPECT_EQ(run.Status, 1);
  // A failed item ends only itself: the run is not reported as aborted, and the two items are
  // counted as failed.
  EXPECT_EQ(run.Err.find("aborted"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("setup: 2 items were not extracted (2 failed: "), std::string::npos)
      << run.Err;
  // Nothing of a damaged item is left behind, while the good items and the empty folder are.
  EXPECT_FALSE(fs::exists(out / "readme.txt"));
  EXPECT_FALSE(fs::exists(out / "dir/with space.txt"));
  for (const char* good : {"dir/empty.txt", "dir/sub/random.bin"})
    EXPECT_EQ(ReadFile(out / good), ReadFile(src / good)) << good;
  EXPECT_TRUE(fs::is_directory(out / "empty"));
}

// On a terminal the overwrite question takes no Enter alone, and Ctrl-C there
// ends the program at once, changing nothing.
TEST_F(StubExtract, AtTheOverwriteQuestionEnterAsksAgainAndCtrlCEndsTheRun) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qr", zip));
  const fs::path setup = Setup(zip);
  const fs::path out = dir.Root() / "out";
  WriteFile(out / "readme.txt", "mine\n");
  // Runs the stub on a pseudo-terminal, so it asks the overwrite question and reads the answer
  // from what is typed.
  test::TPtyRun stub(setup.string(), {"--dest", out.string()});
  ASSERT_TRUE(stub.Started());
  ASSERT_TRUE(stub.WaitFor("[Y]es")) << stub.Shown();
  stub.Type("\n");
  // Searching from one past the first prompt waits for a second one, proving that the lone Enter
  // was not taken as an answer.
  ASSERT_TRUE(stub.WaitFor("[Y]es", stub.Shown().find("[Y]es") + 1)) << stub.Shown();
  // The terminal turns "\x03" into an interrupt; 130, rather than the -1 that Wait gives for death
  // by a signal, means the stub ended itself, and readme.txt stays unchanged.
  stub.Type("\x03");
  EXPECT_EQ(stub.Wait(), 130) << stub.Shown();
  EXPECT_EQ(ReadFile(out / "readme.txt"), "mine\n");

  // The same at the terminal dialog's own prompt.
  test::TPtyRun dialog(setup.string(), {"--console"});
  ASSERT_TRUE(dialog.Started());
  ASSERT_TRUE(dialog.WaitFor("\n> ")) << dialog.Shown();
  dialog.Type("\x03");
  EXPECT_EQ(dialog.Wait(), 130) << dialog.Shown();
}

TEST_F(StubExtract, TestFindsADamagedItemAndListsTheGoodOnes) {
  if (!Found("zip")) GTEST_SKIP() << "zip is needed to make the archive";
  MakeSource(false);
  const fs::path zip = dir.Root() / "made.zip";
  ASSERT_TRUE(Pack("zip -qr -0", zip));
  fs::path setup = Setup(zip);
  TResult run = Run(setup, "--test");
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("No errors found.\n"), std::string::npos) << run.Out;

  // Flip a byte inside the stored text: its CRC no longer fits.
  std::string image = ReadFile(setup);
  // find takes the first occurrence; '9' + 1 is ':', so "19999 l" becomes ":9999 l" and only that
  // file's CRC stops fitting.
  const size_t at = image.find("19999 l");
  ASSERT_NE(at, std::string::npos);
  image[at] = '9' + 1;
  WriteFile(setup, image);
  run = Run(setup, "--test");
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("1 item was not tested good (1 failed: "), std::string::npos) << run.Err;
  // The good items are still listed after the damaged one fails.
  EXPECT_NE(run.Out.find("  dir/sub/random.bin\n"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace kelvane
