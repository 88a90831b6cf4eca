#pragma once
// What the history keeps of a folder: every measurement of the last 31
// days, and of older ones the last of each calendar month (UTC).
//
// "The last 31 days" end at the earlier of now and the newest measurement
// the file already held (before this program recorded anything): a clock
// set ahead is not believed past what the history shows. A run with the
// clock a year on records its measurements under that time (they are the
// user's) but thins nothing they would make look old, in the folders it
// measured or in any other; once the clock is right again, thinning goes
// by it. In a history used every day this holds thinning back a day; one
// left alone for months thins what aged meanwhile only once something newer
// is recorded: kept longer, never lost.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvane {

inline constexpr std::chrono::days kKeepEveryMeasurement{31};
// How often opening goes through every folder.
inline constexpr std::chrono::hours kPruneAllInterval{24};

// Deletes one folder's measurements that are older than ?2 (ms) and not the
// last of their month. ?1: folder.id. ?2 comes from thinCutoff().
inline constexpr const char* kPruneFolderSql =
    "DELETE FROM measurement WHERE folder = ?1 AND time < ?2 AND EXISTS ("
    " SELECT 1 FROM measurement AS later WHERE later.folder = ?1"
    " AND later.time > measurement.time"
    " AND later.time < 1000 * strftime('%s', measurement.time / 1000, 'unixepoch',"
    " 'start of month', '+1 month'))";

// The newest measurement time the file holds (ms), into `newest`; none
// for a file without measurements.
int newestMeasurement(sqlite3* db, std::optional<std::int64_t>& newest);

// The time before which measurements are thinned, thinning at `nowMs` (the
// clock, or the time of a measurement being recorded) in a file whose
// newest measurement was `heldMs` before this program recorded: none, keep
// all, when it held none.
std::optional<std::int64_t> thinCutoff(std::int64_t nowMs, std::optional<std::int64_t> heldMs);

// A round of pruning through every folder, a few hundred at a time, each
// step a transaction of its own: another program recording meanwhile waits
// only milliseconds, and the store's other calls go in between.
struct PruneRound {
  std::int64_t nowMs = 0;     // the clock, noted as the round's time
  std::int64_t cutoffMs = 0;  // thinCutoff() at nowMs
  std::int64_t afterId = -1;  // the folders up to this id are done
  bool finished = false;
};

// Whether a round is due by the clock: the last one ended kPruneAllInterval
// or more before now (or after now: the clock was set back). What a round
// deletes goes by its cutoff, so a clock set ahead runs one sooner, no more.
bool pruneRoundDue(sqlite3* db, std::int64_t nowMs);

// The next step of the round; the last one also notes the round as done.
// Returns SQLite's code; a failed step changed nothing.
int pruneNextFolders(sqlite3* db, PruneRound& round);

}  // namespace orvane
