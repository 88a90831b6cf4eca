#include "history/history_prune.h"

#include <vector>

#include "history/sqlite_handle.h"

namespace orvane {
namespace {

constexpr int kFoldersPerTransaction = 256;
constexpr std::int64_t kKeepMs = std::chrono::milliseconds(kKeepEveryMeasurement).count();
constexpr std::int64_t kIntervalMs = std::chrono::milliseconds(kPruneAllInterval).count();

bool pruneDue(sqlite3* db, std::int64_t nowMs) {
  SqliteStatement last(db, "SELECT value FROM meta WHERE key = 'pruned_at'");
  if (!last || last.step() != SQLITE_ROW) return true;
  const std::int64_t at = last.integer(0);
  // A clock set back counts as due too.
  return nowMs - at >= kIntervalMs || nowMs < at;
}

// Prunes the next folders after `afterId`; moves afterId on, and sets done
// when no folder is left.
int pruneSome(sqlite3* db, SqliteStatement& next, SqliteStatement& prune, std::int64_t cutoff,
              std::int64_t& afterId, bool& done) {
  int rc = execute(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  std::vector<std::int64_t> ids;
  next.fresh().bind(1, afterId).bind(2, kFoldersPerTransaction);
  while ((rc = next.step()) == SQLITE_ROW) ids.push_back(next.integer(0));
  rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  next.fresh();
  for (std::size_t i = 0; i < ids.size() && rc == SQLITE_OK; ++i) {
    rc = prune.fresh().bind(1, ids[i]).bind(2, cutoff).run();
  }
  if (rc == SQLITE_OK) rc = execute(db, "COMMIT");
  if (rc != SQLITE_OK) {
    execute(db, "ROLLBACK");
    return rc;
  }
  done = ids.size() < static_cast<std::size_t>(kFoldersPerTransaction);
  if (!ids.empty()) afterId = ids.back();
  return SQLITE_OK;
}

}  // namespace

int pruneAllFolders(sqlite3* db, std::int64_t nowMs) {
  if (!pruneDue(db, nowMs)) return SQLITE_OK;
  SqliteStatement next(db, "SELECT id FROM folder WHERE id > ?1 ORDER BY id LIMIT ?2");
  SqliteStatement prune(db, kPruneFolderSql);
  if (!next) return next.prepareCode();
  if (!prune) return prune.prepareCode();
  std::int64_t afterId = -1;
  for (bool done = false; !done;) {
    if (const int rc = pruneSome(db, next, prune, nowMs - kKeepMs, afterId, done); rc != SQLITE_OK) return rc;
  }
  SqliteStatement stamp(db, "INSERT OR REPLACE INTO meta(key, value) VALUES ('pruned_at', ?1)");
  if (!stamp) return stamp.prepareCode();
  return stamp.bind(1, nowMs).run();
}

}  // namespace orvane
