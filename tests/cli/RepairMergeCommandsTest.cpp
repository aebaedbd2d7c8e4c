// Repair and merge as the tool runs them: what they leave is read by us and by
// other tools, damage is named and never hidden, and an interrupted change is
// rolled back first.
#include <gtest/gtest.h>

#include <filesystem>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

class CliRepairMerge : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  int Run(const std::vector<std::string>& args) { return RunCli(args, P("work")).Status; }
  // Our test and each peer's that is installed: 0 for a sound archive.
  std::vector<std::pair<std::string, int>> Tests(const std::string& archive) {
    std::vector<std::pair<std::string, int>> results{{"kelvane", Run({"test", "-q", archive})}};
    const std::string q = ShellQuoted(P("work/" + archive));
    for (const auto& [tool, command] :
         {std::pair<std::string, std::string>{"unzip", "unzip -tq " + q}, {"7zz", "7zz t " + q}})
      if (HasTool(tool)) results.emplace_back(tool, Shell(command).Status);
    return results;
  }
  void ExpectSound(const std::string& archive) {
    for (const auto& [tool, status] : Tests(archive))
      EXPECT_EQ(status, 0) << tool << " on " << archive;
  }

  TempDir FDir;
};

TEST_F(CliRepairMerge, MergingSharedNamesLeavesAnArchiveEveryReaderTakes) {
  WriteFile(P("work/a.txt"), "first");
  WriteFile(P("work/b.txt"), "second");
  ASSERT_EQ(Run({"add", "base.zip", "a.txt", "b.txt"}), 0);
  const std::string base = ReadWhole(P("work/base.zip"));
  for (const char* mode : {"never", "always", "newer", "older"}) {
    SCOPED_TRACE(mode);
    WriteFile(P("work/base.zip"), base);
    ASSERT_EQ(Run({"merge", "-q", "base.zip", "base.zip", "--overwrite", mode}), 0);
    ExpectSound("base.zip");
    // Five and six bytes do not get smaller deflated.
    EXPECT_EQ(PeerListing(P("work/base.zip")), "a.txt 0 0\nb.txt 0 0\ncomment=\n");
  }
}

TEST_F(CliRepairMerge, ASplitSetRepairedInPlaceBecomesOneSoundFile) {
  for (int i = 0; i < 4; ++i)
    WriteFile(P("work/src/f" + std::to_string(i)), Noise(40000, uint32_t(i)));
  ASSERT_EQ(Run({"add", "-q", "--split", "65536", "set.zip", "src"}), 0);
  ASSERT_TRUE(std::filesystem::exists(P("work/set.z02")));
  EXPECT_EQ(Run({"repair", "-q", "set.zip"}), 0);
  EXPECT_FALSE(std::filesystem::exists(P("work/set.z01")));
  ExpectSound("set.zip");
}

// Words that deflate well, so that a flipped bit is decoded past.
std::string Words(size_t count) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "zeta", "theta"};
  std::string text;
  uint32_t seed = 3;
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245 + 12345;
    text += std::string(kWords[(seed >> 16) % 6]) + " ";
  }
  return text;
}

// A damaged item (cut off inside its data, or deflated data with a flipped
// bit): named, left out by default; kept on request in a form that every
// reader still finds damaged.
TEST_F(CliRepairMerge, ADamagedItemIsNamedAndNeverLooksSound) {
  WriteFile(P("work/big.bin"), Noise(300000, 7));
  ASSERT_EQ(Run({"add", "-q", "-0", "stored.zip", "big.bin"}), 0);
  WriteFile(P("work/cut.zip"), ReadWhole(P("work/stored.zip")).substr(0, 200000));
  WriteFile(P("work/big.bin"), Words(50000));
  ASSERT_EQ(Run({"add", "-q", "deflated.zip", "big.bin"}), 0);
  std::string flipped = ReadWhole(P("work/deflated.zip"));
  flipped[flipped.find("PK\1\2") / 2] ^= 0x01;
  WriteFile(P("work/flipped.zip"), flipped);
  for (const std::string source : {"cut.zip", "flipped.zip"}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(source + (keep ? " --keep-damaged" : ""));
      std::vector<std::string> args{"repair", source, "-o", "fixed.zip"};
      if (keep) args.push_back("--keep-damaged");
      const TCliRun run = RunCli(args, P("work"));
      EXPECT_EQ(run.Status, 1);
      const char* named = keep ? "big.bin: damaged; what could be decoded of it is kept"
                               : "big.bin: damaged; left out";
      EXPECT_NE(run.Err.find(named), std::string::npos) << run.Err;
      if (!keep) {
        EXPECT_EQ(PeerListing(P("work/fixed.zip")), "comment=\n");
        continue;
      }
      for (const auto& [tool, status] : Tests("fixed.zip"))
        EXPECT_NE(status, 0) << tool;
    }
  }
}

// Every AES item in Archive, as its bytes say: "name version crc-local
// crc-central" per item, with the format version of its AES field in each
// header (they must agree).
std::string AesHeaders(const std::string& archive) {
  return Shell(
             "python3 -c \"import sys, struct, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1]); f = open(sys.argv[1], 'rb')\n"
             "def aes(extra):\n"
             "  at = extra.find(bytes([1, 0x99, 7, 0]))\n"
             "  return -1 if at < 0 else struct.unpack('<H', extra[at + 4:at + 6])[0]\n"
             "for i in z.infolist():\n"
             "  f.seek(i.header_offset); h = f.read(30)\n"
             "  n, e = struct.unpack('<HH', h[26:30]); f.seek(n, 1)\n"
             "  local = aes(f.read(e)); central = aes(i.extra)\n"
             "  crc = struct.unpack('<I', h[14:18])[0]\n"
             "  print(i.filename, local if local == central else 'disagree', crc, i.CRC)\" " +
             ShellQuoted(archive))
      .Out;
}

