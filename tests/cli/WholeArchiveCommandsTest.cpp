// kelvane sfx, merge and repair: commands that take whole archives, checked
// by what unzip and python3 zipfile read from their outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "WriteSupport.h"

namespace kelvane::test {
namespace {

// Each test gets its own temporary directory. P maps names into it, and Run starts the tool with
// that directory as its working directory, so the names in the tests stay relative.
class CliWhole : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  // P("") is the directory itself, used here as the working directory and elsewhere as the target
  // of "cd".
  TCliRun Run(std::vector<std::string> args) { return RunCli(args, P("")); }
  // "name=content" per item, in directory order, as python3 reads them.
  std::string Contents(const std::string& archive) {
    // Shell appends 2>&1, so a Python error, such as the CRC failure checked near the end, shows
    // up in the returned text after the lines already printed.
    return Shell(
               "python3 -c \"import sys, zipfile\n"
               "z = zipfile.ZipFile(sys.argv[1])\n"
               "for i in z.infolist(): print(i.filename + '=' + z.read(i).decode())\" " +
               ShellQuoted(P(archive)))
        .Out;
  }
  // A file whose modification time is Stamp (seconds since 1970).
  void WriteDated(const std::string& name, const std::string& text, time_t stamp) {
    WriteFile(P(name), text);
    // Access and modification time both get the same stamp, and the result of utime is not
    // checked.
    const utimbuf times{stamp, stamp};
    ::utime(P(name).c_str(), &times);
  }

