#pragma once
// Where the history file lives: $XDG_STATE_HOME/orvane/history.sqlite3, or
// ~/.local/state/orvane/history.sqlite3 when XDG_STATE_HOME is unset, empty
// or not absolute (such a value is to be ignored).

#include <string>

namespace orvane {

// The path for these two values of XDG_STATE_HOME and HOME (either may be
// null); empty when neither gives an absolute folder.
std::string historyPathFor(const char* xdgStateHome, const char* home);

// The path for this process: the environment, then the password database
// for a missing HOME.
std::string defaultHistoryPath();

}  // namespace orvane
