#pragma once
// History files for tests: made with raw SQL the way another program (or
// an older version) would make them, looked at from outside the store, and
// steps run in a child as the unprivileged user.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fs_fixture.h"
#include "folder_list/size_text.h"
#include "history/history_store.h"

namespace orvane::test {

// Milliseconds of a UTC date and time.
inline HistoryTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  using namespace std::chrono;
  const sys_days date = year_month_day{year{y}, month{mo}, day{d}};
  return HistoryTime(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

inline Measurement readable(HistoryTime t, HistoryBytes bytes, std::uint64_t files = 1) {
  return Measurement{t, bytes, files};
}
inline Measurement unreadable(HistoryTime t) { return Measurement{t, std::nullopt, 0}; }

inline HistoryOptions at(const std::string& path, HistoryTime now = utc(2024, 5, 20)) {
  HistoryOptions o;
  o.path = path;
  o.now = [now] { return now; };
  return o;
}

// Runs statements on the file through a plain connection of the test's own;
// returns SQLite's message on failure, "" when they ran.
inline std::string rawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* error = nullptr;
  std::string message;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) message = error ? error : "failed";
  sqlite3_free(error);
  sqlite3_close(db);
  return message;
}

// The first column of the first row of a query, as text ("" for none).
inline std::string rawQuery(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    out = std::string("error: ") + sqlite3_errmsg(db);
  } else if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// The version 1 schema exactly as the first release wrote it: a later
// release must still read such a file, so this text never follows the code.
inline constexpr const char* kSchemaV1 =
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
    "  value) WITHOUT ROWID;\n"
    "PRAGMA application_id = 1330796110;\n"
    "PRAGMA user_version = 1;\n";

// The names in a folder, sorted and joined by spaces, the date and time in
// the name of a file kept aside shown as "<when>".
inline std::string namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(std::regex_replace(entry.path().filename().string(), std::regex(R"(\.unreadable-\d{8}-\d{6})"),
                                       ".unreadable-<when>"));
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

// The path of the file kept aside in a folder ("" for none).
inline std::string keptAsideIn(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, std::regex(R"(history\.sqlite3\.unreadable-\d{8}-\d{6})"))) return entry.path().string();
  }
  return "";
}

// Runs body in a forked child and hands back the text it returns (a child
// cannot report through the test framework).
inline std::string childSays(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string said = body();
    std::size_t done = 0;
    while (done < said.size()) {
      const ssize_t n = ::write(fds[1], said.data() + done, said.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// The same as user 65534, which file modes bind (root ignores them).
inline std::string nobodySays(const std::function<std::string()>& body) {
  return childSays([&] { return becomeNobody() ? body() : std::string("cannot become user 65534"); });
}

inline const char* accessName(HistoryAccess a) {
  switch (a) {
    case HistoryAccess::ReadWrite: return "ReadWrite";
    case HistoryAccess::ReadOnly: return "ReadOnly";
    case HistoryAccess::None: return "None";
  }
  return "?";
}

inline const char* problemName(HistoryProblem p) {
  switch (p) {
    case HistoryProblem::None: return "None";
    case HistoryProblem::CannotCreate: return "CannotCreate";
    case HistoryProblem::NoAccess: return "NoAccess";
    case HistoryProblem::ReadOnly: return "ReadOnly";
    case HistoryProblem::Locked: return "Locked";
    case HistoryProblem::NotHistory: return "NotHistory";
    case HistoryProblem::Damaged: return "Damaged";
    case HistoryProblem::NewerSchema: return "NewerSchema";
    case HistoryProblem::KeptAside: return "KeptAside";
    case HistoryProblem::NoThread: return "NoThread";
  }
  return "?";
}

// "access/problem", the way the tables of cases name a store's state.
inline std::string stateOf(const HistoryStore& store) {
  const HistoryStatus s = store.status();
  return std::string(accessName(s.access)) + "/" + problemName(s.problem);
}

// A total as decimal digits, for messages and comparisons.
inline std::string digits(HistoryBytes v) { return decimalDigits(v); }

// A measurement as text: "time bytes files" or "time unreadable".
inline std::string describe(const std::optional<Measurement>& m) {
  if (!m) return "none";
  const std::string t = std::to_string(m->time.time_since_epoch().count());
  return m->bytes ? t + " " + digits(*m->bytes) + " " + std::to_string(m->files) : t + " unreadable";
}

}  // namespace orvane::test
