// Ctrl-C (and SIGTERM or SIGHUP on Linux, Ctrl-Break on Windows) while a long operation
// runs: the first one is handed to the program, a second one ends it the
// system's way.
#pragma once

#include <memory>

#include "platform/Types.h"

namespace kelvane {

class TInterruptHook {
 public:
  // Calls OnInterrupt at the first interrupt for as long as the object lives.
  // OnInterrupt may only set a flag: on Linux it runs in a signal handler, on
  // Windows on a thread of its own. A question waiting for input is not
  // resumed on Linux (no restart of the read), so it can give up.
  explicit TInterruptHook(void (*onInterrupt)());
  ~TInterruptHook();
  TInterruptHook(const TInterruptHook&) = delete;
  TInterruptHook& operator=(const TInterruptHook&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

// For a question waiting for an answer, where nothing is under way that
// could be rolled back: while the object lives an interrupt ends the program
// at once with exit status 130, after the terminal at Fd is put back as it
// was when the object was made (echo on again after a masked input).
class TEndOnInterrupt {
 public:
  explicit TEndOnInterrupt(int fd);
  ~TEndOnInterrupt();
  TEndOnInterrupt(const TEndOnInterrupt&) = delete;
  TEndOnInterrupt& operator=(const TEndOnInterrupt&) = delete;

  static constexpr int ExitStatus = 130;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

// A file being written that is no result yet: when an interrupt at a
// question (TEndOnInterrupt) ends the program while the object lives, the file
// is removed first. (Every other way out is its writer's to clean up.)
class TPartialFile {
 public:
  explicit TPartialFile(const UString& path);
  ~TPartialFile();
  TPartialFile(const TPartialFile&) = delete;
  TPartialFile& operator=(const TPartialFile&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> FSaved;
};

}  // namespace kelvane
