#pragma once
// One SQLite connection to the history file and the statements made on it
// once: the reads and writes of measurements, row by row, inside whatever
// transaction the store opened. Every function returns an SQLite code.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/sqlite_handle.h"

namespace orvane {

class HistoryConnection {
 public:
  HistoryConnection() = default;
  // Closes once the statements are finalized.
  ~HistoryConnection() { sqlite3_close_v2(db); }
  HistoryConnection(const HistoryConnection&) = delete;
  HistoryConnection& operator=(const HistoryConnection&) = delete;

  std::string message() const { return sqlite3_errmsg(db); }

  int prepareReads();
  int prepareWrites();

  int previousOf(const std::string& path, std::int64_t beforeMs, std::optional<Measurement>& out);
  int seriesOf(const std::string& path, std::vector<Measurement>& out);
  // The measurements kept of one path (0 for a path never recorded), or
  // the folders and measurements of all.
  int countOf(const std::string& path, std::uint64_t& measurements);
  int countAll(HistoryCount& out);
  // previous, when given, gets the measurement before m (what previousOf
  // would have said for m's time). The folder is then thinned before
  // `cutoffMs` (history_prune.h); none: not at all.
  int add(const std::string& path, const Measurement& m, std::optional<Measurement>* previous,
          std::optional<std::int64_t> cutoffMs);
  int forget(const std::string& path);

  sqlite3* db = nullptr;

 private:
  int folderOf(const std::string& path, std::int64_t& id, std::optional<Measurement>& last);
  int before(std::int64_t id, std::int64_t beforeMs, std::optional<Measurement>& out);
  int addFolder(const std::string& path, std::int64_t& id);

  SqliteStatement folder_, before_, series_, count_, countAll_;             // reads
  SqliteStatement nextId_, addFolder_, addMeasurement_, setLast_, prune_;  // recording
  SqliteStatement forgetMeasurements_, forgetFolder_;
};

}  // namespace orvane
