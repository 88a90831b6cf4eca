// Two processes recording into one history file at once, and processes
// killed at random moments while recording (also while the file is being
// made): the file stays whole and loses at most the measurement in hand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <filesystem>
#include <random>
#include <thread>

#include "history/history_store.h"
#include "history_fixture.h"

namespace orvane {
namespace {

using test::readable;
using test::stateOf;
using test::TempDir;
using test::utc;

// A measurement takes a while: recorders pause between records, as two
// running programs would (each waits its turn for the other's transaction).
constexpr auto kBetweenMeasurements = std::chrono::microseconds(300);

std::string count(const std::string& file, const std::string& where) {
  return test::rawQuery(file, "SELECT count(*) FROM measurement JOIN folder ON folder.id = measurement.folder WHERE " +
                                  where);
}

TEST(HistoryCrash, TwoProcessesRecordingAtOnceKeepEveryMeasurement) {
  TempDir dir;
  const std::string file = dir / "state/orvane/history.sqlite3";  // made by whichever comes first
  constexpr int kEach = 400;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(90);  // both set off when the pipe closes
      HistoryStore store(test::at(file));
      int lost = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string own = "/p" + std::to_string(c) + "/" + std::to_string(i % 40);
        // Both also record the same folder, at times of their own (even and odd).
        const HistoryTime t = utc(2024, 5, 1) + std::chrono::milliseconds(2 * i + c);
        lost += !store.record(own, readable(t, i));
        lost += !store.record("/shared", readable(t, c));
        std::this_thread::sleep_for(kBetweenMeasurements);
      }
      ::_exit(lost > 0 ? 1 : 0);
    }
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process lost measurements: " << status;
  }
  EXPECT_EQ(test::rawQuery(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(count(file, "path = CAST('/shared' AS BLOB)"), std::to_string(2 * kEach));
  EXPECT_EQ(count(file, "CAST(path AS TEXT) LIKE '/p0/%'"), std::to_string(kEach));
  EXPECT_EQ(count(file, "CAST(path AS TEXT) LIKE '/p1/%'"), std::to_string(kEach));
}

// A child records one measurement after another and tells the parent of
// each stored one; the parent kills it after a random while.
struct KilledRecorder {
  int told = 0;  // measurements stored, as the child said before it died

  KilledRecorder(const std::string& file, const std::string& prefix, std::chrono::microseconds after) {
    int said[2];
    if (::pipe(said) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(said[0]);
      HistoryStore store(test::at(file));
      for (int i = 0;; ++i) {
        const HistoryTime t = utc(2024, 5, 1) + std::chrono::milliseconds(i);
        if (!store.record(prefix + std::to_string(i % 25), readable(t, i, i))) continue;
        if (::write(said[1], "+", 1) != 1) ::_exit(1);
      }
    }
    ::close(said[1]);
    std::this_thread::sleep_for(after);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    char buffer[4096];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) told += static_cast<int>(n);
    ::close(said[0]);
  }
};

TEST(HistoryCrash, AKillWhileRecordingLosesAtMostTheMeasurementInHand) {
  TempDir dir;
  const std::string file = dir / "history.sqlite3";
  ASSERT_EQ(stateOf(HistoryStore(test::at(file))), "ReadWrite/None");  // the making of it: the next test
  std::mt19937 rng(7);
  int stored = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    // Some rounds run long enough to fold the log into the file meanwhile.
    const auto after = std::chrono::microseconds(round % 5 == 4 ? 100000 + rng() % 100000 : rng() % 20000);
    const std::string prefix = "/round" + std::to_string(round) + "/";
    const KilledRecorder recorder(file, prefix, after);
    const std::string counted = count(file, "CAST(path AS TEXT) LIKE '" + prefix + "%'");
    ASSERT_TRUE(!counted.empty() && std::isdigit(static_cast<unsigned char>(counted[0]))) << counted;
    const int rows = std::stoi(counted);
    EXPECT_GE(rows, recorder.told);
    EXPECT_LE(rows, recorder.told + 1);
    ASSERT_EQ(test::rawQuery(file, "PRAGMA integrity_check"), "ok");
    stored += recorder.told;
  }
  EXPECT_GT(stored, 1000);  // the kills came while recording, not before it
  HistoryStore store(test::at(file));
  EXPECT_EQ(stateOf(store), "ReadWrite/None") << store.problemDetail();
}

TEST(HistoryCrash, AKillWhileTheFileIsMadeLeavesAFileTheNextRunUses) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string file = dir / "state/orvane/history.sqlite3";
    const KilledRecorder recorder(file, "/p", std::chrono::microseconds(rng() % 6000));
    HistoryStore store(test::at(file));
    ASSERT_EQ(stateOf(store), "ReadWrite/None") << store.problemDetail();
    EXPECT_TRUE(store.record("/after", readable(utc(2024, 5, 2), 1)));
    EXPECT_EQ(test::rawQuery(file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(test::rawQuery(file, "PRAGMA user_version"), "1");
    // Nothing of a maker killed on the way is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "state/orvane")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"history.sqlite3", "history.sqlite3-shm", "history.sqlite3-wal"}));
  }
}

// Programs starting at once on a file none can use: one moves it aside and
// says so, the others take up the new one in its place, and every one
// records into that one.
TEST(HistoryCrash, ProgramsStartingAtOnceOnAnUnusableFileKeepItAsideOnce) {
  constexpr int kPrograms = 4;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string file = dir / "history.sqlite3";
    test::writeFile(file, "SQLite format 3");  // cut inside the header
    int start[2];
    int said[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(said), 0);
    pid_t children[kPrograms];
    for (int c = 0; c < kPrograms; ++c) {
      children[c] = ::fork();
      if (children[c] == 0) {
        ::close(start[1]);
        char go;
        if (::read(start[0], &go, 1) != 0) ::_exit(90);
        char answer = '?';
        {
          // Four programs making one file at once may wait on each other
          // longer than the usual 200 ms on a loaded machine; what is
          // tested is that one of them keeps the file aside, not that wait.
          HistoryOptions options = test::at(file);
          options.busyTimeout = std::chrono::seconds(10);
          HistoryStore store(options);
          const bool recorded = store.record("/p" + std::to_string(c), readable(utc(2024, 5, 1), c));
          const std::string state = stateOf(store);
          if (!recorded) answer = 'x';
          if (recorded && state == "ReadWrite/KeptAside") answer = 'k';
          if (recorded && state == "ReadWrite/None") answer = 'n';
        }
        ::_exit(::write(said[1], &answer, 1) == 1 ? 0 : 91);
      }
    }
    ::close(start[0]);
    ::close(start[1]);
    ::close(said[1]);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    std::string answers;
    char buffer[16];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, "k" + std::string(kPrograms - 1, 'n'));
    EXPECT_EQ(test::namesIn(dir.path()), "history.sqlite3 history.sqlite3.unreadable-<when>");
    EXPECT_EQ(test::readFile(test::keptAsideIn(dir.path())), "SQLite format 3");
    EXPECT_EQ(test::rawQuery(file, "SELECT count(*) FROM folder"), std::to_string(kPrograms));
  }
}

}  // namespace
}  // namespace orvane
