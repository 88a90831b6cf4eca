// History files as the store may find them: missing, empty, made by an
// older version, by a newer one or by another program, cut short, corrupt,
// locked by another program, or out of reach of the user (checked as user
// 65534, since the tests run as root). The store says what it found, works
// read-only or without history, and never changes a file it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "history/history_store.h"
#include "history_fixture.h"

namespace orvane {
namespace {

using test::describe;
using test::readable;
using test::readFile;
using test::stateOf;
using test::TempDir;
using test::unreadable;
using test::utc;

const HistoryTime kMeasured = utc(2024, 5, 1);

// A history file as this program leaves it: closed, its log folded in.
void makeHistory(const std::string& file, int folders = 1) {
  HistoryStore store(test::at(file));
  std::vector<PathMeasurement> batch;
  batch.emplace_back("/data/a", readable(kMeasured, 123, 4));
  for (int i = 1; i < folders; ++i) batch.emplace_back("/data/folder" + std::to_string(i), readable(kMeasured, i));
  if (!store.record(batch)) std::abort();
}

// The state, what the store reads of /data/a, and whether it records.
std::string useOf(const std::string& file) {
  HistoryStore store(test::at(file));
  const std::string read = describe(store.previous("/data/a", utc(2024, 6, 1)));
  const bool recorded = store.record("/data/b", readable(utc(2024, 5, 2), 1));
  return stateOf(store) + " " + read + " record=" + (recorded ? "1" : "0");
}

std::string measuredA() { return describe(readable(kMeasured, 123, 4)); }

class HistoryFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir / "history.sqlite3";
};

// --- Files the store makes or brings up to date --------------------------------------

TEST_F(HistoryFileTest, AMissingFileIsMadeWithItsFolders) {
  const std::string deep = dir / "state/orvane/history.sqlite3";
  EXPECT_EQ(useOf(deep), "ReadWrite/None none record=1");
  EXPECT_EQ(test::rawQuery(deep, "PRAGMA user_version"), "1");
  EXPECT_EQ(test::rawQuery(deep, "PRAGMA application_id"), "1330796110");
  EXPECT_EQ(test::rawQuery(deep, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(test::rawQuery(deep, "SELECT count(*) FROM measurement"), "1");
}

// Version 0 is a database with nothing in it: a file of no bytes, or an
// empty SQLite database (another program's first step, or a user's).
TEST_F(HistoryFileTest, AnEmptyFileOrDatabaseBecomesAHistory) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"zero bytes", [](const std::string& f) { test::writeFile(f, ""); }},
      {"empty database", [](const std::string& f) { ASSERT_EQ(test::rawSql(f, "PRAGMA page_size = 1024; VACUUM"), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string f = d / "history.sqlite3";
    c.make(f);
    EXPECT_EQ(useOf(f), "ReadWrite/None none record=1");
    EXPECT_EQ(test::rawQuery(f, "PRAGMA user_version"), "1");
    EXPECT_EQ(test::rawQuery(f, "PRAGMA application_id"), "1330796110");
  }
}

TEST_F(HistoryFileTest, AVersionOneFileMadeByHandIsReadAndRecordedInto) {
  // As the first release wrote it, but in the default journal mode.
  ASSERT_EQ(test::rawSql(file, std::string(test::kSchemaV1) +
                                   "INSERT INTO folder(path, id) VALUES (CAST('/data/a' AS BLOB), 1), (x'2f64e9', 2);"
                                   "INSERT INTO measurement VALUES (1, 1714521600000, 123, 0, 4);"
                                   "INSERT INTO measurement VALUES (1, 1714608000000, NULL, 0, NULL);"
                                   "INSERT INTO measurement VALUES (2, 1714521600000, -1, 1, 9);"),
            "");
  ASSERT_EQ(test::rawQuery(file, "PRAGMA journal_mode"), "delete");
  HistoryStore store(test::at(file));
  EXPECT_EQ(stateOf(store), "ReadWrite/None");
  EXPECT_EQ(describe(store.previous("/data/a", utc(2024, 5, 2))), measuredA());
  EXPECT_EQ(describe(store.previous("/data/a", utc(2024, 6, 1))), describe(unreadable(utc(2024, 5, 2))));
  const HistoryBytes twoTo65Less1 = HistoryBytes::fromHalves(1, UINT64_MAX);  // high 1, low all ones
  EXPECT_EQ(describe(store.previous("/d\xe9", utc(2024, 6, 1))), describe(readable(kMeasured, twoTo65Less1, 9)));
  EXPECT_TRUE(store.record("/data/a", readable(utc(2024, 5, 3), 200, 5)));
  EXPECT_EQ(store.series("/data/a").size(), 3u);
  EXPECT_EQ(test::rawQuery(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(test::rawQuery(file, "PRAGMA user_version"), "1");
}

// --- Files the store cannot use --------------------------------------------------

// Another program's WAL database, killed before closing: rows only in its log.
void makeOthersDatabaseWithItsLog(const std::string& f) {
  ASSERT_EQ(test::childSays([&] {
              sqlite3* db = nullptr;
              sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
              // Left open: the child ends without folding the log in.
              return std::to_string(sqlite3_exec(db,
                                                 "PRAGMA journal_mode = WAL; CREATE TABLE moz_places(id INTEGER);"
                                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                                                 " WHERE i < 100) INSERT INTO moz_places SELECT i FROM n",
                                                 nullptr, nullptr, nullptr));
            }),
            "0");
  ASSERT_GT(readFile(f + "-wal").size(), 0u);
}

// A file that is not this program's history, or is cut short, is never
// changed or removed: it goes aside as it was, with its log, under a name
// that says so, and a new history takes its place; the next start finds
// that one and says nothing.
TEST_F(HistoryFileTest, AFileItCannotUseIsKeptAsideAsItWasForANewOne) {
  auto cut = [](std::function<off_t(off_t)> size) {
    return [size](const std::string& f) {
      makeHistory(f, 3000);
      struct stat st {};
      ::stat(f.c_str(), &st);
      ASSERT_EQ(::truncate(f.c_str(), size(st.st_size)), 0);
    };
  };
  const std::string kept = "history.sqlite3 history.sqlite3.unreadable-<when>";
  const std::string keptWithLog = kept + " history.sqlite3.unreadable-<when>-shm history.sqlite3.unreadable-<when>-wal";
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string names;  // in the folder afterwards
  } cases[] = {
      {"text", [](const std::string& f) { test::writeFile(f, "これは履歴ではありません\n"); }, kept},
      {"random bytes",
       [](const std::string& f) {
         std::mt19937 rng(5);
         std::string junk(8192, '\0');
         for (char& c : junk) c = static_cast<char>(rng());
         test::writeFile(f, junk);
       },
       kept},
      {"another program's database",
       [](const std::string& f) { ASSERT_EQ(test::rawSql(f, "CREATE TABLE moz_places(id INTEGER, url TEXT)"), ""); },
       kept},
      {"another program's versioned database",
       [](const std::string& f) {
         ASSERT_EQ(test::rawSql(f, "CREATE TABLE folder(x); PRAGMA application_id = 42; PRAGMA user_version = 1"), "");
       },
       kept},
      {"another program's database, its rows still in its log", makeOthersDatabaseWithItsLog, keptWithLog},
      {"cut to half", cut([](off_t s) { return s / 8192 * 4096; }), kept},
      {"cut inside a page", cut([](off_t s) { return s - 100; }), kept},
      {"cut inside the header", cut([](off_t) { return 50; }), kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string f = d / "history.sqlite3";
    c.make(f);
    const std::string before = readFile(f);
    const std::string log = readFile(f + "-wal");
    std::string aside;
    {
      HistoryStore store(test::at(f));
      EXPECT_EQ(stateOf(store), "ReadWrite/KeptAside") << store.problemDetail();
      EXPECT_TRUE(store.record("/data/b", readable(utc(2024, 5, 2), 1)));
      aside = store.keptAs();
    }
    EXPECT_EQ(test::namesIn(d.path()), c.names);
    EXPECT_EQ(aside.substr(0, d.path().size() + 1), d.path() + "/");
    EXPECT_TRUE(readFile(aside) == before) << "the file was changed";
    EXPECT_TRUE(readFile(aside + "-wal") == log) << "its log was changed";
    EXPECT_EQ(useOf(f), "ReadWrite/None none record=1");
    EXPECT_EQ(test::namesIn(d.path()), c.names);
    EXPECT_EQ(test::rawQuery(f, "PRAGMA integrity_check"), "ok");
  }
  // The rows in the log kept aside are there for whoever opens it.
  TempDir d;
  makeOthersDatabaseWithItsLog(d / "history.sqlite3");
  HistoryStore store(test::at(d / "history.sqlite3"));
  EXPECT_EQ(test::rawQuery(store.keptAs(), "SELECT count(*) FROM moz_places"), "100");
}

// A log without its file (the file removed by hand) is not taken up by the
// new file, whose pages are not the ones it was written over, nor removed:
// it is kept aside as it was.
TEST_F(HistoryFileTest, ALogLeftWithoutItsFileIsKeptAsideNotTakenUp) {
  makeHistory(file);
  ASSERT_EQ(test::childSays([&] {
              auto* store = new HistoryStore(test::at(file));  // never closed: the log stays
              std::vector<PathMeasurement> batch;
              for (int i = 0; i < 3000; ++i) batch.emplace_back("/old/" + std::to_string(i), readable(kMeasured, i));
              return std::string(store->record(batch) ? "recorded" : "not recorded");
            }),
            "recorded");
  const std::string log = readFile(file + "-wal");
  ASSERT_GT(log.size(), 4096u);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  {
    HistoryStore store(test::at(file));
    EXPECT_EQ(stateOf(store), "ReadWrite/KeptAside") << store.problemDetail();
    EXPECT_EQ(describe(store.previous("/old/7", utc(2024, 6, 1))), "none");
    EXPECT_TRUE(store.record("/data/b", readable(utc(2024, 5, 2), 1)));
    EXPECT_TRUE(readFile(store.keptAs()) == log) << "the log was changed";
  }
  EXPECT_EQ(test::namesIn(dir.path()),
            "history.sqlite3 history.sqlite3.unreadable-<when>-shm history.sqlite3.unreadable-<when>-wal");
  EXPECT_EQ(test::rawQuery(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(test::rawQuery(file, "SELECT count(*) FROM folder"), "1");
}

// --- Files the store leaves as they are ------------------------------------------

// A newer version's file waits for that version; corruption that shows
// only when the measurements are read (past the pages an opening reads)
// leaves the file where it is.
TEST_F(HistoryFileTest, FilesItCannotUseAreNeverChanged) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string expected;
  } cases[] = {
      {"newer, still readable",
       [](const std::string& f) {
         makeHistory(f);
         ASSERT_EQ(test::rawSql(f, "CREATE TABLE label(folder INTEGER, text TEXT); PRAGMA user_version = 2"), "");
       },
       "ReadOnly/NewerSchema " + measuredA() + " record=0"},
      {"newer, tables changed",
       [](const std::string& f) {
         makeHistory(f);
         ASSERT_EQ(test::rawSql(f, "ALTER TABLE measurement RENAME TO sample; PRAGMA user_version = 3"), "");
       },
       "None/NewerSchema none record=0"},
      {"corrupt after its first page",
       [](const std::string& f) {
         makeHistory(f, 3000);
         std::string bytes = readFile(f);
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
         test::writeFile(f, bytes);
       },
       "None/Damaged none record=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string f = d / "history.sqlite3";
    c.make(f);
    const std::string before = readFile(f);
    ASSERT_FALSE(test::exists(f + "-wal"));
    EXPECT_EQ(useOf(f), c.expected);
    EXPECT_TRUE(readFile(f) == before) << "the file was changed";
    EXPECT_FALSE(test::exists(f + "-wal") && !readFile(f + "-wal").empty()) << "the log was written";
    EXPECT_EQ(test::namesIn(d.path()).find("unreadable"), std::string::npos);
  }
}

// A checkpoint cut off by a kill: SQLite writes the file's first page, its
// count of pages grown, before the pages that lengthen the file, and the log
// beside it still holds them all. The file is taken up, not called damaged.
TEST_F(HistoryFileTest, ACheckpointCutOffByAKillIsTakenUpAgain) {
  makeHistory(file);
  const std::string last = "/data/folder2999";
  // A run that recorded and was killed: its pages only in the log.
  ASSERT_EQ(test::childSays([&] {
              auto* store = new HistoryStore(test::at(file));
              std::vector<PathMeasurement> batch;
              for (int i = 1; i < 3000; ++i) {
                batch.emplace_back("/data/folder" + std::to_string(i), readable(kMeasured, i));
              }
              return std::string(store->record(batch) ? "recorded" : "not recorded");
            }),
            "recorded");
  const std::string log = readFile(file + "-wal");
  ASSERT_GT(log.size(), 32u);
  const auto bigEndian = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(log[at + i]);
    return v;
  };
  const std::size_t pageSize = bigEndian(8);
  std::size_t firstPage = 0;  // the newest copy of page 1 in the log
  for (std::size_t frame = 32; frame + 24 + pageSize <= log.size(); frame += 24 + pageSize) {
    if (bigEndian(frame) == 1) firstPage = frame + 24;
  }
  ASSERT_NE(firstPage, 0u);
  std::string bytes = readFile(file);
  const std::size_t shortBy = bigEndian(firstPage + 28) * pageSize - bytes.size();
  ASSERT_GT(shortBy, 0u) << "the log holds pages beyond the file's end";
  bytes.replace(0, pageSize, log, firstPage, pageSize);
  test::writeFile(file, bytes);

  EXPECT_EQ(useOf(file), "ReadWrite/None " + measuredA() + " record=1");
  HistoryStore store(test::at(file));
  EXPECT_EQ(describe(store.previous(last, utc(2024, 6, 1))), describe(readable(kMeasured, 2999)));
}

TEST_F(HistoryFileTest, AFolderInThePlaceOfTheFileIsLeftAlone) {
  test::makeDir(file);
  EXPECT_EQ(useOf(file), "None/NotHistory none record=0");
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

// --- Another program holding the file ----------------------------------------------

// Another program (here a child with a connection of its own) holding an
// exclusive lock on the file until the holder is destroyed.
class LockHolder {
 public:
  LockHolder(const std::string& file, const char* lockSql) {
    int locked[2], release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(locked[0]);
      ::close(release[1]);
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      const bool held = sqlite3_exec(db, lockSql, nullptr, nullptr, nullptr) == SQLITE_OK;
      [[maybe_unused]] const ssize_t n = ::write(locked[1], held ? "y" : "n", 1);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      sqlite3_close(db);
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    held_ = ::read(locked[0], &answer, 1) == 1 && answer == 'y';
    ::close(locked[0]);
  }
  ~LockHolder() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  // The store is to give up while the lock is still held, not wait it out.
  bool stillHolding() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// What another program may hold: locks that keep every other connection
// out (taken only while no other connection is open), and a long write
// transaction, which in WAL mode keeps out only writers.
const struct {
  const char* name;
  const char* sql;
  bool takenWhileOpen;
  std::string storeWhileHeld;
} kLocks[] = {
    {"WAL file, exclusive locking mode", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM folder",
     false, "None/Locked none record=0"},
    {"rollback journal, exclusive transaction",
     "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE; SELECT * FROM folder", false, "None/Locked none record=0"},
    {"long write transaction", "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('other', 1)", true,
     "ReadWrite/None " + measuredA() + " record=0"},
};

TEST_F(HistoryFileTest, AFileLockedByAnotherProgramIsNotWaitedFor) {
  for (const auto& lock : kLocks) {
    SCOPED_TRACE(lock.name);
    TempDir d;
    const std::string f = d / "history.sqlite3";
    makeHistory(f);
    {
      LockHolder holder(f, lock.sql);
      ASSERT_TRUE(holder.held());
      const std::string before = readFile(f);
      EXPECT_EQ(useOf(f), lock.storeWhileHeld);
      EXPECT_TRUE(holder.stillHolding());
      EXPECT_TRUE(readFile(f) == before);
    }
    EXPECT_EQ(useOf(f), "ReadWrite/None " + measuredA() + " record=1");
  }
}

// A lock taken while the store is open costs the measurements meanwhile,
// not the store.
TEST_F(HistoryFileTest, ALockTakenLaterCostsOnlyTheMeasurementsMeanwhile) {
  for (const auto& lock : kLocks) {
    SCOPED_TRACE(lock.name);
    TempDir d;
    const std::string f = d / "history.sqlite3";
    makeHistory(f);
    HistoryStore store(test::at(f));
    ASSERT_EQ(stateOf(store), "ReadWrite/None");
    {
      LockHolder holder(f, lock.sql);
      EXPECT_EQ(holder.held(), lock.takenWhileOpen);
      EXPECT_EQ(store.record("/data/a", readable(utc(2024, 5, 2), 1)), !lock.takenWhileOpen);
      EXPECT_EQ(describe(store.previous("/data/a", utc(2024, 5, 2))), measuredA());
      EXPECT_TRUE(holder.stillHolding());
      EXPECT_EQ(stateOf(store), "ReadWrite/None");
    }
    EXPECT_TRUE(store.record("/data/a", readable(utc(2024, 5, 3), 2)));
    EXPECT_EQ(describe(store.previous("/data/a", utc(2024, 6, 1))), describe(readable(utc(2024, 5, 3), 2)));
  }
}

// --- Out of the user's reach ------------------------------------------------------

TEST_F(HistoryFileTest, FilesAndFoldersTheUserCannotWriteAreReadOnly) {
  const std::string readOnly = "ReadOnly/ReadOnly " + measuredA() + " record=0";
  const struct {
    const char* name;
    uid_t folderOwner;
    uid_t fileOwner;
    mode_t fileMode;
    std::string expected;
  } cases[] = {
      {"all the user's", test::kNobody, test::kNobody, 0644, "ReadWrite/None " + measuredA() + " record=1"},
      {"file read-only", test::kNobody, test::kNobody, 0444, readOnly},
      {"file another user's", test::kNobody, 0, 0644, readOnly},
      {"folder another user's", 0, 0, 0644, readOnly},
      {"folder another user's, file the user's", 0, test::kNobody, 0644, readOnly},
      {"file unreadable", 0, 0, 0600, "None/NoAccess none record=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    test::makeDir(folder);
    const std::string f = folder + "/history.sqlite3";
    makeHistory(f);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chown(f.c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(::chmod(f.c_str(), c.fileMode), 0);
    const std::string before = readFile(f);
    EXPECT_EQ(test::nobodySays([&] { return useOf(f); }), c.expected);
    if (c.expected == readOnly) {
      EXPECT_TRUE(readFile(f) == before) << "the file was changed";
    }
  }
}

TEST_F(HistoryFileTest, AFileThatCannotBeMadeLeavesNoHistory) {
  test::makeDir(dir / "other");  // root's: the user cannot make anything in it
  const std::string cases[] = {dir / "other/orvane/history.sqlite3", dir / "other/history.sqlite3"};
  for (const std::string& f : cases) {
    SCOPED_TRACE(f);
    EXPECT_EQ(test::nobodySays([&] { return useOf(f); }), "None/CannotCreate none record=0");
    EXPECT_FALSE(test::exists(dir / "other/orvane"));
  }
}

// Where no new history can be made beside it, a file it cannot use stays
// where it is, as it was.
TEST_F(HistoryFileTest, AFileItCannotUseStaysWhereNoNewOneCanBeMade) {
  makeHistory(file, 3000);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ASSERT_EQ(::truncate(file.c_str(), st.st_size / 8192 * 4096), 0);
  const std::string before = readFile(file);  // root's, in root's folder: readable, not replaceable
  EXPECT_EQ(test::nobodySays([&] {
              HistoryStore store(test::at(file));
              return stateOf(store) + " " + store.problemDetail();
            }),
            "None/Damaged shorter than its header says; no new one: Permission denied");
  EXPECT_TRUE(readFile(file) == before) << "the file was changed";
  EXPECT_EQ(test::namesIn(dir.path()), "history.sqlite3");
}

// --- Why a measurement was not recorded ----------------------------------------------

// The reason given is the failure's own, not what the ROLLBACK after it said
// ("cannot rollback - no transaction is active", "not an error").
TEST_F(HistoryFileTest, ARecordingRefusedSaysWhy) {
  makeHistory(file);
  {
    HistoryStore store(test::at(file));
    LockHolder holder(file, "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('other', 1)");
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(store.record("/data/b", readable(utc(2024, 5, 2), 1)));
    EXPECT_EQ(store.problemDetail(), "record: database is locked");
  }
  TempDir d;
  const std::string corrupt = d / "history.sqlite3";
  makeHistory(corrupt, 3000);
  std::string bytes = readFile(corrupt);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  test::writeFile(corrupt, bytes);
  HistoryOptions options = test::at(corrupt);
  options.pruneOnOpen = false;  // the first read of the measurements is the recording's
  HistoryStore store(options);
  ASSERT_EQ(stateOf(store), "ReadWrite/None");
  EXPECT_FALSE(store.record("/data/a", readable(utc(2024, 5, 2), 1)));
  EXPECT_EQ(store.problemDetail(), "record: database disk image is malformed");
  EXPECT_EQ(stateOf(store), "None/Damaged");
}

}  // namespace
}  // namespace orvane
