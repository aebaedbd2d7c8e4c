/*
 * Finds the self-extractor stub for sfx. A path given by the user is checked to be a file and a
 * program of this system. A named kind is looked up by its installed file name in a fixed list of
 * folders.
 */
#include "cli/StubLocator.h"

#include <stdexcept>
#include <vector>

#include "cli/StubFormat.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFile.h"
#include "platform/Stream.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

bool IsRegularFile(const std::string& path) {
  return IsFile(FromUtf8(path));
}

// Refuses a stub that is no program of this system: the self-extractor made
// of it could not run.
void CheckStubFormat(const std::string& path) {
  uint8_t head[4096];
  int64_t n = 0;
  try {
    TFileStream file(FromUtf8(path), fmOpenRead | fmShareDenyNone);
    // At most the first 4 KiB are read; a smaller file gives fewer bytes, and StubFormatProblem
    // judges only what was read.
    n = file.ReadUpTo(head, sizeof head);
  } catch (const Exception& e) {
    // Open or read errors of the stream are raised again as std::runtime_error with the same
    // message.
    throw std::runtime_error(ToUtf8(e.Message()));
  }
  const std::string problem = StubFormatProblem(std::span(head, size_t(n)));
  if (!problem.empty())
    throw std::runtime_error("the stub " + path + " is " + problem +
                             ": a stub must be a program of this system");
}

std::string ToolFolder() {
  return ToUtf8(ExcludeBackslash(DirectoryPart(ProgramFilePath())));
}

}  // namespace

std::string FindStub(const std::string& kind) {
  if (kind != "gui" && kind != "console") {
    if (!IsRegularFile(kind)) throw std::runtime_error("the stub " + kind + " is not a file");
    CheckStubFormat(kind);
    return kind;
  }
  const std::string name =
      std::string(kind == "gui" ? "kelvane-sfx" : "kelvane-sfx-cli") + KELVANE_EXE_SUFFIX;
  const std::string delim = ToUtf8(UString(1, PathDelim));
  const std::string here = ToolFolder();
  // Search order: the tool's own folder, then the app folder beside it, then the install folder
  // when the build defines one; the first hit wins.
  std::vector<std::string> places;
  if (!here.empty()) {
    places.push_back(here);
    places.push_back(here + delim + ".." + delim + "app");
  }
#ifdef KELVANE_INSTALL_BINDIR
  places.push_back(KELVANE_INSTALL_BINDIR);
#endif
  std::string looked;
  for (const std::string& folder : places) {
    if (IsRegularFile(folder + delim + name)) return folder + delim + name;
    looked += (looked.empty() ? "" : ", ") + folder;
  }
  throw std::runtime_error("the stub " + name + " is not installed (looked in " + looked + ")");
}

}  // namespace kelvane::cli
