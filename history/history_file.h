#pragma once
// A first look at the history file before SQLite opens it: whether it is
// there, whether it starts as an SQLite database, and whether it is shorter
// than its own header says (with no log beside it that SQLite would take up
// again). A damaged or foreign file is then never handed to a connection
// that could write to it.

#include <sys/types.h>

#include <optional>
#include <string>

namespace orvane {

// Which file a path named when it was looked at.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class HistoryFileKind {
  Missing,    // nothing at the path
  Empty,      // zero bytes: an SQLite database without anything in it
  Database,   // an SQLite header, and at least as long as it says
  Truncated,  // an SQLite header (or the start of one), but cut short
  Foreign,    // something else: other bytes, a folder, a device
  Unreadable  // cannot be opened for reading
};

struct HistoryFileCheck {
  HistoryFileKind kind = HistoryFileKind::Missing;
  int error = 0;  // errno when the file could not be looked at
  // The file looked at, when the path names a regular file itself (not
  // through a link).
  std::optional<FileIdentity> identity{};
};

// Reads at most the first 100 bytes; never blocks on a FIFO.
HistoryFileCheck checkHistoryFile(const std::string& path);

}  // namespace orvane
