#include "history/history_schema.h"

#include <string>

#include "history/sqlite_handle.h"

namespace orvane {
namespace {

// Step i brings version i to version i + 1. Steps are only ever added: a
// file of any older version goes through the ones after its own.
constexpr const char* kSteps[] = {
    // 0 -> 1: the first tables.
    "CREATE TABLE folder(\n"
    "  path BLOB PRIMARY KEY,\n"
    "  id INTEGER NOT NULL UNIQUE,\n"
    "  last_time INTEGER,\n"
    "  last_bytes INTEGER,\n"
    "  last_bytes_high INTEGER,\n"
    "  last_files INTEGER) WITHOUT ROWID;\n"
    "CREATE TABLE measurement(\n"
    "  folder INTEGER NOT NULL,\n"
    "  time INTEGER NOT NULL,\n"
    "  bytes INTEGER,\n"
    "  bytes_high INTEGER NOT NULL DEFAULT 0,\n"
    "  files INTEGER,\n"
    "  PRIMARY KEY (folder, time)) WITHOUT ROWID;\n"
    "CREATE TABLE meta(\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value) WITHOUT ROWID;\n",
};
static_assert(std::size(kSteps) == kHistorySchemaVersion);

}  // namespace

SchemaLook lookAtSchema(sqlite3* db) {
  // One statement, so one snapshot: another program may be making the
  // tables right now.
  SqliteStatement s(db,
                    "SELECT (SELECT user_version FROM pragma_user_version),"
                    " (SELECT application_id FROM pragma_application_id),"
                    " (SELECT count(*) FROM sqlite_master)");
  SchemaLook look;
  if (!s) {
    look.rc = s.prepareCode();
    look.message = errorText(db, look.rc);
    return look;
  }
  if ((look.rc = s.step()) != SQLITE_ROW) {
    look.message = errorText(db, look.rc);
    return look;
  }
  look.rc = SQLITE_OK;
  look.version = s.integer(0);
  const std::int64_t applicationId = s.integer(1);
  look.ours = applicationId == kHistoryApplicationId || (applicationId == 0 && look.version == 0 && s.integer(2) == 0);
  return look;
}

SchemaLook upgradeSchema(sqlite3* db) {
  SchemaLook look;
  if ((look.rc = execute(db, "BEGIN IMMEDIATE")) != SQLITE_OK) {
    look.message = errorText(db, look.rc);
    return look;
  }
  look = lookAtSchema(db);
  if (look.rc == SQLITE_OK && look.ours && look.version < kHistorySchemaVersion) {
    for (std::int64_t v = look.version; v < kHistorySchemaVersion && look.rc == SQLITE_OK; ++v) {
      look.rc = execute(db, kSteps[v]);
    }
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kHistoryApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kHistorySchemaVersion);
    if (look.rc == SQLITE_OK) look.rc = execute(db, stamp.c_str());
    if (look.rc == SQLITE_OK) look.version = kHistorySchemaVersion;
  }
  if (look.rc == SQLITE_OK) look.rc = execute(db, "COMMIT");
  if (look.rc != SQLITE_OK) {
    // Before ROLLBACK puts its own words in their place.
    if (look.message.empty()) look.message = errorText(db, look.rc);
    execute(db, "ROLLBACK");
  }
  return look;
}

}  // namespace orvane
