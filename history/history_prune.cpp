#include "history/history_prune.h"

#include <algorithm>
#include <vector>

#include "history/sqlite_handle.h"

namespace orvane {
namespace {

constexpr int kFoldersPerTransaction = 256;
constexpr std::int64_t kKeepMs = std::chrono::milliseconds(kKeepEveryMeasurement).count();
constexpr std::int64_t kIntervalMs = std::chrono::milliseconds(kPruneAllInterval).count();

}  // namespace

int newestMeasurement(sqlite3* db, std::optional<std::int64_t>& newest) {
  // The folder rows' copies, one search each; the measurements themselves
  // only for a row without one (a file another program wrote).
  SqliteStatement s(db,
                    "SELECT max(coalesce(last_time,"
                    " (SELECT max(time) FROM measurement WHERE measurement.folder = folder.id))) FROM folder");
  if (!s) return s.prepareCode();
  const int rc = s.step();
  if (rc != SQLITE_ROW) return rc;
  newest.reset();
  if (!s.isNull(0)) newest = s.integer(0);
  return SQLITE_OK;
}

std::optional<std::int64_t> thinCutoff(std::int64_t nowMs, std::optional<std::int64_t> heldMs) {
  if (!heldMs) return std::nullopt;
  return std::min(nowMs, *heldMs) - kKeepMs;
}

bool pruneRoundDue(sqlite3* db, std::int64_t nowMs) {
  SqliteStatement last(db, "SELECT value FROM meta WHERE key = 'pruned_at'");
  if (!last || last.step() != SQLITE_ROW) return true;
  const std::int64_t at = last.integer(0);
  return nowMs - at >= kIntervalMs || nowMs < at;
}

int pruneNextFolders(sqlite3* db, PruneRound& round) {
  SqliteStatement next(db, "SELECT id FROM folder WHERE id > ?1 ORDER BY id LIMIT ?2");
  SqliteStatement prune(db, kPruneFolderSql);
  SqliteStatement stamp(db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('pruned_at', ?1)");
  for (const SqliteStatement* s : {&next, &prune, &stamp}) {
    if (!*s) return s->prepareCode();
  }
  int rc = execute(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  std::vector<std::int64_t> ids;
  next.bind(1, round.afterId).bind(2, kFoldersPerTransaction);
  while ((rc = next.step()) == SQLITE_ROW) ids.push_back(next.integer(0));
  rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  next.reset();
  for (std::size_t i = 0; i < ids.size() && rc == SQLITE_OK; ++i) {
    rc = prune.fresh().bind(1, ids[i]).bind(2, round.cutoffMs).run();
  }
  const bool last = ids.size() < static_cast<std::size_t>(kFoldersPerTransaction);
  if (rc == SQLITE_OK && last) rc = stamp.bind(1, round.nowMs).run();
  if (rc == SQLITE_OK) rc = execute(db, "COMMIT");
  if (rc != SQLITE_OK) {
    execute(db, "ROLLBACK");
    return rc;
  }
  round.finished = last;
  if (!ids.empty()) round.afterId = ids.back();
  return SQLITE_OK;
}

}  // namespace orvane
