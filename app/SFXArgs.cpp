/*
 * Parses the self-extractor's command line into TSFXArgs and builds its usage text. Every error is
 * thrown as std::invalid_argument carrying a one-line reason. --help, -h and --version are looked
 * for across the whole line before anything else, so they succeed whatever else is written.
 * Otherwise the arguments are read left to right. Long options take their value either inline
 * after "=" or from the next argument. Mode begins as smDialog, and SetMode lets at most one of
 * --dest, --list and --test change it.
 */
#include "app/SFXArgs.h"

#include <stdexcept>

namespace kelvane {
namespace {

// Being noreturn lets takeValue and SetMode call it on error paths without a value to return.
[[noreturn]] void Bad(const std::string& reason) {
  throw std::invalid_argument(reason);
}

// The same-mode check runs first, so "--list --list" reports "given twice" rather than a
// combination. smDialog is treated as "no mode chosen yet".
void SetMode(TSFXArgs& args, TSFXMode mode, const std::string& option) {
  if (args.Mode == mode) Bad(option + " is given twice");
  if (args.Mode != smDialog)
    Bad(option + " cannot be combined with another of --dest, --list, --test");
  args.Mode = mode;
}

}  // namespace

TSFXArgs ParseSFXArgs(const std::vector<std::string>& args) {
  TSFXArgs result;
  // Asking for help or the version never fails on the rest of the line.
  for (TSFXMode asked : {smHelp, smVersion})
    for (const std::string& arg : args)
      if (asked == smHelp ? arg == "--help" || arg == "-h" : arg == "--version") {
        result.Mode = asked;
        return result;
      }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool hasInlineValue = false;
    // Only arguments starting with "--" are split at the first "=". "--dest=/tmp/x" gives option
    // "--dest" and value "/tmp/x", while "-x=1" stays whole and is reported as an unknown option.
    if (option.rfind("--", 0) == 0) {
      const size_t eq = option.find('=');
      if (eq != std::string::npos) {
        value = option.substr(eq + 1);
        option.resize(eq);
        hasInlineValue = true;
      }
    }
    // Without an inline value it consumes the next argument and advances i, so that value is never
    // parsed as an option. "--dest --list" therefore extracts into a folder named "--list". An
    // empty value is refused in both forms: "--dest=" and "--dest ''".
    const auto takeValue = [&]() {
      if (!hasInlineValue) {
        if (i + 1 >= args.size()) Bad(option + " needs a value");
        value = args[++i];
      }
      if (value.empty()) Bad(option + " needs a value that is not empty");
      return value;
    };
    // A flag given as "--list=1" or "--console=" is refused, even with an empty inline value.
    const auto noValue = [&]() {
      if (hasInlineValue) Bad(option + " takes no value");
    };
    if (option == "--dest") {
      SetMode(result, smExtract, option);
      result.Dest = takeValue();
    } else if (option == "--list") {
      noValue();
      SetMode(result, smList, option);
    } else if (option == "--test") {
      noValue();
      SetMode(result, smTest, option);
    } else if (option == "--overwrite") {
      noValue();
      result.Overwrite = true;
    } else if (option == "--console") {
      noValue();
      result.Console = true;
    } else if (option == "--password-file") {
      // HasPasswordFile tracks repetition separately from the value, so a second --password-file
      // is refused whatever the first one held.
      if (result.HasPasswordFile) Bad(option + " is given twice");
      result.PasswordFile = takeValue();
      result.HasPasswordFile = true;
    } else if (option == "--describe-window") {
      noValue();
      result.DescribeWindow = true;
    } else if (option.rfind("-", 0) == 0) {
      Bad("unknown option " + option);
    } else {
      // The stub takes no positional arguments at all.
      Bad("unexpected argument " + option);
    }
  }
  return result;
}

// The exit codes described here are the TSFXExitStatus values returned by the runners in SFXBatch.
std::string SFXUsage(const std::string& programName) {
  return "Usage: " + programName +
         " [OPTION]...\n"
         "A self-extracting archive. Without options it shows the extraction dialog\n"
         "(a window, or the terminal when there is no display).\n"
         "\n"
         "  --dest DIR            extract everything into DIR without the dialog\n"
         "  --overwrite           replace existing files without asking\n"
         "                        (with the dialog: the check box starts ticked)\n"
         "  --list                list the contents\n"
         "  --test                check every item without extracting\n"
         "  --password-file FILE  the password of encrypted items, from the first line\n"
         "                        of FILE (\"-\": standard input)\n"
         "  --console             show the dialog in the terminal, not in a window\n"
         "  --help                show this help\n"
         "  --version             show the version\n"
         "\n"
         "Without a terminal no question waits for an answer: an existing file is\n"
         "kept, a missing password skips the item, a failure aborts (with --dest\n"
         "the failed item is named and the others are still extracted).\n"
         "\n"
         "Exit status: 0 everything was extracted (listed, tested good);\n"
         "1 items were kept, skipped or failed, the run was aborted, or the dialog\n"
         "was left without extracting; 2 the command line was wrong; 3 an error\n"
         "ended the run (for example, the archive could not be read).\n";
}

}  // namespace kelvane
