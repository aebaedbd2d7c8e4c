// What add stores of files that are not what their size says: files in /proc
// (size 0), files that grow or shrink while they are read, trees deeper than
// a path can name, and data that Deflate does not make smaller. Peers read
// every archive, with Zip64 records on every item as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

// Per item, from python3's zipfile (which checks every CRC when it reads):
// "<name> <method> <size> <compressed size> <sha1>".
std::string PeerItems(const std::string& archive, const std::string& password = "") {
  // The password travels as a second argument; an empty one encodes to empty bytes, which the "or
  // None" turns into no password at all. Folders are read as empty data, so their line ends with
  // the SHA-1 of nothing. An item whose CRC does not match makes zipfile raise, so the output
  // stops before that item's line.
  return Shell(
             "python3 -c \"import hashlib, sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "for i in z.infolist():\n"
             "  data = b'' if i.is_dir() else z.read(i, pwd=sys.argv[2].encode() or None)\n"
             "  print(i.filename, i.compress_type, i.file_size, i.compress_size, "
             "hashlib.sha1(data).hexdigest())\" " +
             ShellQuoted(archive) + " " + ShellQuoted(password))
      .Out;
}

// The data goes through a file in Dir because sha1sum reads files; only the first 40 characters of
// its line are kept, the hexadecimal digest.
std::string Sha1Of(const std::string& data, const std::string& dir) {
  WriteFile(dir + "/sha1-input", data);
  std::string sum = Shell("sha1sum " + ShellQuoted(dir + "/sha1-input") + " | cut -c1-40").Out;
  if (!sum.empty()) sum.pop_back();  // the line's end
  return sum;
}

// The same seed always yields the same bytes, so a test can write a file and later rebuild its
// contents; each byte is the low eight bits of one generator output.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Every run uses "work" as its folder, and SetUp creates it because some tests pass in files from
// elsewhere and write nothing there first.
class CliSources : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  TCliRun Run(std::vector<std::string> args) { return RunCli(args, P("work")); }
  void SetUp() override { std::filesystem::create_directories(P("work")); }

  TempDir FDir;
};

