// orvane --csv FILE DIR..., the program started for real with no display in
// its environment: the file it writes is byte for byte the file the
// window's export writes after a drop of the same folders, and its exit
// status tells written, written with an unreadable folder, and nothing
// written; its progress goes to standard error only on a terminal.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <map>

#include "app/window_seams.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "platform/qt/report_list.h"
#include "history/history_store.h"
#include "window_jobs.h"
#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "platform/posix/cp932.h"
#include "platform/save_dialog.h"
#include "platform/ui_seams.h"

namespace orvane {
namespace {

using test::makeDir;
using test::readFile;
using test::writeFile;

// Set in the run of this program as uid 65534 that a run as root starts.
constexpr const char* kTreeVariable = "ORVANE_CSV_TEST_TREE";
// The program the unprivileged rerun starts: a copy beside its tree, as the
// build tree may lie in a folder user 65534 cannot enter (root's home).
constexpr const char* kProgramVariable = "ORVANE_CSV_TEST_PROGRAM";

std::string programPath() {
  const char* copy = std::getenv(kProgramVariable);
  return copy ? copy : ORVANE_BINARY;
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// The program with no display, no Wayland socket and no Qt platform chosen:
// a run that reached for a window system would fail here.
// `environment` is set on top (an empty value unsets the variable); with
// `program`, that program is started instead, with the arguments after it.
Ran runOrvane(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment = {},
              const std::vector<std::string>& program = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      env.remove(QString::fromStdString(name));
    } else {
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
  }
  p.setProcessEnvironment(env);
  QStringList arguments;
  for (std::size_t i = 1; i < program.size(); ++i) arguments << QString::fromStdString(program[i]);
  for (const std::string& a : args) arguments << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
  p.start(QString::fromStdString(program.empty() ? programPath() : program.front()), arguments);
  if (!p.waitForFinished(60000)) return {};
  Ran run;
  run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput().toStdString();
  run.err = p.readAllStandardError().toStdString();
  return run;
}

class AnsweringSaveDialog : public SaveDialog {
 public:
  std::string answer;
  Result<void> exec() override {
    fileName = answer;
    return {};
  }
};

class SilentMessages : public MessageBoxes {
 public:
  std::vector<std::string> shown;
  void show(const std::string& text, MessageStyle) override { shown.push_back(text); }
};

// Folders of every kind a list meets, below root: sizes, a name that is not
// UTF-8, Japanese, a comma and a quote to be quoted, an empty folder, a
// folder refused at its top and one refused deeper down.
void makeTree(const std::string& root) {
  makeDir(root + "/a/b");
  writeFile(root + "/a/one", std::string(1500, 'x'));
  writeFile(root + "/a/b/two", std::string(3000000, 'y'));
  makeDir(root + "/caf\xE9");
  writeFile(root + "/caf\xE9/f", "12345");
  makeDir(root + "/写真,\"旅\"");
  writeFile(root + "/写真,\"旅\"/p", std::string(70000, 'p'));
  makeDir(root + "/empty");
  writeFile(root + "/file.txt", "not a folder");
  makeDir(root + "/inner/deep");
  writeFile(root + "/inner/x", "xx");
  makeDir(root + "/locked");
}

void lockTree(const std::string& root) {
  ::chmod((root + "/locked").c_str(), 0);
  ::chmod((root + "/inner/deep").c_str(), 0);
}

// The folders as a user would name them: a duplicate, a file and a path
// that is not there among them.
std::vector<std::string> namedIn(const std::string& root) {
  return {root + "/a",     root + "/caf\xE9", root + "/file.txt", root + "/写真,\"旅\"", root + "/gone",
          root + "/a/",    root + "/empty",   root + "/locked",   root + "/inner",        root + "/caf\xE9"};
}

std::vector<std::string> with(std::vector<std::string> front, const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// As the unprivileged user, so that the locked folders are refused.
void compareWithTheWindow(const std::string& root) {
  const std::vector<std::string> folders = namedIn(root);

  AnsweringSaveDialog dialog;
  dialog.answer = root + "/window.csv";
  SilentMessages messages;
  MainWindowSeams seams = desktopSeams();
  seams.saveDialog = &dialog;
  seams.messages = &messages;
  {
    MainWindow w(seams);
    w.dropFolders(folders);
    ASSERT_TRUE(test::waitForJobs(w, 60000));
    ASSERT_EQ(w.rows().count(), 6u);
    w.exportAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w, 60000));
    // The one word the window adds: a name CP932 cannot hold ("caf\xE9") was
    // written with "?", as --csv writes it too.
    ASSERT_EQ(messages.shown.size(), 1u);
    ASSERT_THAT(messages.shown.front(), ::testing::HasSubstr("置き換えて書き出しました"));
  }
  const std::string exported = readFile(root + "/window.csv");
  ASSERT_FALSE(exported.empty());
  // The lines of the unreadable folders and of the others, as a check of the
  // tree rather than of the program.
  ASSERT_THAT(exported, ::testing::HasSubstr("caf?,"));
  ASSERT_THAT(exported, ::testing::HasSubstr("\"\x8e\xca\x90\x5e,\"\"\x97\xb7\"\"\""));
  auto encoder = Cp932Encoder::open();
  ASSERT_TRUE(encoder);
  std::string notice;
  encoder.value().append(kUnreadableNotice, notice);
  ASSERT_THAT(exported, ::testing::HasSubstr("locked," + notice + ",,,," + root + "/locked\r\n"));
  ASSERT_THAT(exported, ::testing::HasSubstr("inner," + notice + ",,,," + root + "/inner\r\n"));

