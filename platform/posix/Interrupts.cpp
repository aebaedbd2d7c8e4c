#include "platform/Interrupts.h"

#include <csignal>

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

}  // namespace kelvane