// AES items (version 2) carry 0 for their CRC-32 through every command that
// writes or copies them, and every reader still takes them.
TEST_F(CliRepairMerge, AesItemsKeepNoChecksumThroughEveryCommand) {
  WriteFile(P("work/a.txt"), Words(2000));
  WriteFile(P("work/b.txt"), "bee");
  WriteFile(P("work/c.txt"), "");
  const std::vector<std::string> aes{"-p", "pw", "--encryption", "aes256"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, aes.begin(), aes.end());
    return args;
  };
  const struct {
    const char* What;
    std::vector<std::string> Args;
    const char* Archive;
    const char* Items;
  } steps[] = {
      {"add", with({"add", "-q", "x.zip", "a.txt", "b.txt"}), "x.zip",
       "a.txt 2 0 0\nb.txt 2 0 0\n"},
      {"add beside kept items", with({"add", "-q", "x.zip", "c.txt"}), "x.zip",
       "a.txt 2 0 0\nb.txt 2 0 0\nc.txt 2 0 0\n"},
      {"rename",
       {"rename", "-q", "x.zip", "b.txt", "bb.txt"},
       "x.zip",
       "a.txt 2 0 0\nbb.txt 2 0 0\nc.txt 2 0 0\n"},
      {"delete", {"delete", "-q", "x.zip", "c.txt"}, "x.zip", "a.txt 2 0 0\nbb.txt 2 0 0\n"},
      {"merge", {"merge", "-q", "m.zip", "x.zip"}, "m.zip", "a.txt 2 0 0\nbb.txt 2 0 0\n"},
      {"repair", {"repair", "-q", "-p", "pw", "m.zip"}, "m.zip", "a.txt 2 0 0\nbb.txt 2 0 0\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    ASSERT_EQ(Run(step.Args), 0);
    EXPECT_EQ(AesHeaders(P("work/") + step.Archive), step.Items);
    EXPECT_EQ(Run({"test", "-q", "-p", "pw", step.Archive}), 0);
    if (HasTool("7zz")) {
      EXPECT_EQ(Shell("7zz t -ppw " + ShellQuoted(P("work/") + step.Archive)).Status, 0);
    }
  }
  // The authentication code alone tells damaged data. Stored, a flipped byte
  // still decodes, and --keep-damaged keeps it.
  ASSERT_EQ(Run(with({"add", "-q", "-0", "s.zip", "a.txt"})), 0);
  std::string flipped = ReadWhole(P("work/s.zip"));
  flipped[100] ^= 0x01;  // in the encrypted data of a.txt
  WriteFile(P("work/flipped.zip"), flipped);
  EXPECT_EQ(Run({"test", "-q", "-p", "pw", "flipped.zip"}), 1);
  // Kept, it is encrypted as it was, and its code marks it damaged.
  const TCliRun kept =
      RunCli({"repair", "-p", "pw", "flipped.zip", "-o", "kept.zip", "--keep-damaged"}, P("work"));
  EXPECT_EQ(kept.Status, 1) << kept.Err;
  EXPECT_EQ(AesHeaders(P("work/kept.zip")), "a.txt 2 0 0\n");
  EXPECT_EQ(Run({"test", "-q", "-p", "pw", "kept.zip"}), 1);
  if (HasTool("7zz")) {
    EXPECT_NE(Shell("7zz t -ppw " + ShellQuoted(P("work/kept.zip"))).Status, 0);
  }
}

TEST_F(CliRepairMerge, RepairInPlaceRollsBackAKilledCommitFirst) {
  WriteFile(P("work/seed.txt"), "seed");
  ASSERT_EQ(Run({"add", "base.zip", "seed.txt"}), 0);
  // More -v output than the pipe holds: the commit waits while the test does
  // not read.
  for (int i = 0; i < 300; ++i)
    WriteFile(P("work/tree/file_with_a_long_name_to_fill_the_pipe_" + std::to_string(i)),
              std::string(1000, char('a' + i % 26)));
  TPipedCli cli({"add", "base.zip", "tree", "-v"}, P("work"), P("err"));
  ASSERT_TRUE(cli.ReadLine());
  cli.Signal(SIGKILL);
  cli.Wait();
  const auto sideFileLeft = [&] {
    for (const auto& e : std::filesystem::directory_iterator(P("work")))
      if (e.path().filename().string().starts_with(".kelvane-")) return true;
    return false;
  };
  ASSERT_TRUE(sideFileLeft());

  const TCliRun repair = RunCli({"repair", "base.zip"}, P("work"));
  EXPECT_EQ(repair.Status, 0) << repair.Err;
  EXPECT_NE(repair.Err.find("base.zip: a change of an earlier run was interrupted; it was rolled "
                            "back"),
            std::string::npos)
      << repair.Err;
  EXPECT_EQ(PeerListing(P("work/base.zip")), "seed.txt 0 0\ncomment=\n");
  EXPECT_FALSE(sideFileLeft());
}

}  // namespace
}  // namespace kelvane::test
