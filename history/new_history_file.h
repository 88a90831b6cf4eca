#pragma once
// Making the history file from nothing. It is made complete under a
// temporary name beside its place and then moved there without replacing
// anything, so no program ever opens a half-made history, and two programs
// starting at once end up sharing the one that arrived first; one that
// cannot be made whole (a full disk) is not put there at all.

#include <functional>
#include <string>

namespace orvane {

// mkdir -p of the file's folder, private to the user: 0 or errno.
int makeParentFolders(const std::string& file);

// A complete history with nothing in it, at `path`: WAL mode, the tables,
// everything folded into the file and synced, no log left beside it. false
// (and SQLite's words in `detail`) when any step failed.
bool writeNewHistory(const std::string& path, std::string& detail);

// make(temporaryPath) writes a complete file (true when it did); it is then
// moved to `file` unless something is there by then, in which case that one
// stays and the new one goes. Leftovers of makers killed on the way are
// removed first. Returns 0 when a file is at `file` afterwards, or errno
// (EIO when make failed).
int makeNewFile(const std::string& file, const std::function<bool(const std::string&)>& make);

}  // namespace orvane