  TempDir FDir;
};

TEST_F(CliWhole, SfxWritesARunnableProgramAndRefusesWhatItCannotMake) {
  WriteFile(P("in/o.txt"), "o");
  ASSERT_EQ(Run({"add", "t.zip", "in"}).Status, 0);
  // The archive's bytes before sfx runs. sfx must leave its input as it was, and the refused case
  // that names t.zip as its output must not touch it.
  const std::string before = ReadWhole(P("t.zip"));

  const TCliRun run = Run({"sfx", "t.zip", "setup", "--stub", "console", "-q"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReadWhole(P("t.zip")), before);
  struct stat st {};
  ASSERT_EQ(::stat(P("setup").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  // --dest out keeps the stored "in/" prefix, so the item lands at out/in/o.txt.
  const TShellRun extracted = Shell("cd " + ShellQuoted(P("")) + " && ./setup --dest out");
  EXPECT_EQ(extracted.Status, 0) << extracted.Out;
  EXPECT_EQ(ReadWhole(P("out/in/o.txt")), "o");
  // Offsets count the stub: no stray bytes for unzip.
  const TShellRun test = Shell("unzip -t " + ShellQuoted(P("setup")));
  EXPECT_EQ(test.Status, 0) << test.Out;
  // The check is on unzip's text as well as its status, so a warning about bytes before the
  // archive still fails the test.
  EXPECT_EQ(test.Out.find("extra bytes"), std::string::npos) << test.Out;

  // Files that are no program of this system.
  WriteFile(P("in/hostname"), "myhost\n");
  // Built so the stub check reports a Windows program rather than a file without ELF, as the
  // Windows case below expects.
  WriteFile(P("in/tool.exe"), "MZ" + std::string(0x3A, '\0') + std::string("\x40\0\0\0PE\0\0", 8) +
                                  std::string(20, '\0'));
  // Output is the file the refused command names. Says is a substring its error output must
  // contain.
  struct TCase {
    std::vector<std::string> Args;
    std::string Output;
    std::string Says;
  } refused[] = {
      {{"sfx", "setup", "again", "--stub", "console"}, "again", "stub"},  // a stub already
      {{"sfx", "missing.zip", "m", "--stub", "console"}, "m", "missing.zip"},
      {{"sfx", "t.zip", "n", "--stub", "no-such-stub"}, "n", "no-such-stub is not a file"},
      {{"sfx", "t.zip", "t.zip", "--stub", "console"}, "t.zip", "t.zip"},  // its own archive
      {{"sfx", "t.zip", "h", "--stub", P("in/hostname")},
       "h",
       "in/hostname is not a Linux program (no ELF file): a stub must be a program of this "
       "system"},
      {{"sfx", "t.zip", "w", "--stub", P("in/tool.exe")},
       "w",
       "in/tool.exe is a Windows program, not a Linux one"},
      {{"sfx", "t.zip", "p", "--stub", P("in")}, "p", "is not a file"},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.Args[1] + " -> " + c.Output);
    // Only t.zip exists before its case. `before` holds a whole archive, so an empty `existing`
    // means the output must not be created at all.
    const std::string existing = c.Output == "t.zip" ? before : "";
    const TCliRun bad = Run(c.Args);
    EXPECT_EQ(bad.Status, 1) << bad.Err;
    EXPECT_NE(bad.Err.find(c.Says), std::string::npos) << bad.Err;
    if (existing.empty()) {
      EXPECT_FALSE(std::filesystem::exists(P(c.Output)));
    } else {
      EXPECT_EQ(ReadWhole(P(c.Output)), existing);
    }
  }
  // Nothing is left beside the outputs.
  size_t files = 0;
  // The iteration is not recursive, so the files under in/ do not count. A partial output or side
  // file left by any refused case would raise the count.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(P("")))
    ++files;
  EXPECT_EQ(files, 4u);  // in, t.zip, setup, out
}

TEST_F(CliWhole, MergeTakesTheUnionAndDecidesSharedNamesByTheOverwriteMode) {
  // a's files carry the earlier time, 1600000000 against b's 1700000000. This gives the newer and
  // older modes a definite answer for same.txt.
  WriteDated("a/same.txt", "older", 1600000000);
  WriteDated("a/only-a.txt", "A", 1600000000);
  WriteDated("b/same.txt", "newer", 1700000000);
  WriteDated("b/only-b.txt", "B", 1700000000);
  // The working directory is a/ (and b/ below), so the items are stored without a directory
  // prefix.
  ASSERT_EQ(RunCli({"add", P("a.zip"), "same.txt", "only-a.txt"}, P("a")).Status, 0);
  ASSERT_EQ(RunCli({"add", P("b.zip"), "same.txt", "only-b.txt"}, P("b")).Status, 0);
  // b.zip behind a stub: merged all the same.
  ASSERT_EQ(Run({"sfx", "b.zip", "b-setup", "--stub", "console"}).Status, 0);

  // Options go after "merge <target> b-setup". Contents is the expected Contents() output.
  struct TCase {
    std::vector<std::string> Options;
    std::string Contents;
  } cases[] = {
      {{}, "same.txt=older\nonly-a.txt=A\nonly-b.txt=B\n"},
      {{"--overwrite", "never"}, "same.txt=older\nonly-a.txt=A\nonly-b.txt=B\n"},
      {{"--overwrite", "always"}, "same.txt=newer\nonly-a.txt=A\nonly-b.txt=B\n"},
      {{"--overwrite", "newer"}, "same.txt=newer\nonly-a.txt=A\nonly-b.txt=B\n"},
      {{"--overwrite", "older"}, "same.txt=older\nonly-a.txt=A\nonly-b.txt=B\n"},
  };
  // m0.zip to m4.zip are each a fresh copy of a.zip. Trace for same.txt, where b's copy is newer:
  // "always" and "newer" take b's text, while the default, "never" and "older" keep a's. The item
  // stays first either way.
  int n = 0;
  for (const TCase& c : cases) {
    const std::string target = "m" + std::to_string(n++) + ".zip";
    SCOPED_TRACE(target);
    std::filesystem::copy_file(P("a.zip"), P(target));
    // b-setup is the self-extractor of b.zip, so merge must find the archive behind the stub.
    std::vector<std::string> args = {"merge", target, "b-setup"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TCliRun run = Run(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The directory lists every item once, in the order python3 reads them.
    std::string got = Contents(target);
    EXPECT_EQ(got, c.Contents);
    // A zero status means every item's data matches its stored CRC.
    EXPECT_EQ(Shell("unzip -tq " + ShellQuoted(P(target))).Status, 0);
  }

  // A missing ARCHIVE is made; a bad OTHER changes nothing and is named.
  EXPECT_EQ(Run({"merge", "new.zip", "a.zip", "b.zip"}).Status, 0);
  EXPECT_EQ(Contents("new.zip"), "same.txt=older\nonly-a.txt=A\nonly-b.txt=B\n");
  // 500 x's hold no zip signature at all.
  WriteFile(P("not-a-zip"), std::string(500, 'x'));
  const std::string kept = ReadWhole(P("a.zip"));
  for (const char* other : {"not-a-zip", "missing.zip"}) {
    const TCliRun bad = Run({"merge", "a.zip", other});
    EXPECT_EQ(bad.Status, 1) << other;
    EXPECT_NE(bad.Err.find(other), std::string::npos) << bad.Err;
    EXPECT_EQ(ReadWhole(P("a.zip")), kept) << other;
  }
  // An unknown mode gives status 2, a usage error, where a failed merge gives 1.
  EXPECT_EQ(Run({"merge", "a.zip", "b.zip", "--overwrite", "sometimes"}).Status, 2);
  EXPECT_FALSE(std::filesystem::exists(P("none.zip")));
  // When the only other archive is bad, the missing target is not created.
  EXPECT_EQ(Run({"merge", "none.zip", "not-a-zip"}).Status, 1);
  EXPECT_FALSE(std::filesystem::exists(P("none.zip")));
}

TEST_F(CliWhole, RepairKeepsWhatCanBeReadWithItsTimes) {
  // The three items are 100 seconds apart, so a repair that mixed up their times would show in the
  // date_time comparison.
  WriteDated("src/one.txt", std::string(300, '1'), 1500000000);
  WriteDated("src/two.txt", "second item", 1500000100);
  std::string counting;
  for (int i = 0; i < 1000; ++i)
    counting += std::to_string(i * 7919 % 10007) + " ";
  WriteDated("src/three.txt", counting, 1500000200);
  // -X leaves out extra fields. three.txt is added alone with -0, so it is stored as is and is the
  // last item.
  ASSERT_EQ(Shell("cd " + ShellQuoted(P("src")) +
                  " && zip -qX ../z.zip one.txt two.txt && zip -qX0 ../z.zip three.txt")
                .Status,
            0);
  const std::string whole = ReadWhole(P("z.zip"));
  const std::string expected = "one.txt=" + std::string(300, '1') + "\ntwo.txt=second item\n" +
                               "three.txt=" + counting + "\n";
  // A Python command that prints each item's date_time. It is run on the repaired and the original
  // archive so their times can be compared.
  const std::string times =
      "python3 -c \"import sys, zipfile\n"
      "print([i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()])\" ";

  // The directory cut off: rebuilt from the items, in place.
  WriteFile(P("cut.zip"), whole.substr(0, whole.find("PK\1\2")));
  TCliRun run = Run({"repair", "cut.zip"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "cut.zip: 3 of 3 items kept, 0 of them damaged\n");
  EXPECT_EQ(Contents("cut.zip"), expected);
  EXPECT_EQ(Shell(times + ShellQuoted(P("cut.zip"))).Out,
            Shell(times + ShellQuoted(P("z.zip"))).Out);

  // The second item's local header broken: left out, named, the rest kept.
  std::string broken = whole;
  // Searching from 4 skips the first local header at offset 0, so this finds two.txt's header.
  const size_t second = broken.find("PK\3\4", 4);
  // This overwrites the header signature's third byte, so two.txt's header no longer matches.
  broken[second + 2] = 'X';
  WriteFile(P("broken.zip"), broken);
  run = Run({"repair", "broken.zip", "-o", "fixed.zip"});
  // Status 1 even though fixed.zip is written, because an item was left out.
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("two.txt: damaged; left out"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "fixed.zip: 2 of 3 items kept, 0 of them damaged\n");
  EXPECT_EQ(ReadWhole(P("broken.zip")), broken);
  EXPECT_EQ(Contents("fixed.zip"),
            "one.txt=" + std::string(300, '1') + "\nthree.txt=" + counting + "\n");

  // A byte in the middle of the third item's stored data changed: named and
  // left out; kept on request as far as it decodes, still failing its test.
  std::string hurt = whole;
  // This finds the header after two.txt's, then the name in it. Adding 9, the length of
  // "three.txt", points just past the name.
  const size_t third = hurt.find("three.txt", hurt.find("PK\3\4", second + 4)) + 9;
  // Half way from there to the directory start lies in three.txt's stored bytes. XOR with a
  // nonzero mask always changes the byte.
  hurt[third + (hurt.find("PK\1\2") - third) / 2] ^= 0x55;
  WriteFile(P("hurt.zip"), hurt);
  run = Run({"repair", "hurt.zip", "-o", "healed.zip"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("three.txt: damaged; left out"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out, "healed.zip: 2 of 3 items kept, 0 of them damaged\n");
  // With --keep-damaged, three.txt is kept and counted as damaged instead of left out.
  run = Run({"repair", "hurt.zip", "-o", "healed.zip", "--keep-damaged"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err.find("three.txt: damaged; what could be decoded of it is kept"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(run.Out, "healed.zip: 3 of 3 items kept, 1 of them damaged\n");
  const std::string healed = Contents("healed.zip");
  // The text up to "three.txt" covers one.txt and two.txt, which must come through intact.
  EXPECT_EQ(healed.substr(0, expected.find("three.txt")),
            expected.substr(0, expected.find("three.txt")));
  EXPECT_NE(healed.find("Bad CRC-32 for file 'three.txt'"), std::string::npos) << healed;
  // The stored CRC still belongs to the original data, so unzip's test fails on three.txt.
  EXPECT_NE(Shell("unzip -tq " + ShellQuoted(P("healed.zip"))).Status, 0);

  // Not an archive at all: an error, and the file as it was.
  WriteFile(P("text.zip"), "just text");
  // Text without any zip signature cannot be repaired.
  run = Run({"repair", "text.zip"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Err, "");
  EXPECT_EQ(ReadWhole(P("text.zip")), "just text");
}

}  // namespace
}  // namespace kelvane::test
