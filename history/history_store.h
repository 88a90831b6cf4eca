#pragma once
// The history of measurements: every finished measurement of a listed
// folder, kept between runs, so that the list can show what a folder
// measured last time and how it changed since.
//
// The file. $XDG_STATE_HOME/orvane/history.sqlite3 (see history_location.h),
// an SQLite database in WAL mode with synchronous=NORMAL: a process killed at
// any moment loses at most the measurement it was recording, and two
// programs recording at once each wait their turn for a few milliseconds.
// (A power cut may roll back the last measurements; it does not corrupt.)
// A missing file is made complete under a temporary name beside it and then
// moved into place (new_history_file.h): nobody opens a half-made one, and
// one that cannot be made whole (a full disk) is not put there at all.
//
// Schema, version 1 (PRAGMA user_version = 1; PRAGMA application_id =
// 0x4F52564E, "ORVN"):
//   folder(path BLOB PRIMARY KEY,            -- the folder's native path bytes
//          id INTEGER NOT NULL UNIQUE,
//          last_time INTEGER,                -- a copy of its last measurement,
//          last_bytes INTEGER,               -- so that the common look-up is
//          last_bytes_high INTEGER,          -- one search; last_time NULL:
//          last_files INTEGER) WITHOUT ROWID -- look in measurement
//   measurement(folder INTEGER NOT NULL,     -- folder.id
//               time INTEGER NOT NULL,       -- ms since 1970-01-01 UTC
//               bytes INTEGER,               -- low 64 bits of the total, as a
//                                            -- signed integer; NULL: unreadable
//               bytes_high INTEGER NOT NULL DEFAULT 0,  -- high 64 bits
//               files INTEGER,               -- regular files; NULL: unreadable
//               PRIMARY KEY (folder, time)) WITHOUT ROWID
//   meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID  -- 'pruned_at': ms
// A total below 2^63 reads as itself in `bytes`; larger ones need both.
// Two measurements of one folder in the same millisecond: the later wins.
//
// Growth. Per folder every measurement of the last 31 days is kept, and of
// older ones the last of each calendar month (UTC); the 31 days end no
// later than the newest measurement the file held before this store first
// wrote (history_prune.h: a clock set ahead thins nothing). Recording
// prunes the folder it records; pruneIfDue() (run on opening unless told
// otherwise) every folder, at most once a day, in small transactions that
// never keep another program waiting long.
//
// Versions. A file of an older schema is brought up to this one when it is
// opened for writing. A file of a newer schema is never written: it is read
// when this version's queries still work on it, and otherwise left alone.
//
// Bad files. The store never deletes or rewrites a file it did not make. A
// file it cannot use at all (not SQLite, an SQLite database of another
// program, cut short, or corrupt where opening reads) is moved aside, with
// its log, to "history.sqlite3.unreadable-<date>-<time>" beside it when a
// new history can be made in its place, and status() says so (KeptAside) on
// that opening only; where no new one can be made it stays where it is. A
// file of a newer schema, unreadable or unwritable, or kept from all readers
// by another program for longer than the busy timeout, is left where it is
// and used read-only or not at all, and status() says which. Without access
// every call returns at once with nothing (reads) or false (writes);
// read-only, reads work and writes return false at once. status() can change
// later: to ReadOnly when the file stops taking writes, to None when
// corruption turns up (that file is left where it is too). A write that
// another program's transaction keeps waiting longer than the busy timeout
// returns false and changes nothing else: the measurement in hand is lost,
// not the store.
//
// Threads. Making the store, every call but status(), path() and keptAs(),
// and the destructor work on the file and can wait up to the busy timeout
// (and pruneIfDue() for its whole round): never on the user-interface
// thread. Calls from several threads are taken one at a time (pruneIfDue()
// lets the others in between its steps). status(), path() and keptAs()
// never wait on anything and may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_count.h"

namespace orvane {

class HistoryConnection;
struct HistoryFileCheck;
struct NewFile;
struct SchemaLook;

using HistoryTime = std::chrono::sys_time<std::chrono::milliseconds>;
// A byte total; may exceed 2^64 (sparse files add up).
using HistoryBytes = ByteCount;

struct Measurement {
  HistoryTime time{};
  std::optional<HistoryBytes> bytes;  // none: the folder could not be read
  std::uint64_t files = 0;            // regular files counted; 0 when unreadable

  bool operator==(const Measurement&) const = default;
};

// How much of the history a forgetting would remove: the folders with a
// measurement kept, and their measurements.
struct HistoryCount {
  std::uint64_t folders = 0;
  std::uint64_t measurements = 0;

