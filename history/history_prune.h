#pragma once
// What the history keeps of a folder: every measurement of the last 31
// days, and of older ones the last of each calendar month (UTC).

#include <sqlite3.h>

#include <chrono>
#include <cstdint>

namespace orvane {

inline constexpr std::chrono::days kKeepEveryMeasurement{31};
// How often opening goes through every folder.
inline constexpr std::chrono::hours kPruneAllInterval{24};

// Deletes one folder's measurements that are older than ?2 (ms) and not the
// last of their month. ?1: folder.id.
inline constexpr const char* kPruneFolderSql =
    "DELETE FROM measurement WHERE folder = ?1 AND time < ?2 AND EXISTS ("
    " SELECT 1 FROM measurement AS later WHERE later.folder = ?1"
    " AND later.time > measurement.time"
    " AND later.time < 1000 * strftime('%s', measurement.time / 1000, 'unixepoch',"
    " 'start of month', '+1 month'))";

// A round of pruning through every folder, a few hundred at a time, each
// step a transaction of its own: another program recording meanwhile waits
// only milliseconds, and the store's other calls go in between.
struct PruneRound {
  std::int64_t nowMs = 0;
  std::int64_t afterId = -1;  // the folders up to this id are done
  bool finished = false;
};

// Whether a round is due: the last one ended kPruneAllInterval or more
// before now (or after now: the clock was set back).
bool pruneRoundDue(sqlite3* db, std::int64_t nowMs);

// The next step of the round; the last one also notes the round as done.
// Returns SQLite's code; a failed step changed nothing.
int pruneNextFolders(sqlite3* db, PruneRound& round);

}  // namespace orvane