  const Ran toFile = runOrvane(with({"--csv", root + "/run.csv"}, folders));
  EXPECT_EQ(toFile.status, 3) << toFile.err;
  EXPECT_EQ(toFile.err, "");  // no progress where no terminal watches
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(readFile(root + "/run.csv"), exported);

  const Ran toStdout = runOrvane(with({"--csv", "-"}, folders));
  EXPECT_EQ(toStdout.status, 3) << toStdout.err;
  EXPECT_EQ(toStdout.out, exported);
}

TEST(CsvWithoutWindow, WritesTheBytesTheWindowExports) {
  if (const char* tree = std::getenv(kTreeVariable)) {
    compareWithTheWindow(tree);
    return;
  }
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  lockTree(root);
  if (::geteuid() != 0) {
    compareWithTheWindow(root);
    return;
  }
  // Root reads every folder: this program again, as user and group 65534,
  // both programs copied where that user may run them.
  const std::string program = tmp / "orvane";
  const std::string self = tmp / "csv_run_test";
  std::filesystem::copy_file(ORVANE_BINARY, program);
  std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), self);
  test::chownTree(tmp.path(), test::kNobody);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kTreeVariable), QString::fromLocal8Bit(root.data()));
  env.insert(QString::fromLatin1(kProgramVariable), QString::fromStdString(program));
  env.insert(QStringLiteral("HOME"), QString::fromStdString(tmp.path()));
  // The history and settings of the build's tests belong to root: this
  // user's own, so that both the window and the run record without a word.
  env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(tmp / "state"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(tmp / "config"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
               QString::fromStdString(self),
               QStringLiteral("--gtest_filter=CsvWithoutWindow.WritesTheBytesTheWindowExports")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(CsvWithoutWindow, ExitStatusTellsWhatWasWritten) {
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  const std::string before = "the file as it was\r\n";
  writeFile(tmp / "kept.csv", before);

  // Written: every folder readable.
  Ran run = runOrvane({"--csv", tmp / "kept.csv", root + "/a", root + "/gone", root + "/empty"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(tmp / "kept.csv"), "a,00.0,000002.9,00002931.2,00003001500," + root + "/a\r\n" +
                                            "empty,00.0,000000.0,00000000.0,0000000000," + root + "/empty\r\n");

  // Nothing written: an existing file stays as it was.
  writeFile(tmp / "kept.csv", before);
  struct Failure {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Failure> failures = {
      {{"--csv", tmp / "kept.csv", root + "/gone", root + "/file.txt"}, "nothing to write"},
      {{"--csv", tmp / "kept.csv"}, "nothing to write"},
      {{"--csv", root + "/empty", root + "/a"}, "75 "},            // the target is a folder
      {{"--csv", tmp / "no/such.csv", root + "/a"}, "/no"},        // its folder is missing
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.args[1]);
    run = runOrvane(f.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, ::testing::StartsWith("orvane: "));
    EXPECT_THAT(run.err, ::testing::HasSubstr(f.said));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(tmp / "kept.csv"), before);
  }
  EXPECT_FALSE(test::exists(tmp / "no"));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("list", "kept.csv"));

  // A mistake on the command line.
  run = runOrvane({root + "/a", "--csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(readFile(tmp / "kept.csv"), before);
}

TEST(CsvWithoutWindow, ProgressShowsOnATerminalOnly) {
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  int terminal = -1;
  int side = -1;
  ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const std::string file = tmp / "list.csv";
  const std::string a = root + "/a";
  const std::string empty = root + "/empty";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(side, STDERR_FILENO);
    ::close(terminal);
    ::close(side);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::execl(ORVANE_BINARY, "orvane", "--csv", file.c_str(), a.c_str(), empty.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(side);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Each folder's "i / n" over the last, the line cleared at the end.
  EXPECT_THAT(shown, ::testing::HasSubstr("\r\033[K1 / 2"));
  EXPECT_THAT(shown, ::testing::HasSubstr("\r\033[K2 / 2"));
  EXPECT_THAT(shown, ::testing::EndsWith("\r\033[K"));
  EXPECT_THAT(readFile(file), ::testing::StartsWith("a,"));
}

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
  EXPECT_EQ(run.err, "");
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
    SilentMessages messages;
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

}  // namespace
}  // namespace orvane
