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

// Prunes every folder, unless that was done less than kPruneAllInterval
// before now: in transactions of a few hundred folders, so that another
// program recording meanwhile waits only milliseconds. Returns the first
// failure's code; what was pruned before it stays pruned.
int pruneAllFolders(sqlite3* db, std::int64_t nowMs);

}  // namespace orvane
