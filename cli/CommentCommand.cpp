// kelvane comment: the archive's comment, or the comment of items.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "cli/ArgParser.h"
#include "cli/CliArchiver.h"
#include "cli/Commands.h"
#include "cli/DiskFile.h"
#include "cli/ItemFormat.h"
#include "cli/WriteRun.h"
#include "platform/Dialogs.h"
#include "platform/TerminalIO.h"
#include "platform/Text.h"

namespace kelvane::cli {
namespace {

const char* const kHelp =
    "Usage: kelvane comment ARCHIVE [--item MASK] [TEXT | -F FILE]\n"
    "\n"
    "Sets the comment of ARCHIVE, or with --item of the items MASK selects, to\n"
    "TEXT, to the contents of FILE, or without either to what standard input\n"
    "holds; on a terminal the comment is asked for as one line (Enter alone\n"
    "keeps the comment there is, Escape or Ctrl-D changes nothing). An empty\n"
    "TEXT removes the comment. The bytes are stored as they are.\n"
    "\n"
    "Options:\n"
    "      --item MASK          the items to comment, by stored name\n"
    "  -F, --file FILE          take the comment from FILE (\"-\": standard input)\n"
    "  -q, --quiet              no progress line\n"
    "  -h, --help               show this help\n"
    "\n"
    "The exit status is 0 when the comment was set, 1 when --item selects no\n"
    "item, the comment is longer than 65535 bytes or none was typed at the\n"
    "question (nothing is changed), 2 for\n"
    "a usage error, 130 when interrupted (Ctrl-C leaves the archive as it was).\n";

// The limit is checked before the archive is opened, so an oversized TEXT or FILE fails without
// touching the archive; the message below spells out the same number, so both must change
// together.
constexpr size_t kMaxComment = 65535;

// With "-" every byte on standard input is taken through its stream buffer, newlines included; any
// other path goes through ReadDiskFile, which raises "PATH: cannot be read" on any failure.
std::string ReadAll(const std::string& path) {
  std::stringstream text;
  if (path == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  return ReadDiskFile(path);
}

}  // namespace

// The comment is settled before the archive is opened (from TEXT, a file, standard input, or later
// from the question), and a missing item, a cancelled question or an oversized text all end before
// the write run starts, so only the last step changes the archive.
int RunComment(const std::vector<std::string>& args) {
  const TParsedArgs a =
      ParseArgs(args, {{"help", 'h'}, {"item", 0, true}, {"file", 'F', true}, {"quiet", 'q'}});
  if (a.Has("help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (a.Positional.empty()) throw EUsageError("no archive named");
  // Positional[0] is the archive and Positional[1] the text; a third argument means the shell
  // split an unquoted comment.
  if (a.Positional.size() > 2) throw EUsageError("give the comment as one argument (quote it)");
  if (a.Positional.size() == 2 && a.Has("file")) throw EUsageError("give either TEXT or --file");
  // Nothing given on a terminal: a person is there to type it.
  const bool ask = a.Positional.size() < 2 && !a.Has("file") && IsTerminal(0);
  // Three cases fill the comment: two positionals take TEXT; no TEXT and no question read the
  // file, with "-" as the default so "kelvane comment a.zip < note.txt" stores note.txt; when
  // asking, it stays empty until the answer.
  std::string comment;
  if (a.Positional.size() == 2) comment = a.Positional[1];
  if (!ask && a.Positional.size() < 2) comment = ReadAll(a.Last("file", "-"));
  if (comment.size() > kMaxComment)
    throw std::runtime_error("the comment has " + std::to_string(comment.size()) +
                             " bytes; at most 65535 fit");

  TCliArchiver archiver;
  OpenForWriting(archiver, a.Positional[0], false);
  TKelArchiveItem found;
  // FindFirst after Select proves the mask takes at least one item and leaves the first in found,
  // whose comment is offered at the question; no match raises before any write.
  if (a.Has("item")) {
    archiver.Select({a.Last("item")}, {});
    if (!archiver.FindFirst(found)) throw std::runtime_error("no item matches " + a.Last("item"));
  }
  if (ask) {
    // The comment there is stands, bytes and all, when Enter alone is typed.
    const std::string current = a.Has("item") ? found.Comment : archiver.Comment();
    // The question shows a display form of the stored bytes, which may not convert back to them;
    // comparing the answer with this same form below keeps the stored bytes exactly when Enter
    // alone is typed.
    const UString offered = FromUtf8(CommentText(current));
    UString typed = offered;
    const UString what = a.Has("item") ? u"the items " + FromUtf8(a.Last("item")) : u"the archive";
    // A false answer means the question was cancelled; returning here skips the write run, so the
    // archive stays as it was.
    if (!CurrentDialogs().InputQuery(u"Comment of " + what, u"Comment: ", typed, false)) {
      PrintError("no comment given; the archive was not changed");
      return ExitFailure;
    }
    comment = typed == offered ? current : ToUtf8(typed);
  }
  TWriteRun run(archiver, a.Has("quiet"), false);
  run.Run([&] {
    // The mask itself is passed again, not the item found above, so the change reaches what the
    // mask names rather than only its first match.
    if (a.Has("item"))
      archiver.ChangeFilesComment(FromUtf8(a.Last("item")), comment);
    else
      archiver.SetComment(comment);  // a commit of its own
  });
  return run.Finish();
}

}  // namespace kelvane::cli
