#include "history/history_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "history/history_connection.h"
#include "history/history_file.h"
#include "history/history_location.h"
#include "history/history_prune.h"
#include "history/history_schema.h"
#include "history/new_history_file.h"
#include "history/sqlite_handle.h"

namespace orvane {
namespace {

constexpr const char* kCacheSize = "PRAGMA cache_size = -32768";  // KiB

std::int64_t msOf(HistoryTime t) { return t.time_since_epoch().count(); }

HistoryProblem problemOf(int rc) {
  switch (primaryCode(rc)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return HistoryProblem::Locked;
    case SQLITE_NOTADB: return HistoryProblem::NotHistory;
    case SQLITE_CORRUPT: return HistoryProblem::Damaged;
    case SQLITE_READONLY: return HistoryProblem::ReadOnly;
    default: return HistoryProblem::NoAccess;
  }
}

// The file as a URI SQLite opens without locking or writing anything (for
// a read-only folder, where no shared-memory file can be made beside it).
std::string immutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : path) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// WAL mode for a file made in another journal mode (by hand, or by another
// program's connection). The switch needs the file to itself and does not
// wait for it by SQLite's busy handler, so it is tried again here.
int useWal(sqlite3* db, std::chrono::milliseconds busyTimeout) {
  SqliteStatement mode(db, "PRAGMA journal_mode");
  if (!mode) return mode.prepareCode();
  if (const int rc = mode.step(); rc != SQLITE_ROW) return rc;
  if (mode.text(0) == "wal") return SQLITE_OK;
  mode.reset();
  const auto giveUp = std::chrono::steady_clock::now() + busyTimeout;
  for (;;) {
    const int rc = execute(db, "PRAGMA journal_mode = WAL");
    if (primaryCode(rc) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::unique_ptr<HistoryConnection> connect(const std::string& name, int flags, std::chrono::milliseconds busyTimeout,
                                           std::string& message) {
  auto c = std::make_unique<HistoryConnection>();
  const int rc = sqlite3_open_v2(name.c_str(), &c->db, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    message = c->db ? c->message() : sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_busy_timeout(c->db, static_cast<int>(busyTimeout.count()));
  return c;
}

}  // namespace

HistoryStore::HistoryStore(HistoryOptions options)
    : path_(options.path.empty() ? defaultHistoryPath() : options.path),
      busyTimeout_(options.busyTimeout),
      now_(options.now ? std::move(options.now) : [] {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
      }) {
  open();
  if (options.pruneOnOpen) pruneIfDue();
}

HistoryStore::~HistoryStore() {
  std::lock_guard lock(mutex_);
  db_.reset();
}

// A file found unusable on opening (not SQLite, another program's, cut
// short or corrupt) is moved aside for a new one; were the new one found
// unusable too, it would be left as it is.
void HistoryStore::open() {
  if (path_.empty()) return fail(HistoryAccess::None, HistoryProblem::CannotCreate, "no home folder");
  std::string why;  // what was wrong with the file moved aside
  // Looked at again after a file was made, or after another program put a
  // new one in the place of the unusable one first.
  for (int look = 0;; ++look) {
    const HistoryFileCheck check = checkHistoryFile(path_);
    if (check.kind != HistoryFileKind::Missing) {
      openFile(check);
      if (!keptAs_.empty() || !check.identity || !unusable() || look == 3) break;
      why = problemDetail();
    } else if (look == 3) {
      return fail(HistoryAccess::None, HistoryProblem::CannotCreate, "made, and gone each time");
    }
    std::string detail;
    const NewFile made = makeFile(check, detail);
    // An unusable file stays where it is, and so does what was found.
    if (made.error != 0 && check.kind != HistoryFileKind::Missing) return setDetail(why + "; no new one: " + detail);
    if (made.error != 0) return fail(HistoryAccess::None, HistoryProblem::CannotCreate, detail);
    if (!made.keptAs.empty()) keptAs_ = made.keptAs;
  }
  if (!keptAs_.empty() && access_ == HistoryAccess::ReadWrite) {
    problem_ = HistoryProblem::KeptAside;
    setDetail("kept as " + keptAs_ + (why.empty() ? "" : ": " + why));
  }
}

bool HistoryStore::unusable() const {
  return access_ == HistoryAccess::None &&
         (problem_ == HistoryProblem::Damaged || problem_ == HistoryProblem::NotHistory);
}

// A new file at the path, in the place of the one checked when that one is
// there; detail: why not.
NewFile HistoryStore::makeFile(const HistoryFileCheck& check, std::string& detail) {
  NewFile made;
  made.error = makeParentFolders(path_);
  if (made.error == 0) {
    made = makeNewFile(
        path_, [&](const std::string& temporary) { return writeNewHistory(temporary, detail); },
        check.identity ? &*check.identity : nullptr);
  }
  if (made.error != 0 && detail.empty()) detail = std::strerror(made.error);
  return made;
}

void HistoryStore::openFile(const HistoryFileCheck& check) {
  switch (check.kind) {
    case HistoryFileKind::Missing: return fail(HistoryAccess::None, HistoryProblem::CannotCreate, "gone");
    case HistoryFileKind::Unreadable:
      return fail(HistoryAccess::None, HistoryProblem::NoAccess, std::strerror(check.error));
    case HistoryFileKind::Foreign:
      return fail(HistoryAccess::None, HistoryProblem::NotHistory, "not an SQLite database");
    case HistoryFileKind::Truncated:
      return fail(HistoryAccess::None, HistoryProblem::Damaged, "shorter than its header says");
    case HistoryFileKind::Empty:
    case HistoryFileKind::Database: break;
  }
  if (check.kind != HistoryFileKind::Empty) {
    // A first look through a connection that cannot write: a file that is
    // not ours, or newer, never meets one that can.
    const SchemaLook look = openReading();
    if (look.rc != SQLITE_OK || !look.ours || look.version > kHistorySchemaVersion) {
      return settleReadOnly(look, HistoryProblem::NewerSchema);
    }
    db_.reset();
  }
  openWriting();
}

SchemaLook HistoryStore::openReading() {
  std::string message;
  db_ = connect(path_, SQLITE_OPEN_READONLY, busyTimeout_, message);
  SchemaLook look{SQLITE_CANTOPEN};
  if (db_) look = lookAtSchema(db_->db);
  if (primaryCode(look.rc) == SQLITE_CANTOPEN || primaryCode(look.rc) == SQLITE_READONLY) {
    // A WAL file in a folder we cannot write (SQLITE_READONLY_DIRECTORY): no
    // shared memory can be made beside it, so read it as it stands, without
    // locks.
    db_ = connect(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, busyTimeout_, message);
    look = db_ ? lookAtSchema(db_->db) : SchemaLook{SQLITE_CANTOPEN};
  }
  if (look.rc != SQLITE_OK) setDetail(db_ ? look.message : message);
  return look;
}

void HistoryStore::settleReadOnly(const SchemaLook& look, HistoryProblem why) {
  if (look.rc != SQLITE_OK) return fail(HistoryAccess::None, problemOf(look.rc), problemDetail());
  if (!look.ours) return fail(HistoryAccess::None, HistoryProblem::NotHistory, "an SQLite database of another program");
  if (look.version > kHistorySchemaVersion) why = HistoryProblem::NewerSchema;
  if (db_->prepareReads() != SQLITE_OK) return fail(HistoryAccess::None, why, db_->message());
  access_ = HistoryAccess::ReadOnly;
  problem_ = why;
}

void HistoryStore::readOnlyInstead() {
  db_.reset();
  settleReadOnly(openReading(), HistoryProblem::ReadOnly);
}

void HistoryStore::openWriting() {
  std::string message;
  db_ = connect(path_, SQLITE_OPEN_READWRITE, busyTimeout_, message);
  if (!db_) {
    setDetail(message);
    return readOnlyInstead();
  }
  if (sqlite3_db_readonly(db_->db, "main") == 1) {
    setDetail("read-only");
    return readOnlyInstead();
  }
  // Look before WAL mode is set: setting it writes to the file.
  SchemaLook look = lookAtSchema(db_->db);
  if (look.rc == SQLITE_OK && (!look.ours || look.version > kHistorySchemaVersion)) return readOnlyInstead();
  int rc = look.rc;
  if (rc == SQLITE_OK) rc = useWal(db_->db, busyTimeout_);
  if (rc == SQLITE_OK) rc = execute(db_->db, "PRAGMA synchronous = NORMAL");
  if (rc == SQLITE_OK) rc = execute(db_->db, kCacheSize);
  // A file already up to date needs no write to open, so another program's
  // long transaction keeps out only the measurements meanwhile.
  if (rc == SQLITE_OK && look.version < kHistorySchemaVersion) {
    look = upgradeSchema(db_->db);
    if (look.rc == SQLITE_OK && (!look.ours || look.version > kHistorySchemaVersion)) return readOnlyInstead();
    rc = look.rc;
  }
  if (rc == SQLITE_OK) rc = db_->prepareReads();
  if (rc == SQLITE_OK) rc = db_->prepareWrites();
  if (rc != SQLITE_OK) {
    const HistoryProblem problem = problemOf(rc);
    setDetail((look.rc != SQLITE_OK ? look.message : errorText(db_->db, rc)) + " (" + std::to_string(rc) + ")");
    if (problem == HistoryProblem::ReadOnly || problem == HistoryProblem::NoAccess) return readOnlyInstead();
    return fail(HistoryAccess::None, problem, problemDetail());
  }
  access_ = HistoryAccess::ReadWrite;
  problem_ = HistoryProblem::None;
}

// Read before this store's first write, so that none of its own
// measurements (stamped by a clock that may run ahead) ever count. A file
// that cannot say is not thinned by this store.
std::optional<std::int64_t> HistoryStore::cutoffAt(std::int64_t nowMs) {
  if (!heldKnown_) {
    heldKnown_ = true;
    if (newestMeasurement(db_->db, held_) != SQLITE_OK) held_.reset();
  }
  return thinCutoff(nowMs, held_);
}

void HistoryStore::pruneIfDue() {
  PruneRound round{msOf(now_())};
  {
    std::lock_guard lock(mutex_);
    if (access_ != HistoryAccess::ReadWrite || !pruneRoundDue(db_->db, round.nowMs)) return;
    const std::optional<std::int64_t> cutoff = cutoffAt(round.nowMs);
    if (!cutoff) return;  // nothing held, nothing to thin
    round.cutoffMs = *cutoff;
  }
  while (!round.finished) {
    std::lock_guard lock(mutex_);
    if (access_ != HistoryAccess::ReadWrite) return;
    // Left for the next round when another program holds the file.
    // (The step has rolled back: only the code's own words are left.)
    if (const int rc = pruneNextFolders(db_->db, round); rc != SQLITE_OK) {
      return failOn(rc, "prune", errorText(db_->db, rc));
    }
  }
}

HistoryStatus HistoryStore::status() const { return {access_.load(), problem_.load()}; }

std::string HistoryStore::problemDetail() const {
  std::lock_guard lock(detailMutex_);
  return detail_;
}

void HistoryStore::setDetail(std::string detail) {
  std::lock_guard lock(detailMutex_);
  detail_ = std::move(detail);
}

void HistoryStore::fail(HistoryAccess access, HistoryProblem problem, std::string detail) {
  setDetail(std::move(detail));
  if (access == HistoryAccess::None) db_.reset();
  problem_ = problem;
  access_ = access;
}

void HistoryStore::failOn(int rc, const char* what, const std::string& message) {
  const std::string detail = std::string(what) + ": " + message;
  switch (primaryCode(rc)) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return fail(HistoryAccess::None, HistoryProblem::Damaged, detail);
    case SQLITE_READONLY: return fail(HistoryAccess::ReadOnly, HistoryProblem::ReadOnly, detail);
    default: return setDetail(detail);  // passing: a lock, a full disk
  }
}

bool HistoryStore::write(const std::function<int()>& body, const char* what) {
  std::lock_guard lock(mutex_);
  if (access_ != HistoryAccess::ReadWrite) return false;
  int rc = execute(db_->db, "BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = body();
  if (rc == SQLITE_OK) rc = execute(db_->db, "COMMIT");
  if (rc == SQLITE_OK) return true;
  const std::string message = errorText(db_->db, rc);
  execute(db_->db, "ROLLBACK");
  failOn(rc, what, message);
  return false;
}

bool HistoryStore::record(const std::string& path, const Measurement& measurement,
                          std::optional<Measurement>* previous) {
  const bool stored =
      write([&] { return db_->add(path, measurement, previous, cutoffAt(msOf(measurement.time))); }, "record");
  if (!stored && previous) previous->reset();
  return stored;
}

bool HistoryStore::record(const std::vector<PathMeasurement>& measurements,
                          std::vector<std::optional<Measurement>>* previous) {
  if (previous) previous->assign(measurements.size(), std::nullopt);
  const bool stored = write(
      [&] {
        for (std::size_t i = 0; i < measurements.size(); ++i) {
          const auto& [path, m] = measurements[i];
          const int rc = db_->add(path, m, previous ? &(*previous)[i] : nullptr, cutoffAt(msOf(m.time)));
          if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
      },
      "record");
  if (!stored && previous) previous->assign(measurements.size(), std::nullopt);
  return stored;
}

std::optional<Measurement> HistoryStore::previous(const std::string& path, HistoryTime before) {
  std::lock_guard lock(mutex_);
  std::optional<Measurement> out;
  if (access_ == HistoryAccess::None) return out;
  if (const int rc = db_->previousOf(path, msOf(before), out); rc != SQLITE_OK) {
    failOn(rc, "previous", errorText(db_->db, rc));
  }
  return out;
}

std::vector<std::optional<Measurement>> HistoryStore::previousMany(const std::vector<std::string>& paths,
                                                                   HistoryTime before) {
  std::lock_guard lock(mutex_);
  std::vector<std::optional<Measurement>> out(paths.size());
  if (access_ == HistoryAccess::None) return out;
  // One snapshot for all of them, and one lock taken instead of thousands.
  int rc = execute(db_->db, "BEGIN");
  for (std::size_t i = 0; i < paths.size() && rc == SQLITE_OK; ++i) rc = db_->previousOf(paths[i], msOf(before), out[i]);
  const std::string message = rc == SQLITE_OK ? std::string() : errorText(db_->db, rc);
  execute(db_->db, "COMMIT");
  if (rc != SQLITE_OK) failOn(rc, "previous", message);
  return out;
}

std::vector<Measurement> HistoryStore::series(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::vector<Measurement> out;
  if (access_ == HistoryAccess::None) return out;
  if (const int rc = db_->seriesOf(path, out); rc != SQLITE_OK) failOn(rc, "series", errorText(db_->db, rc));
  return out;
}

std::optional<HistoryCount> HistoryStore::count(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  if (access_ == HistoryAccess::None) return std::nullopt;
  std::vector<std::string> once = paths;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  // One snapshot for all of them, as forget() removes them in one go.
  HistoryCount count;
  int rc = execute(db_->db, "BEGIN");
  for (std::size_t i = 0; i < once.size() && rc == SQLITE_OK; ++i) {
    std::uint64_t measurements = 0;
    rc = db_->countOf(once[i], measurements);
    if (measurements > 0) ++count.folders;
    count.measurements += measurements;
  }
  // The reason is read before COMMIT replaces it.
  const std::string message = rc == SQLITE_OK ? std::string() : errorText(db_->db, rc);
  execute(db_->db, "COMMIT");
  if (rc != SQLITE_OK) {
    failOn(rc, "count", message);
    return std::nullopt;
  }
  return count;
}

std::optional<HistoryCount> HistoryStore::countAll() {
  std::lock_guard lock(mutex_);
  if (access_ == HistoryAccess::None) return std::nullopt;
  HistoryCount count;
  if (const int rc = db_->countAll(count); rc != SQLITE_OK) {
    failOn(rc, "count", errorText(db_->db, rc));
    return std::nullopt;
  }
  return count;
}

bool HistoryStore::forget(const std::vector<std::string>& paths) {
  return forgetting([&] {
    for (const std::string& path : paths) {
      if (const int rc = db_->forget(path); rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
  });
}

bool HistoryStore::forgetAll() {
  return forgetting([&] {
    const int rc = execute(db_->db, "DELETE FROM measurement");
    return rc != SQLITE_OK ? rc : execute(db_->db, "DELETE FROM folder");
  });
}

bool HistoryStore::forgetting(const std::function<int()>& body) {
  if (status().access != HistoryAccess::ReadWrite) return false;
  {
    std::lock_guard lock(mutex_);
    execute(db_->db, "PRAGMA secure_delete = ON");
  }
  const bool done = write(body, "forget");
  std::lock_guard lock(mutex_);
  if (!db_) return done;
  execute(db_->db, "PRAGMA secure_delete = OFF");
  // The old pages' copies in the log go too, when no reader holds them.
  if (done) execute(db_->db, "PRAGMA wal_checkpoint(TRUNCATE)");
  return done;
}

}  // namespace orvane
