// The history orvane --csv records, the program started for real with no
// display in its environment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QSettings>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "answering_seams.h"
#include "app/window_seams.h"
#include "csv_run.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "fs_fixture.h"
#include "history/history_store.h"
#include "history_fixture.h"
#include "platform/qt/report_list.h"
#include "process_limit.h"
#include "window_jobs.h"

namespace orvane {
namespace {

using test::makeDir;
using test::makeTree;
using test::Ran;
using test::readFile;
using test::RecordedMessages;
using test::runOrvane;
using test::with;
using test::writeFile;

// The history of a run without a window: each row recorded as the window
// records it, where the window then finds it, under the user's recording
// switch; a history that cannot be written changes nothing of the file.
// The runs are made as uid 65534 when the tests run as root, so that a
// folder refused to its reader is unreadable and permissions hold.
class CsvRunHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTree(root_);
    ::chmod((root_ + "/locked").c_str(), 0);
    makeDir(home_);
    if (::geteuid() == 0) {
      std::filesystem::copy_file(ORVANE_BINARY, tmp_ / "orvane");
      test::chownTree(tmp_.path(), test::kNobody);
      program_ = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tmp_ / "orvane"};
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : savedEnvironment_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }

  // Where the user's files are: a home of the test's own, with
  // XDG_STATE_HOME (the history), XDG_CONFIG_HOME (the settings) and
  // XDG_DATA_HOME below it.
  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_},
            {"XDG_STATE_HOME", home_ + "/.local/state"},
            {"XDG_CONFIG_HOME", home_ + "/.config"},
            {"XDG_DATA_HOME", home_ + "/.local/share"}};
  }
  std::string historyFile() const { return home_ + "/.local/state/orvane/history.sqlite3"; }

  Ran csv(const std::string& file, const std::vector<std::string>& folders,
          std::map<std::string, std::string> environment) const {
    return runOrvane(with({"--csv", file}, folders), environment, program_);
  }
  Ran csv(const std::string& file, const std::vector<std::string>& folders) const {
    return csv(file, folders, environment());
  }

  // This process's window with the same user's files.
  void useTheUsersFiles() {
    for (const auto& [name, value] : environment()) {
      const QByteArray key = QByteArray::fromStdString(name);
      savedEnvironment_.emplace_back(key, qEnvironmentVariableIsSet(key) ? std::optional(qgetenv(key)) : std::nullopt);
      qputenv(key, QByteArray::fromStdString(value));
    }
    // Qt reads XDG_CONFIG_HOME once a process.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(home_ + "/.config"));
  }

  test::TempDir tmp_;
  const std::string root_ = tmp_ / "list";
  const std::string home_ = tmp_ / "home";
  std::vector<std::string> program_;  // empty: the program itself
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> savedEnvironment_;
};

TEST_F(CsvRunHistory, RecordsEachRowWhereTheWindowFindsItAsThePreviousSize) {
  const std::vector<std::string> folders = {root_ + "/a", root_ + "/empty", root_ + "/gone", root_ + "/locked"};
  Ran run = csv(tmp_ / "first.csv", folders);
  ASSERT_EQ(run.status, 3) << run.err;  // the locked folder is unreadable
  // Of the history not a word: the one line is the folder that is not there.
  EXPECT_EQ(run.err, "orvane: " + root_ + "/gone: " + std::strerror(ENOENT) + " \u2014 passed over\n");
  ASSERT_TRUE(test::exists(historyFile()));

  // Without XDG_STATE_HOME the history lives under HOME.
  std::map<std::string, std::string> plain = environment();
  plain["XDG_STATE_HOME"] = "";
  run = csv(tmp_ / "second.csv", {root_ + "/a"}, plain);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // The window, started later by the same user, sees the run's sizes as the
  // previous ones of its own rows.
  useTheUsersFiles();
  writeFile(root_ + "/a/three", std::string(1000000, 'z'));
  {
    RecordedMessages messages;
    MainWindowSeams seams = desktopSeams();
    seams.messages = &messages;
    MainWindow w(seams);
    w.dropFolders({root_ + "/a", root_ + "/empty"});
    ASSERT_TRUE(test::waitForJobs(w, 60000));
    w.history()->settle();
    const QAbstractItemModel& model = *w.list()->model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, kFieldName).data().toString(), QStringLiteral("a"));
    EXPECT_EQ(model.index(0, kFieldPrevious).data().toString(), QStringLiteral("000002.9"));
    EXPECT_EQ(model.index(0, kFieldChange).data().toString(), QStringLiteral("+000001.0 (+33.3%)"));
    EXPECT_EQ(model.index(1, kFieldPrevious).data().toString(), QStringLiteral("000000.0"));
  }

  // Each run's values as the store reads them back: the totals and file
  // counts, the unreadable folder as unreadable, nothing for a path that
  // got no row.
  HistoryOptions options;
  options.path = historyFile();
  HistoryStore store(options);
  const std::vector<Measurement> a = store.series(root_ + "/a");
  ASSERT_EQ(a.size(), 3u);  // the first run, the second, the window
  EXPECT_EQ(a[0].bytes, std::optional(HistoryBytes(3001500)));
  EXPECT_EQ(a[0].files, 2u);
  EXPECT_EQ(a[1].bytes, a[0].bytes);
  const std::vector<Measurement> empty = store.series(root_ + "/empty");
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(empty[0].bytes, std::optional(HistoryBytes(0)));
  EXPECT_EQ(empty[0].files, 0u);
  const std::vector<Measurement> locked = store.series(root_ + "/locked");
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].bytes, std::nullopt);
  EXPECT_EQ(locked[0].files, 0u);
  EXPECT_TRUE(store.series(root_ + "/gone").empty());
}

