#include "history/history_connection.h"

#include <chrono>

#include "history/history_prune.h"

namespace orvane {
namespace {

std::int64_t msOf(HistoryTime t) { return t.time_since_epoch().count(); }

// Columns time, bytes, bytes_high, files from `first` on.
Measurement readMeasurement(const SqliteStatement& s, int first) {
  Measurement m;
  m.time = HistoryTime(std::chrono::milliseconds(s.integer(first)));
  if (!s.isNull(first + 1)) {
    const auto low = static_cast<std::uint64_t>(s.integer(first + 1));
    const auto high = static_cast<std::uint64_t>(s.integer(first + 2));
    m.bytes = HistoryBytes::fromHalves(high, low);
    m.files = static_cast<std::uint64_t>(s.integer(first + 3));
  }
  return m;
}

int firstFailure(std::initializer_list<const SqliteStatement*> statements) {
  for (const SqliteStatement* s : statements) {
    if (!*s) return s->prepareCode();
  }
  return SQLITE_OK;
}

}  // namespace

int HistoryConnection::prepareReads() {
  folder_ = SqliteStatement(db, "SELECT id, last_time, last_bytes, last_bytes_high, last_files FROM folder WHERE path = ?1");
  before_ = SqliteStatement(db,
                            "SELECT time, bytes, bytes_high, files FROM measurement"
                            " WHERE folder = ?1 AND time < ?2 ORDER BY time DESC LIMIT 1");
  series_ = SqliteStatement(db, "SELECT time, bytes, bytes_high, files FROM measurement WHERE folder = ?1 ORDER BY time");
  count_ = SqliteStatement(db, "SELECT count(*) FROM measurement WHERE folder = ?1");
  countAll_ = SqliteStatement(db, "SELECT count(DISTINCT folder), count(*) FROM measurement");
  return firstFailure({&folder_, &before_, &series_, &count_, &countAll_});
}

int HistoryConnection::prepareWrites() {
  nextId_ = SqliteStatement(db, "SELECT coalesce(max(id), 0) + 1 FROM folder");
  addFolder_ = SqliteStatement(db, "INSERT INTO folder(path, id) VALUES (?1, ?2)");
  addMeasurement_ = SqliteStatement(
      db, "INSERT OR REPLACE INTO measurement(folder, time, bytes, bytes_high, files) VALUES (?1, ?2, ?3, ?4, ?5)");
  setLast_ = SqliteStatement(db,
                             "UPDATE folder SET (last_time, last_bytes, last_bytes_high, last_files) ="
                             " (SELECT time, bytes, bytes_high, files FROM measurement"
                             "  WHERE folder = ?1 ORDER BY time DESC LIMIT 1) WHERE path = ?2");
  prune_ = SqliteStatement(db, kPruneFolderSql);
  forgetMeasurements_ = SqliteStatement(db, "DELETE FROM measurement WHERE folder = ?1");
  forgetFolder_ = SqliteStatement(db, "DELETE FROM folder WHERE path = ?1");
  return firstFailure({&nextId_, &addFolder_, &addMeasurement_, &setLast_, &prune_, &forgetMeasurements_, &forgetFolder_});
}

// id 0: no such folder. last: its last measurement, when the folder row
// carries a copy.
int HistoryConnection::folderOf(const std::string& path, std::int64_t& id, std::optional<Measurement>& last) {
  id = 0;
  last.reset();
  const int rc = folder_.fresh().bindBlob(1, path).step();
  if (rc == SQLITE_ROW) {
    id = folder_.integer(0);
    if (!folder_.isNull(1)) last = readMeasurement(folder_, 1);
  }
  folder_.reset();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int HistoryConnection::before(std::int64_t id, std::int64_t beforeMs, std::optional<Measurement>& out) {
  const int rc = before_.fresh().bind(1, id).bind(2, beforeMs).step();
  if (rc == SQLITE_ROW) out = readMeasurement(before_, 0);
  before_.reset();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int HistoryConnection::previousOf(const std::string& path, std::int64_t beforeMs, std::optional<Measurement>& out) {
  std::int64_t id = 0;
  const int rc = folderOf(path, id, out);
  if (rc != SQLITE_OK || id == 0) return rc;
  // Mostly the folder's last measurement is the one wanted, and the folder
  // row has it: one search.
  if (out && msOf(out->time) < beforeMs) return SQLITE_OK;
  out.reset();
  return before(id, beforeMs, out);
}

int HistoryConnection::seriesOf(const std::string& path, std::vector<Measurement>& out) {
  std::int64_t id = 0;
  std::optional<Measurement> last;
  int rc = folderOf(path, id, last);
  if (rc != SQLITE_OK || id == 0) return rc;
  for (rc = series_.fresh().bind(1, id).step(); rc == SQLITE_ROW; rc = series_.step()) {
    out.push_back(readMeasurement(series_, 0));
  }
  series_.reset();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int HistoryConnection::countOf(const std::string& path, std::uint64_t& measurements) {
  measurements = 0;
  std::int64_t id = 0;
  std::optional<Measurement> last;
  int rc = folderOf(path, id, last);
  if (rc != SQLITE_OK || id == 0) return rc;
  rc = count_.fresh().bind(1, id).step();
  if (rc == SQLITE_ROW) measurements = static_cast<std::uint64_t>(count_.integer(0));
  count_.reset();
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int HistoryConnection::countAll(HistoryCount& out) {
  out = {};
  const int rc = countAll_.fresh().step();
  if (rc == SQLITE_ROW) {
    out.folders = static_cast<std::uint64_t>(countAll_.integer(0));
    out.measurements = static_cast<std::uint64_t>(countAll_.integer(1));
  }
  countAll_.reset();
  return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

int HistoryConnection::add(const std::string& path, const Measurement& m, std::optional<Measurement>* previous,
                           std::optional<std::int64_t> cutoffMs) {
  std::int64_t id = 0;
  std::optional<Measurement> last;
  int rc = folderOf(path, id, last);
  if (rc != SQLITE_OK) return rc;
  if (previous) {
    previous->reset();
    if (last && last->time < m.time) {
      *previous = last;
    } else if (id != 0 && (rc = before(id, msOf(m.time), *previous)) != SQLITE_OK) {
      return rc;
    }
  }
  if (id == 0 && (rc = addFolder(path, id)) != SQLITE_OK) return rc;
  addMeasurement_.fresh().bind(1, id).bind(2, msOf(m.time));
  if (m.bytes) {
    addMeasurement_.bind(3, static_cast<std::int64_t>(m.bytes->low()))
        .bind(4, static_cast<std::int64_t>(m.bytes->high()))
        .bind(5, static_cast<std::int64_t>(m.files));
  } else {
    addMeasurement_.bindNull(3).bind(4, 0).bindNull(5);
  }
  if ((rc = addMeasurement_.run()) != SQLITE_OK) return rc;
  // A measurement older than the folder's last (a clock set back) leaves
  // the copy as it is.
  if (!last || m.time >= last->time) {
    if ((rc = setLast_.fresh().bind(1, id).bindBlob(2, path).run()) != SQLITE_OK) return rc;
  }
  return cutoffMs ? prune_.fresh().bind(1, id).bind(2, *cutoffMs).run() : SQLITE_OK;
}

int HistoryConnection::addFolder(const std::string& path, std::int64_t& id) {
  int rc = nextId_.fresh().step();
  id = rc == SQLITE_ROW ? nextId_.integer(0) : 0;
  nextId_.reset();
  if (rc != SQLITE_ROW) return rc;
  return addFolder_.fresh().bindBlob(1, path).bind(2, id).run();
}

int HistoryConnection::forget(const std::string& path) {
  std::int64_t id = 0;
  std::optional<Measurement> last;
  int rc = folderOf(path, id, last);
  if (rc != SQLITE_OK || id == 0) return rc;
  rc = forgetMeasurements_.fresh().bind(1, id).run();
  return rc != SQLITE_OK ? rc : forgetFolder_.fresh().bindBlob(1, path).run();
}

}  // namespace orvane
