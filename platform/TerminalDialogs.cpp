/*
 * Asks questions of a person at a text terminal: MessageDlg offers lettered buttons and reads
 * answer lines, InputQuery reads one value. Each question opens its own TChannel, either over the
 * caller's descriptors or over the process terminal, and falls back to the non-interactive answer
 * when no input descriptor is available or the input ends. A TEndOnInterrupt guard is held on the
 * input for the whole question, retries included, and stdout is flushed before anything is written
 * on the channel.
 */
#include "platform/TerminalDialogs.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/Interrupts.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

// Limit passed to ReadLine for one answer line.
constexpr size_t kMaxLineBytes = 4096;
// Limit for an InputQuery value, counted in UTF-16 units after decoding, so a character outside
// the Basic Multilingual Plane counts as two.
constexpr size_t kMaxInputChars = 255;

// Where one question is asked: the descriptors given, or the terminal of the
// process, opened for the question only.
class TChannel {
 public:
  TChannel(int inFd, int outFd) {
    // A caller's descriptor pair is used as given and is never closed here; only the terminal
    // opened below belongs to the channel.
    if (inFd >= 0) {
      FIn = inFd, FOut = outFd;
      return;
    }
    // The terminal lives as long as the channel, so it stays open through every retry of one
    // question.
    FTerminal.emplace();
    FIn = FTerminal->In(), FOut = FTerminal->Out();
  }
  TChannel(const TChannel&) = delete;
  TChannel& operator=(const TChannel&) = delete;

  // Only the process terminal can leave this false, when it offers no input descriptor.
  bool Valid() const { return FIn >= 0; }
  int In() const { return FIn; }

  void Write(std::string_view s) const { WriteAll(FOut, s); }
  std::optional<std::string> ReadLine() const { return kelvane::ReadLine(FIn, kMaxLineBytes); }

 private:
  std::optional<TProcessTerminal> FTerminal;
  int FIn = -1;
  int FOut = -1;
};

