#pragma once
// Thin owners of SQLite's connection and statement handles, for the history
// store's own files only.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>

namespace orvane {

// Result codes compared by their primary part (the extended codes differ).
inline int primaryCode(int rc) { return rc & 0xff; }

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  ~SqliteStatement() { sqlite3_finalize(s_); }
  SqliteStatement(SqliteStatement&& o) noexcept
      : s_(std::exchange(o.s_, nullptr)), rc_(o.rc_) {}
  SqliteStatement& operator=(SqliteStatement&& o) noexcept {
    std::swap(s_, o.s_);
    rc_ = o.rc_;
    return *this;
  }

  explicit operator bool() const { return s_ != nullptr; }
  int prepareCode() const { return rc_; }

  // Ready for a new run: the last one reset, the bindings cleared.
  SqliteStatement& fresh() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    return *this;
  }
  // Ends a run whose rows were read, so that it holds no snapshot open.
  void reset() { sqlite3_reset(s_); }
  SqliteStatement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  SqliteStatement& bindBlob(int i, const std::string& bytes) {
    // A zero-length blob, never NULL, for an empty string.
    sqlite3_bind_blob(s_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    return *this;
  }
  SqliteStatement& bindNull(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  int step() { return sqlite3_step(s_); }
  // Runs a statement that returns no rows; SQLITE_OK when it ran.
  int run() {
    const int rc = sqlite3_step(s_);
    sqlite3_reset(s_);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(s_, column); }
  bool isNull(int column) const { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    const unsigned char* t = sqlite3_column_text(s_, column);
    return t ? reinterpret_cast<const char*>(t) : "";
  }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// One integer from a query (a PRAGMA's value, a count); the code on failure.
inline int queryInteger(sqlite3* db, const char* sql, std::int64_t& out) {
  SqliteStatement s(db, sql);
  if (!s) return s.prepareCode();
  const int rc = s.step();
  if (rc == SQLITE_ROW) {
    out = s.integer(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

inline int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// SQLite's words for the failure `rc` of the last call on db: its message
// while the connection still holds that failure, the code's own text once
// a later call (a ROLLBACK) has put its own message in its place.
inline std::string errorText(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

}  // namespace orvane
