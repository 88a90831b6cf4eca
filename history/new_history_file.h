#pragma once
// Making the history file from nothing, or in the place of one that cannot
// be used. It is made complete under a temporary name beside its place and
// then moved there without replacing anything, so no program ever opens a
// half-made history, and two programs starting at once end up sharing the
// one that arrived first. A file that cannot be used is never removed: it
// is moved aside with its log in the same step that puts the new one in
// its place, so a new one that cannot be made (a full disk) leaves it where
// it was.

#include <functional>
#include <string>

#include "history/history_file.h"

namespace orvane {

// mkdir -p of the file's folder, private to the user: 0 or errno.
int makeParentFolders(const std::string& file);

// A complete history with nothing in it, at `path`: WAL mode, the tables,
// everything folded into the file and synced, no log left beside it. false
// (and SQLite's words in `detail`) when any step failed.
bool writeNewHistory(const std::string& path, std::string& detail);

struct NewFile {
  int error = 0;       // 0 when a file is at the place afterwards; errno (EIO: make failed)
  std::string keptAs;  // where an unusable file, or a log left without its file, went
};

// make(temporaryPath) writes a complete file (true when it did); it then
// takes the place of `file`, in turn with other programs doing the same:
// - unusable given: the file there, when it is still that one, is first
//   moved aside to "<file>.unreadable-<local date>-<time>", with its "-wal"
//   and "-shm"; when another file is there by then (another program's new
//   one), that one stays and the new one goes;
// - otherwise: unless something is there by then, in which case that one
//   stays and the new one goes. A log left there without its file is moved
//   aside first, so that SQLite does not take it for the new file's.
// Leftovers of makers killed on the way are removed first.
NewFile makeNewFile(const std::string& file, const std::function<bool(const std::string&)>& make,
                    const FileIdentity* unusable = nullptr);

}  // namespace orvane