void Wipe(std::string& s) {
  // Overwrites the characters before clearing, since clear keeps the buffer and whatever it held.
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

std::string Lines(const UString& text) {
  std::string out = ToUtf8(text);
  // Erases the CR of each CRLF, so "a\r\nb" is written as "a\nb".
  for (size_t i; (i = out.find("\r\n")) != std::string::npos;)
    out.erase(i, 1);
  return out;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Only spaces and tabs are cut: "  y\t" becomes "y", and a blank line becomes empty.
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

struct TChoice {
  TMsgDlgBtn Button;
  std::string Caption;
  char Key;  // lower case
  size_t KeyAt;
};

// Each offered button gets the first letter of its caption that no earlier
// button took: "[Y]es  [N]o  N[o] to All  Y[e]s to All".
std::vector<TChoice> Choices(TMsgDlgButtons buttons) {
  std::vector<TChoice> choices;
  std::string taken;
  // The order of kMsgDlgBtns fixes both the menu order and which button claims a contested letter
  // first.
  for (TMsgDlgBtn b : kMsgDlgBtns) {
    if (!buttons.Contains(b)) continue;
    TChoice choice{b, ToUtf8(ButtonCaption(b)), 0, 0};
    // Scans the caption until a free letter is found; the Key test stops the loop at the first
    // one.
    for (size_t i = 0; i < choice.Caption.size() && !choice.Key; ++i) {
      const char c = LowerAscii(choice.Caption[i]);
      if (c >= 'a' && c <= 'z' && taken.find(c) == std::string::npos)
        choice.Key = c, choice.KeyAt = i;
    }
    taken += choice.Key;
    choices.push_back(choice);
  }
  return choices;
}

}  // namespace

TModalResult TTerminalDialogs::MessageDlg(const UString& text, const UString& caption,
                                          TMsgDlgType type, TMsgDlgButtons buttons,
                                          TMsgDlgBtn defaultButton) {
  buttons = OfferedButtons(buttons);
  // The button an empty line chooses, when Enter answers at all.
  const TMsgDlgBtn fallback = EffectiveDefault(buttons, defaultButton);
  TChannel channel(FInFd, FOutFd);
  if (!channel.Valid()) return NonInteractiveAnswer(buttons, defaultButton);
  TEndOnInterrupt interrupts(channel.In());
  // What the program wrote so far shows before the question.
  std::fflush(stdout);
  // Yes and No are each typed: Enter alone must not agree to a change (such
  // as replacing a file) nor refuse one by accident.
  const bool enterAnswers = !(buttons.Contains(mbYes) && buttons.Contains(mbNo));

  const std::vector<TChoice> choices = Choices(buttons);
  std::string menu;
  std::string fallbackCaption;
  for (const TChoice& c : choices) {
    if (!menu.empty()) menu += "  ";
    // Brackets the key's character as written in the caption, so "No to All" with key 'o' shows as
    // "N[o] to All".
    menu += c.Caption.substr(0, c.KeyAt) + "[" + c.Caption[c.KeyAt] + "]" +
            c.Caption.substr(c.KeyAt + 1);
    if (c.Button == fallback) fallbackCaption = c.Caption;
  }
  const UString title = caption.empty() ? DefaultCaption(type) : caption;
  std::string question = "\n";
  // No title line is printed when both the caption and the type's default caption are empty.
  if (!title.empty()) question += "== " + Lines(title) + " ==\n";
  question += Lines(text) + "\n";
  channel.Write(question);
  for (;;) {
    channel.Write(menu + (enterAnswers ? "  (Enter: " + fallbackCaption + ")" : "") + " ? ");
    const std::optional<std::string> line = channel.ReadLine();
    // End of input: the newline keeps later output off the prompt line.
    if (!line) {
      channel.Write("\n");
      return NonInteractiveAnswer(buttons, defaultButton);
    }
    const std::string answer = Trimmed(*line);
    if (answer.empty() && enterAnswers) return ModalResultOf(fallback);
    // A single character is matched against each key and any answer against whole captions, so "y"
    // and "YES" both pick Yes while "ye" is asked again.
    for (const TChoice& c : choices)
      if ((answer.size() == 1 && LowerAscii(answer[0]) == c.Key) ||
          SameIgnoringCase(answer, c.Caption))
        return ModalResultOf(c.Button);
    channel.Write("Please answer with one of the letters in brackets.\n");
  }
}

bool TTerminalDialogs::InputQuery(const UString& caption, const UString& prompt, UString& value,
                                  bool masked) {
  TChannel channel(FInFd, FOutFd);
  // Without a channel, Value is left unchanged and the query counts as cancelled.
  if (!channel.Valid()) return false;
  TEndOnInterrupt interrupts(channel.In());
  std::fflush(stdout);
  if (!caption.empty()) channel.Write("\n== " + Lines(caption) + " ==\n");
  std::string shownPrompt = Lines(prompt);
  // The current value is shown only when not masked, so a secret is never printed.
  if (!masked && !value.empty()) shownPrompt += "[" + ToUtf8(value) + "] ";
  for (;;) {
    std::optional<std::string> line;
    {
      // Echo goes off before the prompt shows, so nothing typed ahead is echoed.
      std::optional<TEchoOff> quiet;
      // The echo guard ends with this block, so echo returns right after the line is read and
      // before any message is written.
      if (masked && IsTerminal(channel.In())) quiet.emplace(channel.In());
      channel.Write(shownPrompt);
      line = channel.ReadLine();
    }
    if (!line) {
      channel.Write("\n");
      return false;
    }
    if (*line == "\x1b") return false;
    if (line->empty()) return true;  // the value offered stands
    UString typed = FromUtf8(*line);
    // The UTF-8 copy of a secret is cleared as soon as it has been decoded.
    if (masked) Wipe(*line);
    if (typed.size() > kMaxInputChars) {
      // Cleared whether masked or not; the question is then asked again with Value unchanged.
      std::fill(typed.begin(), typed.end(), u'\0');
      channel.Write("At most 255 characters, please.\n");
      continue;
    }
    value = std::move(typed);
    return true;
  }
}

}  // namespace kelvane
