/*
 * Shows the extraction dialog as text and reads one command line at a time. Run loops until
 * FClosed is set, either by CloseDialog from a handler or by end of input. Commands for buttons
 * run the TForm1 handlers through RunHandler. Those handlers read the path and check box back
 * through this view's overrides. Every read is capped at kMaxLineBytes, and answers are trimmed of
 * spaces and tabs.
 */
#include "app/TerminalView.h"

#include "app/AppTexts.h"
#include "app/Application.h"
#include "platform/FileSystem.h"
#include "platform/Interrupts.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

// The longest answer line ReadLine accepts.
constexpr size_t kMaxLineBytes = 4096;

// Trims spaces and tabs only: "  a b\t" becomes "a b", and an all-blank line becomes empty.
std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void TTerminalForm1View::Write(const std::string& text) const {
  WriteAll(FOutFd, text);
}

std::optional<std::string> TTerminalForm1View::Ask(const std::string& prompt) const {
  // Ctrl-C at the dialog ends the program as at any other question, also
  // when it comes as soon as the prompt shows.
  TEndOnInterrupt interrupts(FInFd);
  Write(prompt);
  return kelvane::ReadLine(FInFd, kMaxLineBytes);
}

std::string TTerminalForm1View::DialogText() const {
  return (std::string("\n== ") + kApplicationTitle + " ==\n" + kLabel1Text + ": " + ToUtf8(FPath) +
          "\n" + (FOverwrite ? "[x] " : "[ ] ") + kOverwriteText + "\n" + "[Enter] " +
          kExtractText + "  [s] " + kExitText + "  [o] " + kOverwriteText + "  [r] " + kLabel1Text +
          "  [" + kSelectDestPathText + "]\n> ");
}

// An existing folder ends the loop. A name that is not a folder prints "  name: ?" and asks again.
// End of input first writes a newline so later output starts on its own line.
std::optional<UString> TTerminalForm1View::BrowseForFolder(const char* title) {
  for (;;) {
    const std::optional<std::string> line = Ask(std::string(title) + "\n> ");
    if (!line) Write("\n");
    if (!line || Trimmed(*line).empty()) return std::nullopt;
    const UString folder = FromUtf8(Trimmed(*line));
    if (IsDirectory(folder)) return folder;
    Write("  " + Trimmed(*line) + ": ?\n");
  }
}

void TTerminalForm1View::Run(TForm1& form) {
  // Reset so Run can show the dialog again after an earlier close.
  FClosed = false;
  while (!FClosed) {
    const std::optional<std::string> line = Ask(DialogText());
    if (!line) {
      // Nobody can answer any more: leave as with Escape.
      Write("\n");
      RunHandler([&] { form.bnExitClick(); });
      // Set here whatever the handler did; at end of input Ask would keep returning nullopt and
      // the loop would never end.
      FClosed = true;
      continue;
    }
    const std::string command = Trimmed(*line);
    // Letters match in either case. Escape counts only when the line is that single character.
    if (command.empty() || command == "e" || command == "E") {
      RunHandler([&] { form.bnExtractClick(); });
    } else if (command == "s" || command == "S" || command == "\x1b") {
      RunHandler([&] { form.bnExitClick(); });
    } else if (command == "o" || command == "O") {
      FOverwrite = !FOverwrite;
    } else if (command == "r" || command == "R") {
      const std::optional<std::string> path = Ask(std::string(kLabel1Text) + ": ");
      // An empty answer or end of input keeps the current path.
      if (path && !Trimmed(*path).empty()) FPath = FromUtf8(Trimmed(*path));
    } else if (command == kSelectDestPathText) {
      RunHandler([&] { form.bnSelectDestPathClick(); });
    } else {
      Write("  ?\n");
    }
  }
}

}  // namespace kelvane
