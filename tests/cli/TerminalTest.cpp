// kelvane at a terminal: its questions, what Enter alone and Ctrl-C do there.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliRun.h"
#include "PtyRun.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

// kFresh is what an extracted hello.txt holds; the "old" written by DestWithHello shows that
// nothing was overwritten.
const std::string kFresh = "Hello, world!\n";  // hello.txt in python.zip

// A destination where hello.txt already exists, holding "old".
std::string DestWithHello(TempDir& dir) {
  const std::string dest = dir.NativePath("out");
  fs::create_directories(dest);
  std::ofstream(dest + "/hello.txt") << "old";
  return dest;
}

// The text after "Comment:" is returned without its leading spaces. "?" stands for a listing with
// no Comment line, so it matches no expected comment.
std::string Comment(const std::string& archive) {
  const TCliRun run = RunCli({"info", archive});
  for (const std::string& line : Lines(run.Out))
    if (line.rfind("Comment:", 0) == 0) return line.substr(line.find_first_not_of(' ', 8));
  return "?";
}

TEST(CliTerminal, EnterAloneDoesNotAnswerTheOverwriteQuestion) {
  struct TCase {
    const char* Answer;  // typed after a first Enter alone
    std::string Content;
    int Status;
  } cases[] = {
      {"y\n", kFresh, 0}, {"n\n", "old", 1},  // kept: not every item was extracted
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    TempDir dir;
    const std::string dest = DestWithHello(dir);
    TPtyRun tool(KELVANE_CLI, {"x", TFixtures::Get().Path("python.zip"), "-d", dest, "hello.txt"});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitFor("[Y]es")) << tool.Shown();
    // The prompt must not offer a default for Enter.
    EXPECT_EQ(tool.Shown().find("(Enter:"), std::string::npos) << tool.Shown();
    tool.Type("\n");
    // Enter alone must bring the same question back, so the wait looks for a second "[Y]es" after
    // the first.
    ASSERT_TRUE(tool.WaitFor("[Y]es", tool.Shown().find("[Y]es") + 1)) << tool.Shown();
    EXPECT_EQ(ReadWhole(dest + "/hello.txt"), "old");  // still asking
    tool.Type(c.Answer);
    EXPECT_EQ(tool.Wait(), c.Status) << tool.Shown();
    EXPECT_EQ(ReadWhole(dest + "/hello.txt"), c.Content);
  }
}

// Each question the tool asks, ended by Ctrl-C or SIGTERM: the program ends
// at once with 130 and changes nothing, and the terminal echoes again.
TEST(CliTerminal, AnInterruptAtAQuestionEndsTheProgramAndChangesNothing) {
  // In each case the archive copy, the old hello.txt and the empty folder are checked afterward,
  // so that whichever question was interrupted, nothing was written.
  TFixtures& fx = TFixtures::Get();
  enum TQuestion { qOverwrite, qPassword, qComment };
  struct TCase {
    TQuestion Question;
    const char* Prompt;
  } questions[] = {
      {qOverwrite, "[Y]es"},
      {qPassword, "Enter password"},
      {qComment, "Comment: "},
  };
  for (const TCase& q : questions) {
    for (const bool ctrlC : {true, false}) {
      SCOPED_TRACE(std::string(q.Prompt) + (ctrlC ? " Ctrl-C" : " SIGTERM"));
      TempDir dir;
      const std::string dest = DestWithHello(dir);
      const std::string archive = dir.NativePath("a.zip");
      fs::copy_file(fx.Path("python.zip"), archive);
      std::vector<std::string> args;
      const std::string empty = dir.NativePath("empty");
      fs::create_directories(empty);
      if (q.Question == qOverwrite) args = {"x", archive, "-d", dest, "hello.txt"};
      // zip_pkzip.zip asks for a password, and it extracts into an empty folder so that any
      // extracted file would show.
      if (q.Question == qPassword) args = {"x", fx.Path("zip_pkzip.zip"), "-d", empty, "hello.txt"};
      if (q.Question == qComment) args = {"comment", archive};
      const std::string before = ReadWhole(archive);

      TPtyRun tool(KELVANE_CLI, args);
      ASSERT_TRUE(tool.Started());
      ASSERT_TRUE(tool.WaitFor(q.Prompt)) << tool.Shown();
      if (ctrlC)
        tool.Type("\x03");
      else
        tool.Signal(SIGTERM);
      EXPECT_EQ(tool.Wait(), 130) << tool.Shown();
      // The mode is read after the program has ended, so this checks that echo was turned back on
      // after a hidden password prompt.
      EXPECT_TRUE(tool.Mode().c_lflag & ECHO);
      EXPECT_EQ(ReadWhole(archive), before);
      EXPECT_EQ(ReadWhole(dest + "/hello.txt"), "old");
      EXPECT_TRUE(fs::is_empty(empty));
    }
  }
}

// The cases share one archive and run in order: the first sets the comment, and the next two must
// leave it as they find it.
TEST(CliTerminal, CommentWithoutTextAsksForIt) {
  TempDir dir;
  const std::string archive = dir.NativePath("a.zip");
  fs::copy_file(TFixtures::Get().Path("python.zip"), archive);
  struct TCase {
    const char* Typed;
    std::string Comment;
    int Status;
  } cases[] = {
      {"typed at the terminal\n", "typed at the terminal", 0},
      {"\n", "typed at the terminal", 0},      // Enter alone keeps it
      {"\x1b\n", "typed at the terminal", 1},  // Escape changes nothing
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    TPtyRun tool(KELVANE_CLI, {"comment", archive});
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitFor("Comment: ")) << tool.Shown();
    tool.Type(c.Typed);
    EXPECT_EQ(tool.Wait(), c.Status) << tool.Shown();
    EXPECT_EQ(Comment(archive), c.Comment);
  }
}

}  // namespace
}  // namespace kelvane::test
