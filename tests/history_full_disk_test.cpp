// The history on a small file system of its own (a tmpfs mounted by root in
// a private mount namespace) filled to within a few pages: a new history is
// put in place whole or not at all, however little is left; a full disk
// costs the measurements in hand and says so; a history an earlier version
// put in place half made is kept aside for a new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "history/history_file.h"
#include "history/history_store.h"
#include "history_fixture.h"

namespace orvane {
namespace {

using test::describe;
using test::readable;
using test::readFile;
using test::stateOf;
using test::utc;

// tmpfs allocates whole pages: 4 KiB on x86, up to 64 KiB on arm64.
const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Fills the file system at `dir` (a file "filler" in it) until `pages`
// pages are left free; returns the bytes then free.
std::uint64_t leaveFree(const std::string& dir, std::size_t pages) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string page(kPage, 'f');
  off_t size = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += static_cast<off_t>(kPage);
  std::ignore = ::ftruncate(fd, size - static_cast<off_t>(pages * kPage));
  ::close(fd);
  struct statvfs vfs {};
  ::statvfs(dir.c_str(), &vfs);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

class HistoryFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a tmpfs of its own in a private mount namespace";
    test::makeDir(disk);
  }

  // What body says, run in a child on a tmpfs of 256 pages at `disk` with
  // the history's folder made, the disk filled to leave `pages` free.
  std::string onNearlyFullDisk(std::size_t pages, const std::function<std::string()>& body) {
    return test::childSays([&] {
      if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
      const std::string size = "size=" + std::to_string(256 * kPage) + ",mode=0755";
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0) return std::string("mount failed");
      test::makeDir(disk + "/orvane", 0700);
      if (const std::uint64_t left = leaveFree(disk, pages); left != pages * kPage) {
        return "left free: " + std::to_string(left);
      }
      return body();
    });
  }
  void makeRoom() const { ::unlink((disk + "/filler").c_str()); }

  test::TempDir dir;
  const std::string disk = dir / "disk";
  const std::string file = disk + "/orvane/history.sqlite3";
};

// Lines of text, one per field.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// From no room for anything to room for a history and its log: the first
// run leaves no file or a whole one, and with room again the next run
// records (the first one's measurement in it when the first one said it
// recorded it). An earlier version put a file in place half made here, and
// every later run refused it.
TEST_F(HistoryFullDiskTest, ANewHistoryIsPutInPlaceWholeOrNotAtAll) {
  const Measurement first = readable(utc(2024, 5, 1), 123, 4);
  int made = 0;
  int notMade = 0;
  for (std::size_t pages = 0; pages <= 24 * 4096 / kPage; ++pages) {
    SCOPED_TRACE(std::to_string(pages * kPage / 1024) + " KiB free");
    const std::vector<std::string> said = fields(onNearlyFullDisk(pages, [&] {
      std::string out;
      {
        HistoryStore store(test::at(file));
        out += stateOf(store) + "\n";
        out += std::string(store.record("/data/a", first) ? "recorded" : "not recorded") + "\n";
      }
      out += test::namesIn(disk + "/orvane") + "\n";
      makeRoom();
      HistoryStore store(test::at(file));
      out += stateOf(store) + " " + store.problemDetail() + "\n";
      out += describe(store.previous("/data/a", utc(2024, 6, 1))) + "\n";
      out += std::string(store.record("/data/b", readable(utc(2024, 5, 2), 1)) ? "recorded" : "not recorded") + "\n";
      return out + test::rawQuery(file, "PRAGMA integrity_check") + "\n";
    }));
    ASSERT_EQ(said.size(), 7u) << (said.empty() ? "" : said[0]);
    const bool wasMade = said[0] != "None/CannotCreate";
    (wasMade ? made : notMade) += 1;
    // The history, perhaps with a log the full disk kept from being folded
    // in, and nothing else: no leftover, nothing kept aside.
    const std::regex left(wasMade ? R"(history\.sqlite3( history\.sqlite3-shm)?( history\.sqlite3-wal)?)" : "");
    EXPECT_TRUE(std::regex_match(said[2], left)) << "what the first run left: " << said[2];
    EXPECT_EQ(said[3], "ReadWrite/None ") << "the next run";
    EXPECT_EQ(said[4], said[1] == "recorded" ? describe(first) : "none");
    EXPECT_EQ(said[5], "recorded");
    EXPECT_EQ(said[6], "ok");
  }
  // The range holds the amount where a history first fits.
  EXPECT_GT(made, 0);
  EXPECT_GT(notMade, 0);
}

