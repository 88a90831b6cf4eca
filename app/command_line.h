#pragma once
// The program's command line: orvane [OPTION...] [DIR...].
//
// Read before any window-system connection is made, so --help, --version and
// a mistake answer on a terminal with no display. Qt's own options (-platform,
// -display, -style and the others Qt documents) are recognised here only to be
// passed over, value and all; the QApplication takes them from argv later.

#include <string>
#include <vector>

namespace orvane {

struct CommandLine {
  enum class Action {
    OpenWindow,   // the list, with `folders` added as if dropped
    ShowHelp,     // `text` to standard output, exit status 0
    ShowVersion,  // likewise
    Refuse,       // `text` (the mistake and a usage line) to standard error, status 2
    WriteCsv,     // no window: `folders` measured and written to `csvFile`
  };
  Action action = Action::OpenWindow;
  // The folder arguments exactly as the bytes of argv, in their order.
  std::vector<std::string> folders;
  std::string text;
  // The file of --csv FILE, as argv's bytes; "-" is standard output.
  std::string csvFile;
};

// The exit statuses of a run; the help, the man pages and the README say
// the same.
inline constexpr int kFailureExitStatus = 1;  // --csv: nothing written
inline constexpr int kUsageExitStatus = 2;
// --csv: written, but not all of it as asked (a folder unreadable, a path
// passed over, characters lost to "?"); standard error says what.
inline constexpr int kIncompleteExitStatus = 3;

// Reads argv without changing it. Uses the running QCoreApplication if there
// is one, and otherwise makes one for the reading only.
CommandLine readCommandLine(int argc, char** argv);

}  // namespace orvane
