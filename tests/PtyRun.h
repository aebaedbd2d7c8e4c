// Runs a program on a pseudo-terminal of its own, as a person at a terminal
// would: what it shows is read from the terminal, what is typed is written
// to it (Ctrl-C as "\x03"), and it can be sent signals.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::test {

class TPtyRun {
 public:
  // Starts Program with Args in the folder Cwd (unchanged when empty); the
  // terminal is its controlling terminal and its standard input, output and
  // error.
  TPtyRun(const std::string& program, const std::vector<std::string>& args,
          const std::string& cwd = "") {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    FPid = ::forkpty(&FMaster, nullptr, nullptr, nullptr);
    if (FPid == 0) {
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~TPtyRun() {
    if (FPid > 0 && FStatus == kRunning) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) ::close(FMaster);
  }
  TPtyRun(const TPtyRun&) = delete;
  TPtyRun& operator=(const TPtyRun&) = delete;

  bool Started() const { return FPid > 0; }

  // Reads what the program shows until Needle appears after From (an offset
  // in Shown()); false after a generous wait, so that a fault cannot hang the
  // suite.
  bool WaitFor(const std::string& needle, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (FShown.find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ReadSome(100);
    }
    return true;
  }
  void Type(const std::string& text) {
    ASSERT_EQ(::write(FMaster, text.data(), text.size()), ssize_t(text.size()));
  }
  void Signal(int signal) { ::kill(FPid, signal); }

  // The terminal's settings as the program left them.
  termios Mode() const {
    termios t{};
    ::tcgetattr(FMaster, &t);
    return t;
  }

  // Waits for the program to end: its exit status, or -1 when a signal ended
  // it (or it did not end in time and was killed).
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int raw = 0;
    for (;;) {
      ReadSome(0);
      const pid_t done = ::waitpid(FPid, &raw, WNOHANG);
      if (done == FPid) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &raw, 0);
        FStatus = -1;
        return FStatus;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (ReadSome(50)) {
    }
    FStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return FStatus;
  }

  const std::string& Shown() const { return FShown; }

 private:
  static constexpr int kRunning = -2;

  // False when nothing came within Milliseconds or the terminal closed.
  bool ReadSome(int milliseconds) {
    pollfd p{FMaster, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n <= 0) return false;
    FShown.append(buf, size_t(n));
    return true;
  }

  pid_t FPid = -1;
  int FMaster = -1;
  int FStatus = kRunning;
  std::string FShown;
};

}  // namespace kelvane::test
