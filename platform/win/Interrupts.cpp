#include "platform/Interrupts.h"

#include <windows.h>

#include <atomic>

#include "platform/win/WinPath.h"

namespace kelvane {
namespace {

std::atomic<void (*)()> gOnInterrupt{nullptr};
std::atomic<bool> gInterrupted{false};

// Runs on a thread the system starts for the event. Closing the console,
// logging off and shutting down end the process whatever a handler answers:
// those go to the default handler (a commit is rolled back by its journal).
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // A second interrupt goes on to the default handler, which ends the program.
  if (gInterrupted.exchange(true)) return FALSE;
  if (void (*handler)() = gOnInterrupt.load()) handler();
  return TRUE;
}

// The console input of the question being asked, as it was before it was asked.
std::atomic<HANDLE> gQuestionInput{INVALID_HANDLE_VALUE};
std::atomic<DWORD> gQuestionMode{0};

// The file being written that is no result yet; empty when there is none.
// The handler runs on a thread of its own: the lock keeps it from reading a
// name being changed.
std::wstring gPartialFile;
CRITICAL_SECTION gPartialLock;
const bool gPartialLockReady = [] {
  InitializeCriticalSection(&gPartialLock);
  return true;
}();

// Registered after the hook's handler, so the system calls it first.
BOOL WINAPI EndAtQuestion(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  EnterCriticalSection(&gPartialLock);
  // Refused while the file is open without shared deletion; then it stays.
  if (!gPartialFile.empty()) ::DeleteFileW(gPartialFile.c_str());
  LeaveCriticalSection(&gPartialLock);
  const HANDLE in = gQuestionInput.load();
  if (in != INVALID_HANDLE_VALUE) ::SetConsoleMode(in, gQuestionMode.load());
  ::ExitProcess(TEndOnInterrupt::ExitStatus);
}

}  // namespace

struct TInterruptHook::TSaved {};

TInterruptHook::TInterruptHook(void (*onInterrupt)()) {
  gInterrupted = false;
  gOnInterrupt = onInterrupt;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TInterruptHook::~TInterruptHook() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  gOnInterrupt = nullptr;
}

struct TEndOnInterrupt::TSaved {
  HANDLE Input = INVALID_HANDLE_VALUE;
  DWORD Mode = 0;
};

TEndOnInterrupt::TEndOnInterrupt(int fd) : FSaved(std::make_unique<TSaved>()) {
  FSaved->Input = gQuestionInput.load();
  FSaved->Mode = gQuestionMode.load();
  const HANDLE in = HandleOf(fd);
  DWORD mode = 0;
  if (FSaved->Input == INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(in, &mode)) {
    gQuestionMode = mode;
    gQuestionInput = in;
  }
  ::SetConsoleCtrlHandler(EndAtQuestion, TRUE);
}

TEndOnInterrupt::~TEndOnInterrupt() {
  ::SetConsoleCtrlHandler(EndAtQuestion, FALSE);
  gQuestionInput = FSaved->Input;
  gQuestionMode = FSaved->Mode;
}

struct TPartialFile::TSaved {
  std::wstring Previous;
};

TPartialFile::TPartialFile(const UString& path) : FSaved(std::make_unique<TSaved>()) {
  EnterCriticalSection(&gPartialLock);
  FSaved->Previous = gPartialFile;
  gPartialFile = SystemPath(path);
  LeaveCriticalSection(&gPartialLock);
}

TPartialFile::~TPartialFile() {
  EnterCriticalSection(&gPartialLock);
  gPartialFile = FSaved->Previous;
  LeaveCriticalSection(&gPartialLock);
}

}  // namespace kelvane