// A recording the full disk refuses costs that recording, says so in
// SQLite's own words, and leaves the history as it was and in use.
TEST_F(HistoryFullDiskTest, ARecordingRefusedByAFullDiskSaysSoAndCostsOnlyItself) {
  const std::string said = onNearlyFullDisk(128, [&] {
    std::string out;
    HistoryStore store(test::at(file));
    out += std::string(store.record("/data/a", readable(utc(2024, 5, 1), 123, 4)) ? "recorded" : "not recorded");
    std::vector<PathMeasurement> batch;
    for (int i = 0; i < 20000; ++i) batch.emplace_back("/data/folder" + std::to_string(i), readable(utc(2024, 5, 2), i));
    leaveFree(disk, 0);
    out += store.record(batch) ? " recorded" : " not recorded";
    out += " " + stateOf(store) + " " + store.problemDetail();
    makeRoom();
    out += store.record("/data/b", readable(utc(2024, 5, 3), 1)) ? " recorded" : " not recorded";
    out += " " + describe(store.previous("/data/a", utc(2024, 6, 1)));
    out += " " + describe(store.previous("/data/folder7", utc(2024, 6, 1)));
    return out + " " + test::rawQuery(file, "PRAGMA integrity_check");
  });
  EXPECT_EQ(said, "recorded not recorded ReadWrite/None record: database or disk is full recorded " +
                      describe(readable(utc(2024, 5, 1), 123, 4)) + " none ok");
}

// How an earlier version made a history, on a disk with a few pages left:
// the tables in the log, the close's checkpoint failing unseen, the file
// put in place and the log that held the rest removed.
std::string makeTheEarlierWay(const std::string& file) {
  const std::string temporary = file + ".new-1";
  sqlite3* db = nullptr;
  sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::string sql = std::string("PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;") +
                          test::kSchemaV1 + "COMMIT";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
  if (sqlite3_close(db) != SQLITE_OK) return "close failed";
  ::rename(temporary.c_str(), file.c_str());
  for (const char* suffix : {"-wal", "-shm"}) ::unlink((temporary + suffix).c_str());
  return "";
}

// The file it left is kept aside as it was, once, for a new history.
TEST_F(HistoryFullDiskTest, AHistoryPutInPlaceHalfMadeIsKeptAsideForANewOne) {
  int halfMade = 0;
  for (std::size_t pages = 12 * 4096 / kPage; pages <= 20 * 4096 / kPage; ++pages) {
    SCOPED_TRACE(std::to_string(pages * kPage / 1024) + " KiB free");
    const std::string said = onNearlyFullDisk(pages, [&] {
      if (const std::string failed = makeTheEarlierWay(file); !failed.empty()) return "not made: " + failed;
      makeRoom();
      if (checkHistoryFile(file).kind != HistoryFileKind::Truncated) return std::string("whole");
      const std::string before = readFile(file);
      std::string out;
      {
        HistoryStore store(test::at(file));
        out += stateOf(store) + " ";
        out += store.record("/data/a", readable(utc(2024, 5, 1), 1)) ? "recorded " : "not recorded ";
        out += readFile(store.keptAs()) == before ? "kept " : "changed ";
      }
      out += stateOf(HistoryStore(test::at(file))) + " ";
      return out + test::namesIn(disk + "/orvane");
    });
    if (said == "whole" || said.substr(0, 10) == "not made: ") continue;
    ++halfMade;
    EXPECT_EQ(said, "ReadWrite/KeptAside recorded kept ReadWrite/None history.sqlite3 history.sqlite3.unreadable-<when>");
  }
  EXPECT_GT(halfMade, 0) << "no amount of room left the earlier way's file half made";
}

}  // namespace
}  // namespace orvane