  bool operator==(const HistoryCount&) const = default;
};

// One measurement of one folder (path: native bytes), for recording many.
using PathMeasurement = std::pair<std::string, Measurement>;

enum class HistoryAccess { ReadWrite, ReadOnly, None };

enum class HistoryProblem {
  None,
  CannotCreate,  // the file is missing, and it or its folder cannot be made
  NoAccess,      // the file cannot be read
  ReadOnly,      // the file or its folder cannot be written
  Locked,        // another program holds the file
  NotHistory,    // not SQLite, or an SQLite database of another program
  Damaged,       // cut short or corrupt
  NewerSchema,   // written by a newer version of the program
  KeptAside,     // the file could not be used: it was moved aside and this one begun
  NoThread,      // the history's thread could not be started (history_recorder.h)
};

struct HistoryStatus {
  HistoryAccess access = HistoryAccess::None;
  HistoryProblem problem = HistoryProblem::None;
};

// The line the status bar shows once for a store that is not fully usable,
// or that began anew in the place of an unusable file (UTF-8); empty for a
// store in order.
std::string historyNotice(HistoryStatus status);

struct HistoryOptions {
  std::string path;  // empty: defaultHistoryPath()
  // How long a call waits for another program's transaction.
  std::chrono::milliseconds busyTimeout{200};
  // The clock of the daily prune; empty: the system clock.
  std::function<HistoryTime()> now;
  // Whether making the store runs pruneIfDue(); a caller that wants its
  // first look-ups sooner turns this off and calls it later.
  bool pruneOnOpen = true;
};

class HistoryStore {
 public:
  explicit HistoryStore(HistoryOptions options = {});
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  HistoryStatus status() const;
  // For logs only: SQLite's or the system's words for the last problem.
  std::string problemDetail() const;
  const std::string& path() const { return path_; }
  // Where an unusable file was moved on opening (it never changes after);
  // empty when none was.
  const std::string& keptAs() const { return keptAs_; }

  // Records one measurement in a transaction of its own; false when it was
  // not stored (no write access, or another program held the file longer
  // than the busy timeout). `previous`, when given, gets the measurement
  // before it, what previous(path, measurement.time) said just before: the
  // cheapest way to the row's previous size.
  bool record(const std::string& path, const Measurement& measurement,
              std::optional<Measurement>* previous = nullptr);
  // Records all of them in one transaction: all or none. `previous`, when
  // given, gets one entry per measurement, as above.
  bool record(const std::vector<PathMeasurement>& measurements,
              std::vector<std::optional<Measurement>>* previous = nullptr);

  // The last measurement of the path strictly before `before`. Fastest
  // (one search) when that is the path's last measurement of all, as it is
  // before the new one is recorded.
  std::optional<Measurement> previous(const std::string& path, HistoryTime before);
  // previous() of each path, in the order given, in one read transaction.
  std::vector<std::optional<Measurement>> previousMany(const std::vector<std::string>& paths,
                                                       HistoryTime before);
  // Every kept measurement of the path, oldest first.
  std::vector<Measurement> series(const std::string& path);

  // What forget() of these paths (each counted once), or forgetAll(), would
  // remove; nothing when the file cannot be read.
  std::optional<HistoryCount> count(const std::vector<std::string>& paths);
  std::optional<HistoryCount> countAll();
  // Removes every measurement of these paths, or of all; the freed pages
  // are overwritten, so what was forgotten is not left in the file.
  bool forget(const std::vector<std::string>& paths);
  bool forgetAll();

  // Prunes every folder when the last such round is a day old: in steps of
  // a few hundred folders, with other calls let in between the steps. A
  // round over a large history takes seconds when much has aged (see
  // bench/README.md). Recording prunes its own folder in any case.
  void pruneIfDue();

 private:
  void open();
  void openFile(const HistoryFileCheck& check);
  bool unusable() const;
  NewFile makeFile(const HistoryFileCheck& check, std::string& detail);
  SchemaLook openReading();
  void settleReadOnly(const SchemaLook& look, HistoryProblem why);
  void readOnlyInstead();
  void openWriting();
  void setDetail(std::string detail);
  void fail(HistoryAccess access, HistoryProblem problem, std::string detail);
  // message: SQLite's words for code, taken before a ROLLBACK replaced them.
  void failOn(int code, const char* what, const std::string& message);
  bool write(const std::function<int()>& body, const char* what);
  bool forgetting(const std::function<int()>& body);
  std::optional<std::int64_t> cutoffAt(std::int64_t nowMs);

  const std::string path_;
  const std::chrono::milliseconds busyTimeout_;
  const std::function<HistoryTime()> now_;
  std::string keptAs_;  // set while opening only
  std::atomic<HistoryAccess> access_{HistoryAccess::None};
  std::atomic<HistoryProblem> problem_{HistoryProblem::None};
  mutable std::mutex detailMutex_;  // guards detail_ only, never held on the file
  std::string detail_;
  std::mutex mutex_;  // one call at a time on the connection
  std::unique_ptr<HistoryConnection> db_;
  // The newest measurement the file held before this store wrote (ms), read
  // once; guarded by mutex_.
  bool heldKnown_ = false;
  std::optional<std::int64_t> held_;
};

}  // namespace orvane
