#pragma once
// The history file's schema and the steps that bring an older file up to
// it. The tables are described in history_store.h.

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace orvane {

inline constexpr int kHistorySchemaVersion = 1;
inline constexpr std::int64_t kHistoryApplicationId = 0x4F52564E;  // "ORVN"

struct SchemaLook {
  int rc = SQLITE_OK;  // the reads failed with this code when not SQLITE_OK
  std::string message{};  // SQLite's words for that failure, taken when it came
  std::int64_t version = 0;
  bool ours = false;   // our application id, or a database with nothing in it
};

// What the file holds, by reads only.
SchemaLook lookAtSchema(sqlite3* db);

// In one write transaction: looks again, and brings a file of ours from an
// older version up to kHistorySchemaVersion. Returns the look taken inside
// the transaction (rc: the first failure); a file that is not ours, or is
// newer, is left as it was.
SchemaLook upgradeSchema(sqlite3* db);

}  // namespace orvane
