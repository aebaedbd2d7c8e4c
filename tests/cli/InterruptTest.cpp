// Ctrl-C, SIGTERM and SIGHUP during every command that writes: the tool is
// held inside a chosen system call of the change (a preloaded shim), signalled
// there, and must roll the change back and say so, or, when the signal came
// after the change stood, say that.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WriteSupport.h"

namespace kelvane::test {
namespace {

// Where the tool is held: the call and the file it acts on.
struct THold {
  std::string Call;
  std::string File;
};

// The tool run in Cwd with the pause shim preloaded; standard output and
// error go to files.
class THeldCli : public TChildProcess {
 public:
  THeldCli(const std::vector<std::string>& args, const std::string& cwd, const THold& hold,
           const std::string& ready, const std::string& err)
      : FReady(ready) {
    FPid = ::fork();
    if (FPid != 0) return;
    ::setenv("LD_PRELOAD", KELVANE_PAUSE_SHIM, 1);
    // In a sanitized build the shim comes before the sanitizer's runtime.
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("KEL_PAUSE_CALL", hold.Call.c_str(), 1);
    ::setenv("KEL_PAUSE_FILE", hold.File.c_str(), 1);
    ::setenv("KEL_PAUSE_READY", ready.c_str(), 1);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, STDERR_FILENO);
    ::dup2(errFd, STDOUT_FILENO);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, STDIN_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(KELVANE_CLI)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KELVANE_CLI, argv.data());
    ::_exit(127);
  }

  // Waits until the tool holds in the call; false when it ended first.
  bool Held() {
    for (int i = 0; i < 2000; ++i) {
      if (std::filesystem::exists(FReady)) return true;
      int raw = 0;
      if (::waitpid(FPid, &raw, WNOHANG) == FPid) {
        FWaited = true;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit status; -1 when a signal ended the tool.
  int Wait() { return Reap(); }

 private:
  std::string FReady;
};

class CliInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "o.txt"})
      WriteFile(P(std::string("seed/") + name), std::string(2000, name[0]));
    WriteFile(P("work/new.txt"), "new");
    ASSERT_EQ(RunCli({"add", "../work/base.zip", "a.txt", "b.txt", "c.txt"}, P("seed")).Status, 0);
    ASSERT_EQ(RunCli({"add", "../other.zip", "o.txt"}, P("seed")).Status, 0);
    // The tool takes only a program of this system as a stub: this one's header.
    WriteFile(P("stub.bin"), ReadWhole(KELVANE_CLI).substr(0, 64) + std::string(4032, 's'));
    FBefore = ReadWhole(P("work/base.zip"));
  }
  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  // The work folder as SetUp left it, whatever an earlier case did to it.
  void Reset() {
    for (const std::string& name : Strays())
      std::filesystem::remove(P("work/" + name));
    WriteFile(P("work/base.zip"), FBefore);
    WriteFile(P("work/new.txt"), "new");
    std::filesystem::remove(P("ready"));
  }
  // Names in the work folder besides the archive and the new file.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(P("work"))) {
      const std::string name = e.path().filename().string();
      if (name != "base.zip" && name != "new.txt") names.push_back(name);
    }
    return names;
  }

  TempDir FDir;
  std::string FBefore;
};

struct TCommand {
  std::vector<std::string> Args;
  THold Hold;
};

// Every writing command, held after it began to change its output.
std::vector<TCommand> WritingCommands(const std::string& root) {
  const THold cut{"ftruncate", "base.zip"};  // the archive cut behind its saved tail
  // The new archive written beside the old one, from its first item on.
  const THold beside{"write", ".kelvane-tmp-*.zip"};
  // The new file that is to take the archive's place.
  const THold output{"write", ".kelvane-tmp-*.zip"};
  return {
      {{"add", "base.zip", "new.txt"}, cut},
      {{"update", "base.zip", "new.txt"}, cut},
      {{"move", "base.zip", "new.txt"}, cut},
      {{"delete", "base.zip", "a.txt"}, beside},
      {{"rename", "base.zip", "a.txt", "z.txt"}, beside},
      {{"comment", "base.zip", "--item", "a.txt", "note"}, beside},
      {{"comment", "base.zip", "note"}, cut},
      {{"merge", "base.zip", root + "/other.zip"}, cut},
      {{"sfx", "base.zip", "setup", "--stub", root + "/stub.bin"}, {"write", ".kelvane-tmp-*.sfx"}},
      {{"repair", "base.zip"}, output},
  };
}