// An empty run.Err means reading past the stated size of 0 must not count as a change of size.
// /proc/version is compared byte for byte. /proc/cpuinfo can differ between two reads, so only its
// size is checked.
TEST_F(CliSources, FilesThatStateSizeZeroAreReadToTheirEnd) {
  const std::string version = ReadWhole("/proc/version");
  if (version.empty()) GTEST_SKIP() << "no /proc here";
  const TCliRun run = Run({"add", "proc.zip", "/proc/version", "/proc/cpuinfo"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const TCliRun out = Run({"x", "proc.zip", "-d", "out"});
  ASSERT_EQ(out.Status, 0) << out.Err;
  EXPECT_EQ(ReadWhole(P("work/out/proc/version")), version);
  EXPECT_GT(std::filesystem::file_size(P("work/out/proc/cpuinfo")), 100u);
}

// Made and removed through open folders: the paths are longer than the
// system takes whole. Long folder names get there in few levels.
class TDeepTree {
 public:
  // 25 levels of this name give the 5,000 bytes of path the test below relies on.
  static inline const std::string Folder = std::string(200, 'd');

  // Each level is made and entered relative to the descriptor of the one above, so the system is
  // never given the whole long path. If an open fails, the loop stops, no leaf is written and
  // Made() stays false. A mkdirat that fails because the folder already exists does no harm, since
  // openat still enters it.
  TDeepTree(const std::string& root, int depth) : FRoot(root), FDepth(depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      ::mkdirat(fd, Folder.c_str(), 0755);
      const int next = ::openat(fd, Folder.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    if (fd < 0) return;
    const int leaf = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FMade = leaf >= 0 && ::write(leaf, "leaf", 4) == 4;
    if (leaf >= 0) ::close(leaf);
    ::close(fd);
  }
  // The descriptors are opened again down the chain and all kept, so that removal can go upward.
  // The leaf goes first, then each folder is closed and removed through its parent, deepest first,
  // because AT_REMOVEDIR only takes an empty folder.
  ~TDeepTree() {
    std::vector<int> fds{::open(FRoot.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < FDepth && fds.back() >= 0; ++i)
      fds.push_back(::openat(fds.back(), Folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fds.back() >= 0) ::unlinkat(fds.back(), "leaf.txt", 0);
    for (size_t i = fds.size() - 1; i > 0; --i) {
      if (fds[i] >= 0) ::close(fds[i]);
      if (fds[i - 1] >= 0) ::unlinkat(fds[i - 1], Folder.c_str(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0) ::close(fds[0]);
  }
  bool Made() const { return FMade; }

 private:
  std::string FRoot;
  int FDepth;
  bool FMade = false;
};

// Either outcome passes: the leaf stored and the run succeeding, or the leaf left out with status
// 1 and its path named. Either way top.txt must be stored.
TEST_F(CliSources, ATreeDeeperThanAPathCanNameIsStoredOrNamed) {
  std::filesystem::create_directories(P("work/t"));
  WriteFile(P("work/t/top.txt"), "top");
  TDeepTree tree(P("work/t"), 25);  // 5,000 bytes of path
  ASSERT_TRUE(tree.Made());
  const TCliRun run = Run({"add", "deep.zip", "t"});
  const std::string items = PeerItems(P("work/deep.zip"));
  EXPECT_NE(items.find("t/top.txt "), std::string::npos) << run.Err;
  if (items.find("/leaf.txt ") != std::string::npos) {
    EXPECT_EQ(run.Status, 0) << run.Err;
  } else {
    // Left out: named, and the run fails.
    EXPECT_EQ(run.Status, 1);
    const std::string& d = TDeepTree::Folder;
    // The named path is too long to print whole, so the check looks for the first two levels only.
    // The failure messages show the start and the end of the errors.
    EXPECT_NE(run.Err.find("t/" + d + "/" + d + "/"), std::string::npos) << run.Err.substr(0, 300);
    EXPECT_NE(run.Err.find("too long"), std::string::npos) << run.Err.substr(run.Err.size() - 300);
  }
}

// The folder's mode is set back to 0755 right after the run, before any check can stop the test,
// so the temporary tree can still be removed.
TEST_F(CliSources, AFolderThatCannotBeListedIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  WriteFile(P("work/t/top.txt"), "top");
  WriteFile(P("work/t/shut/inside.txt"), "inside");
  ::chmod(P("work/t/shut").c_str(), 0);
  const TCliRun run = Run({"add", "shut.zip", "t"});
  ::chmod(P("work/t/shut").c_str(), 0755);
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("t/shut: the folder cannot be listed: Permission denied"),
            std::string::npos)
      << run.Err;
  // The unreadable folder must not keep the rest of the tree out of the archive.
  EXPECT_NE(PeerItems(P("work/shut.zip")).find("t/top.txt "), std::string::npos);
}

// The case names and the file's opening comment say the preloaded shim changes a file's size while
// it is being read. The checks demand that, afterward, the file holds NewSize bytes and the
// archive item has that size and that SHA-1. The run must end with status 1, naming the file and
// giving a warning.
TEST_F(CliSources, AFileWhoseSizeChangesWhileReadIsStoredAsReadAndNamed) {
  struct TCase {
    const char* Command;
    const char* Name;
    size_t Size;
    size_t NewSize;
  } cases[] = {
      {"add", "grows.txt", 4000, 100000},
      {"add", "shrinks.txt", 4000, 1000},
      {"add", "emptied.txt", 4000, 0},
      // Several chunks, deflated on several cores.
      {"add", "big-shrinks.txt", 5 << 20, 3 << 20},
      {"add", "big-grows.txt", 3 << 20, 5 << 20},
      // Stays on the disk: the archive does not hold what it now holds.
      {"move", "moved.txt", 4000, 6000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text;
    while (text.size() < c.Size)
      text += "line " + std::to_string(text.size()) + " of the file\n";
    text.resize(c.Size);
    WriteFile(P("work/") + c.Name, text);
    ::setenv("LD_PRELOAD", KELVANE_RESIZE_SHIM, 1);
    // In a sanitized build the shim comes before the sanitizer's runtime.
    const char* given = std::getenv("ASAN_OPTIONS");
    // The earlier ASAN_OPTIONS are kept and restored after the run, so the next case does not add
    // the same option again.
    const std::string asanBefore = given ? given : "";
    ::setenv("ASAN_OPTIONS", (asanBefore + ":verify_asan_link_order=0").c_str(), 1);
    ::setenv("KEL_RESIZE_FILE", c.Name, 1);
    ::setenv("KEL_RESIZE_TO", std::to_string(c.NewSize).c_str(), 1);
    // Each case writes its own archive, named after its file, so no case finds another's items.
    const std::string archive = std::string(c.Name) + ".zip";
    const TCliRun run = Run({c.Command, archive, c.Name});
    ::unsetenv("LD_PRELOAD");
    ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find(P("work/") + c.Name + ": its size changed"), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("warning: "), std::string::npos) << run.Err;
    const std::string now = ReadWhole(P("work/") + c.Name);
    ASSERT_EQ(now.size(), c.NewSize);
    const std::string sha = Sha1Of(now, P("."));
    const std::string line = PeerItems(P("work/" + archive));
    EXPECT_NE(line.find(std::string(c.Name) + " "), std::string::npos) << line;
    // The size is looked for between spaces, so that "1000" does not match inside "100000".
    EXPECT_NE(line.find(" " + std::to_string(c.NewSize) + " "), std::string::npos) << line;
    EXPECT_NE(line.find(sha), std::string::npos) << line;
  }
}

// Per item as 7zz lists it: "<path> <method> <size> <packed size>", the
// method's words joined by "-" ("AES-256-Store", "ZipCrypto-Deflate").
std::map<std::string, std::string> SevenZipItems(const std::string& archive,
                                                 const std::string& password) {
  // awk remembers the last Path, Size and Packed Size it has seen and prints them when a Method
  // line comes, with the method's spaces turned into dashes.
  const TShellRun run = Shell("7zz l -slt -p" + ShellQuoted(password) + " " + ShellQuoted(archive) +
                              " | awk -F' = ' '/^Path = /{p=$2} /^Size = /{s=$2} "
                              "/^Packed Size = /{k=$2} /^Method = /{gsub(\" \", \"-\", $2); "
                              "print p, $2, s, k}'");
  std::map<std::string, std::string> items;
  std::istringstream lines(run.Out);
  // The first word becomes the key and the rest of the line, without its leading space, the value.
  // The names used here have no spaces.
  for (std::string path, rest; lines >> path && std::getline(lines, rest);)
    items[path] = rest.substr(1);
  return items;
}

// stderr is merged into out, so a warning or error anywhere, in any case, fails the check even
// when 7zz ends with "Everything is Ok".
bool SevenZipTestsClean(const std::string& archive, const std::string& password, std::string& out) {
  out = Shell("7zz t -p" + ShellQuoted(password) + " " + ShellQuoted(archive) + " 2>&1").Out;
  std::string lower = out;
  for (char& ch : lower)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out.find("Everything is Ok") != std::string::npos &&
         lower.find("warning") == std::string::npos && lower.find("error") == std::string::npos;
}

// Deflate that does not make an item smaller is undone on every path: one
// chunk, several chunks on several cores, files deflated ahead of the writer,
// encrypted items and volumes. Text next to it stays deflated.
TEST_F(CliSources, DataThatDeflateDoesNotShrinkIsStored) {
  if (!HasTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  // The map visits its names in order, so the seeds are 1, 2 and 3 in turn. For example,
  // a-small.bin in aes.zip must list as "AES-256-Store 500000 500028".
  const std::map<std::string, size_t> random = {
      {"a-small.bin", 500000}, {"b-middle.bin", 20000}, {"c-big.bin", 3 << 20}};
  uint32_t seed = 1;
  for (const auto& [name, size] : random)
    WriteFile(P("work/in/") + name, RandomBytes(size, seed++));
  // Only m0.bin has its method checked, and its sizes are not.
  for (int i = 0; i < 6; ++i)
    WriteFile(P("work/in/m" + std::to_string(i) + ".bin"), RandomBytes(30000, 10 + i));
  // A run of one letter shrinks well, so this file must stay deflated next to the stored ones.
  WriteFile(P("work/in/text.txt"), std::string(50000, 't'));
  struct TCase {
    const char* Archive;
    std::vector<std::string> Options;
    const char* Method;  // of the random files
    size_t Overhead;     // bytes of encryption around each item's data
  } cases[] = {
      {"plain.zip", {}, "Store", 0},
      {"level9.zip", {"--level", "9"}, "Store", 0},
      {"zipcrypto.zip", {"-p", "pw", "--encryption", "zipcrypto"}, "ZipCrypto-Store", 12},
      {"aes.zip", {"-p", "pw"}, "AES-256-Store", 28},
      {"split.zip", {"--split", "1m"}, "Store", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    // The archive is written one level above "in", so adding "." does not take in the archive
    // itself.
    std::vector<std::string> args = {"add", std::string("../") + c.Archive, "."};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TCliRun run = RunCli(args, P("work/in"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::string out;
    // Every archive is tested and listed with "pw", whether or not it is encrypted.
    EXPECT_TRUE(SevenZipTestsClean(P("work/") + c.Archive, "pw", out)) << out;
    const auto items = SevenZipItems(P("work/") + c.Archive, "pw");
    for (const auto& [name, size] : random) {
      const auto it = items.find(name);
      ASSERT_NE(it, items.end()) << name;
      EXPECT_EQ(it->second, std::string(c.Method) + " " + std::to_string(size) + " " +
                                std::to_string(size + c.Overhead))
          << name;
    }
    ASSERT_TRUE(items.count("m0.bin"));
    EXPECT_EQ(items.at("m0.bin").substr(0, std::string(c.Method).size() + 1),
              std::string(c.Method) + " ");
    ASSERT_TRUE(items.count("text.txt"));
    EXPECT_NE(items.at("text.txt").find("Deflate"), std::string::npos) << items.at("text.txt");
  }
}

// Every record written with Zip64 values, read without a word by each peer:
// files, empty files, folders, links, encrypted items, volumes and the end
// records.
TEST_F(CliSources, Zip64RecordsOnEveryItemAreReadWithoutWarnings) {
  // The test is skipped unless all four peers are installed, because the cases that every peer
  // reads need all of them.
  for (const char* tool : {"7zz", "unzip", "bsdtar", "python3"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed";
  WriteFile(P("work/in/f.txt"), std::string(3000, 'f'));
  WriteFile(P("work/in/empty.txt"), "");
  WriteFile(P("work/in/sub/g.bin"), RandomBytes(200000, 5));
  std::filesystem::create_directories(P("work/in/empty folder"));
  std::filesystem::create_symlink("f.txt", P("work/in/link"));
  struct TCase {
    const char* Archive;
    std::vector<std::string> Options;
    bool AllPeers;  // unzip, bsdtar and python3 read neither AES nor volumes
  } cases[] = {
      {"plain.zip", {}, true},
      {"stored.zip", {"-0"}, true},
      {"zipcrypto.zip", {"-p", "pw", "--encryption", "zipcrypto"}, true},
      {"aes.zip", {"-p", "pw"}, false},
      {"split.zip", {"--split", "64k"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    // "--zip64 always" asks for Zip64 values on every record, even on these small items.
    std::vector<std::string> args = {"add", std::string("../") + c.Archive, ".", "--zip64",
                                     "always"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TCliRun run = RunCli(args, P("work/in"));
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string a = ShellQuoted(P("work/") + c.Archive);
    std::string out;
    EXPECT_TRUE(SevenZipTestsClean(P("work/") + c.Archive, "pw", out)) << out;
    if (!c.AllPeers) continue;
    // unzip must end with status 0, report "No errors detected" and print no warning.
    const TShellRun unzip = Shell("unzip -t -P pw " + a + " 2>&1");
    EXPECT_EQ(unzip.Status, 0) << unzip.Out;
    EXPECT_NE(unzip.Out.find("No errors detected"), std::string::npos) << unzip.Out;
    EXPECT_EQ(unzip.Out.find("warning"), std::string::npos) << unzip.Out;
    // bsdtar's listing must show the empty folder as its own item.
    const TShellRun bsdtar = Shell("bsdtar -tvf " + a + " 2>&1");
    EXPECT_EQ(bsdtar.Status, 0) << bsdtar.Out;
    EXPECT_NE(bsdtar.Out.find("empty folder/"), std::string::npos) << bsdtar.Out;
    // "-W error" turns any Python warning into a failure. testzip returns None only when every
    // item reads with a matching CRC, so the output must be exactly "None\n".
    const TShellRun python = Shell(
        "python3 -W error -c \"import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "z.setpassword(b'pw')\n"
        "print(z.testzip())\" " +
        a + " 2>&1");
    EXPECT_EQ(python.Out, "None\n");
  }
}

}  // namespace
}  // namespace kelvane::test
