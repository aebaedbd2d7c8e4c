#include "platform/Interrupts.h"

#include <termios.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/NativePath.h"

namespace kelvane {
namespace {

void (*gOnInterrupt)() = nullptr;

void OnSignal(int) {
  if (gOnInterrupt) gOnInterrupt();
}

// Ctrl-C, a polite kill, and the terminal going away: each asks the running
// change to roll back rather than to die halfway.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The terminal of the question being asked, as it was before it was asked.
int gQuestionFd = -1;
struct termios gQuestionMode {};

// The file being written that is no result yet, as the system names it; an
// empty name when there is none. Written only while no question waits.
char gPartialFile[PATH_MAX + 1] = "";

void EndAtQuestion(int) {
  // Only async-signal-safe calls here.
  if (gPartialFile[0] != '\0') ::unlink(gPartialFile);
  if (gQuestionFd >= 0) ::tcsetattr(gQuestionFd, TCSANOW, &gQuestionMode);
  const char lineEnd = '\n';
  [[maybe_unused]] const ssize_t shown = ::write(STDERR_FILENO, &lineEnd, 1);
  ::_exit(TEndOnInterrupt::ExitStatus);
}

}  // namespace

struct TInterruptHook::TSaved {
  struct sigaction Old[kSignalCount] {};
};

TInterruptHook::TInterruptHook(void (*onInterrupt)()) : FSaved(std::make_unique<TSaved>()) {
  gOnInterrupt = onInterrupt;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // no SA_RESTART: a question waiting for input gives up
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &sa, &FSaved->Old[i]);
}

TInterruptHook::~TInterruptHook() {
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &FSaved->Old[i], nullptr);
}

struct TEndOnInterrupt::TSaved {
  struct sigaction Old[kSignalCount] {};
  int Fd = -1;
  struct termios Mode {};
};

TEndOnInterrupt::TEndOnInterrupt(int fd) : FSaved(std::make_unique<TSaved>()) {
  // A question inside a question keeps the outer one's terminal mode to restore.
  FSaved->Fd = gQuestionFd;
  FSaved->Mode = gQuestionMode;
  if (gQuestionFd < 0 && ::tcgetattr(fd, &gQuestionMode) == 0) gQuestionFd = fd;
  struct sigaction sa {};
  sa.sa_handler = EndAtQuestion;
  sigfillset(&sa.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &sa, &FSaved->Old[i]);
}

TEndOnInterrupt::~TEndOnInterrupt() {
  for (size_t i = 0; i < kSignalCount; ++i)
    sigaction(kSignals[i], &FSaved->Old[i], nullptr);
  gQuestionFd = FSaved->Fd;
  gQuestionMode = FSaved->Mode;
}

struct TPartialFile::TSaved {
  std::string Previous;
};

TPartialFile::TPartialFile(const UString& path) : FSaved(std::make_unique<TSaved>()) {
  FSaved->Previous = gPartialFile;
  const std::string native = NativePath(path);
  // A name too long to keep is not removed; it could only be a wrong one.
  if (native.size() >= sizeof gPartialFile) return;
  std::memcpy(gPartialFile, native.c_str(), native.size() + 1);
}

TPartialFile::~TPartialFile() {
  std::memcpy(gPartialFile, FSaved->Previous.c_str(), FSaved->Previous.size() + 1);
}

}  // namespace kelvane