TEST_F(CliInterrupt, EveryWritingCommandRollsBackOnEachSignal) {
  for (const TCommand& c : WritingCommands(FDir.Root().string())) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(c.Args[0] + " " + c.Args.back() + " signal " + std::to_string(sig));
      Reset();
      THeldCli cli(c.Args, P("work"), c.Hold, P("ready"), P("err"));
      ASSERT_TRUE(cli.Held()) << ReadWhole(P("err"));
      cli.Signal(sig);
      EXPECT_EQ(cli.Wait(), 130) << ReadWhole(P("err"));
      EXPECT_NE(ReadWhole(P("err")).find("interrupted; "), std::string::npos)
          << ReadWhole(P("err"));
      EXPECT_EQ(ReadWhole(P("work/base.zip")), FBefore);
      EXPECT_TRUE(std::filesystem::exists(P("work/new.txt")));  // move keeps its source
      EXPECT_EQ(Strays(), std::vector<std::string>{});          // no journal, saved tail or output
    }
  }
}

// A signal that comes as the new file takes its place finds the change made:
// it is kept, and the tool says so instead of claiming a roll-back.
TEST_F(CliInterrupt, ASignalAfterTheChangeStoodIsReportedAsSuch) {
  const std::string root = FDir.Root().string();
  const struct {
    std::vector<std::string> Args;
    std::string Made;
  } cases[] = {
      {{"sfx", "base.zip", "setup", "--stub", root + "/stub.bin"}, "work/setup"},
      {{"repair", "base.zip", "-o", "fixed.zip"}, "work/fixed.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    Reset();
    THeldCli cli(c.Args, P("work"), {"rename", "*"}, P("ready"), P("err"));
    ASSERT_TRUE(cli.Held()) << ReadWhole(P("err"));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 0) << ReadWhole(P("err"));
    EXPECT_NE(ReadWhole(P("err")).find("interrupted once the "), std::string::npos)
        << ReadWhole(P("err"));
    EXPECT_TRUE(std::filesystem::exists(P(c.Made)));
    EXPECT_EQ(ReadWhole(P("work/base.zip")), FBefore);
  }
}

// A run killed while it writes leaves its staging file behind; the next run
// of the same change removes it, and only it.
TEST_F(CliInterrupt, WhatAKilledRunLeftIsRemovedByTheNext) {
  const std::string root = FDir.Root().string();
  WriteFile(P("work/.kelvane-tmp-mine"), "a user's own file");
  for (const TCommand& c : WritingCommands(root)) {
    if (c.Hold.File.rfind(".kelvane-tmp-", 0) != 0) continue;  // those that write beside
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    Reset();
    WriteFile(P("work/.kelvane-tmp-mine"), "a user's own file");
    {
      THeldCli cli(c.Args, P("work"), c.Hold, P("ready"), P("err"));
      ASSERT_TRUE(cli.Held()) << ReadWhole(P("err"));
      cli.Signal(SIGKILL);
      EXPECT_EQ(cli.Wait(), -1);
    }
    EXPECT_GT(Strays().size(), 1u);  // the staging file, beside the user's own
    EXPECT_EQ(ReadWhole(P("work/base.zip")), FBefore);
    const TCliRun again = RunCli(c.Args, P("work"));
    EXPECT_EQ(again.Status, 0) << again.Err;
    std::vector<std::string> left = Strays();
    std::erase(left, std::string("setup"));  // sfx's output
    EXPECT_EQ(left, std::vector<std::string>{".kelvane-tmp-mine"});
  }
}

}  // namespace
}  // namespace kelvane::test