// The window's menu command turns recording off and on; the run follows it
// from the settings file the window writes.
TEST_F(CsvRunHistory, FollowsTheWindowsRecordingSwitch) {
  // The history made by the run's user, whom the window then joins.
  ASSERT_EQ(csv(tmp_ / "list.csv", {root_ + "/empty"}).status, 0);
  useTheUsersFiles();
  const std::vector<std::string> folders = {root_ + "/a", root_ + "/inner"};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    {
      MainWindow w(desktopSeams());
      w.history()->settle();  // the switch as the settings file has it
      if (w.history()->recording() != on) w.history()->recordAction()->trigger();
      w.history()->settle();
      ASSERT_EQ(w.history()->recording(), on);
    }
    const Ran run = csv(tmp_ / "list.csv", folders);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    HistoryOptions options;
    options.path = historyFile();
    HistoryStore store(options);
    for (const std::string& folder : folders) EXPECT_EQ(store.series(folder).size(), on ? 1u : 0u) << folder;
  }
}

// A history that cannot be opened or written: the same bytes, the same exit
// status, and one line on standard error that says so.
TEST_F(CsvRunHistory, AHistoryThatCannotBeWrittenLeavesTheFileAsItWouldBe) {
  const std::vector<std::string> folders = {root_ + "/a", root_ + "/empty", root_ + "/写真,\"旅\""};
  const Ran good = csv(tmp_ / "good.csv", folders);
  ASSERT_EQ(good.status, 0) << good.err;
  ASSERT_EQ(good.err, "");
  const std::string expected = readFile(tmp_ / "good.csv");
  ASSERT_THAT(expected, ::testing::StartsWith("a,"));
  const std::string folder = home_ + "/.local/state/orvane";

  struct Case {
    const char* name;
    std::function<void()> arrange;  // the history's folder as it was made by a first run
  };
  const Case cases[] = {
      {"a folder where the file should be",
       [&] {
         std::filesystem::remove_all(folder);
         makeDir(historyFile());
       }},
      {"another user's history, closed to this one", [&] { ::chmod(folder.c_str(), 0); }},
      {"a history this user may read only",
       [&] {
         ::chmod(folder.c_str(), 0555);
         ::chmod(historyFile().c_str(), 0444);
       }},
      {"a state folder that cannot be made",
       [&] {
         std::filesystem::remove_all(home_ + "/.local/state");
         ::chmod((home_ + "/.local").c_str(), 0555);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The history made afresh by the program as root, so that the runs as
    // uid 65534 meet another owner's files.
    ::chmod((home_ + "/.local").c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(home_ + "/.local/state");
    ASSERT_EQ(runOrvane(with({"--csv", tmp_ / "setup.csv"}, {root_ + "/empty"}), environment()).status, 0);
    ASSERT_TRUE(test::exists(historyFile()));
    c.arrange();
    for (const std::string& target : {tmp_ / "bad.csv", std::string("-")}) {
      SCOPED_TRACE(target);
      std::filesystem::remove(tmp_ / "bad.csv");
      const Ran run = csv(target, folders);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(target == "-" ? run.out : readFile(tmp_ / "bad.csv"), expected);
      EXPECT_THAT(run.err, ::testing::StartsWith("orvane: measurements not recorded in the history " + historyFile()));
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  }
  ::chmod((home_ + "/.local").c_str(), 0755);
}

// A history the program cannot use (here the user's own words) is kept
// aside as it was, with one line on standard error, and the run records in
// a new one; the next run finds that one and says nothing.
TEST_F(CsvRunHistory, AHistoryItCannotUseIsKeptAsideAndSaidOnce) {
  const std::string folder = home_ + "/.local/state/orvane";
  makeDir(folder, 0700);
  writeFile(historyFile(), "not a history, the user's own words\n");
  if (::geteuid() == 0) test::chownTree(home_, test::kNobody);
  const std::vector<std::string> folders = {root_ + "/a", root_ + "/empty"};
  Ran run = csv(tmp_ / "first.csv", folders);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::namesIn(folder), "history.sqlite3 history.sqlite3.unreadable-<when>");
  const std::string kept = test::keptAsideIn(folder);
  EXPECT_EQ(run.err, "orvane: the history " + historyFile() +
                         " could not be used and was begun anew; the old one is kept as " + kept + "\n");
  EXPECT_EQ(readFile(kept), "not a history, the user's own words\n");

  run = csv(tmp_ / "second.csv", folders);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::namesIn(folder), "history.sqlite3 history.sqlite3.unreadable-<when>");
  HistoryOptions options;
  options.path = historyFile();
  HistoryStore store(options);
  EXPECT_EQ(store.series(root_ + "/a").size(), 2u);
}

// A run with the clock a year ahead (libfaketime), after a month of daily
// measurements of two folders: it measures one of them. Its measurement is
// recorded under the time it was given, and every earlier one of both
// folders is still there: nothing thinned against a time the history has
// never seen.
TEST_F(CsvRunHistory, ARunWithTheClockAYearAheadThinsNothing) {
  ASSERT_TRUE(test::exists(ORVANE_LIBFAKETIME)) << "libfaketime (scripts/deps installs it): " << ORVANE_LIBFAKETIME;
  using namespace std::chrono;
  const HistoryTime now = time_point_cast<milliseconds>(system_clock::now());
  const std::string measured = root_ + "/a", idle = root_ + "/inner";
  HistoryOptions options;
  options.path = historyFile();
  options.pruneOnOpen = false;  // looked at, not thinned, by this process
  {
    HistoryStore store(options);
    for (int d = 30; d >= 1; --d) {
      for (const std::string& path : {measured, idle}) {
        ASSERT_TRUE(store.record(path, Measurement{now - days(d), HistoryBytes(1000u + d), 1}));
      }
    }
  }
  if (::geteuid() == 0) test::chownTree(home_, test::kNobody);
  // Preloaded into the program alone: in setpriv, run as root, libfaketime
  // would make shared memory the program as uid 65534 may not open.
  std::vector<std::string> program = program_.empty() ? std::vector<std::string>{ORVANE_BINARY} : program_;
  program.insert(program.end() - 1, {"/usr/bin/env", std::string("LD_PRELOAD=") + ORVANE_LIBFAKETIME, "FAKETIME=+1y",
                                     // the walk's and the history's waits as they are
                                     "FAKETIME_DONT_FAKE_MONOTONIC=1"});
  const Ran run = runOrvane(with({"--csv", tmp_ / "ahead.csv"}, {measured}), environment(), program);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  HistoryStore store(options);
  EXPECT_EQ(store.series(idle).size(), 30u);
  const std::vector<Measurement> series = store.series(measured);
  ASSERT_EQ(series.size(), 31u);
  EXPECT_GT(series.back().time, now + days(360)) << "the run's own measurement, under the time it was given";
  EXPECT_EQ(series.back().bytes, std::optional(HistoryBytes(3001500)));
}

// The user's other programs holding every thread the process limit allows
// but one: the run gets its process, yet its history no thread. The same
// bytes and exit status as ever, no history file, and one line that says so.
TEST_F(CsvRunHistory, AUserAtTheProcessLimitGetsTheSameFileWithoutAHistory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only a user of its own can be held at its process limit";
  const std::vector<std::string> folders = {root_ + "/a", root_ + "/empty", root_ + "/写真,\"旅\""};
  const Ran good = csv(tmp_ / "good.csv", folders);
  ASSERT_EQ(good.status, 0) << good.err;
  const std::string expected = readFile(tmp_ / "good.csv");
  ASSERT_THAT(expected, ::testing::StartsWith("a,"));

  const uid_t user = test::userOfItsOwn();
  const std::string home = tmp_ / "limited";
  makeDir(home);
  test::chownTree(home, user);
  // Made before the fork: the child only forks, opens and executes.
  const std::vector<std::string> environment = {"HOME=" + home, "XDG_STATE_HOME=" + home + "/.local/state",
                                                "XDG_CONFIG_HOME=" + home + "/.config", "PATH=/usr/bin:/bin"};
  for (const std::string& target : {home + "/list.csv", std::string("-")}) {
    SCOPED_TRACE(target);
    std::vector<std::string> args = with({program_.back(), "--csv", target}, folders);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string out = home + "/out", err = home + "/err";
    const int status = test::atProcessLimit(user, 8, 0, [&] {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0) return 121;
      ::execve(argv[0], argv.data(), envp.data());
      return 122;
    });
    EXPECT_EQ(status, 0) << "134: ended by SIGABRT; 120: no user of its own or no limit; 121, 122: not started";
    EXPECT_EQ(target == "-" ? readFile(out) : readFile(target), expected);
    const std::string said = readFile(err);
    EXPECT_THAT(said, ::testing::StartsWith("orvane: measurements not recorded in the history " + home +
                                            "/.local/state/orvane/history.sqlite3: its thread could not start: "));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(test::exists(home + "/.local/state/orvane/history.sqlite3"));
  }
}

}  // namespace
}  // namespace orvane
