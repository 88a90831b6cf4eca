// Opening the destination in the file manager: xdg-open, found on PATH,
// gets the folder as its one argument, through no shell, and the open-file
// limit the session gave the program; where xdg-open would start Orvane
// itself, the first other program registered for folders gets it, a file
// manager before the others. Each test runs in a desktop session of its
// own: HOME and the XDG folders in a temporary folder, with desktop entries
// whose programs write down what they were started with; of the system's
// data it sees only the shared MIME database.
#include "platform/file_manager.h"
#include "platform/folder_handlers.h"
#include "platform/open_file_limit.h"
#include "platform/qt/qt_file_manager.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "folder_list/zero_cut.h"
#include "fs_fixture.h"
#include "main_window_fixture.h"

namespace orvane {
namespace {

// A stand-in program at path that writes its arguments, one a line after
// their count, to record, and its open-file soft limit beside it.
void writeRecorder(const std::string& path, const std::string& record) {
  test::writeFile(path,
                  "#!/bin/sh\nulimit -Sn > \"" + record + ".limit\"\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record +
                      ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n",
                  0755);
}

// What a recorder wrote; empty when it has not run (it is given a generous
// while, so only a start that never happens is empty).
std::string recorded(const std::string& record) {
  QDeadlineTimer deadline(20000);
  while (!test::exists(record) && !deadline.hasExpired()) QThread::msleep(10);
  return test::readFile(record);
}

// The session's data folders: its own (dir), then, for each system data
// folder with a shared MIME database, a folder of the session's holding
// only a link to that database. xdg-mime reads file types there (with
// File::MimeInfo installed, as xdg-utils recommends, it finds none
// without), while the session sees no desktop entries but its own.
std::string dataFolders(const std::string& dir) {
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
  std::string folders = dir;
  int n = 0;
  for (const QString& folder : system.split(u':', Qt::SkipEmptyParts)) {
    const std::string mime = folder.toStdString() + "/mime";
    if (!std::filesystem::is_directory(mime)) continue;
    const std::string own = dir + "/shared-" + std::to_string(n++);
    test::makeDir(own);
    std::filesystem::create_directory_symlink(mime, own + "/mime");
    folders += ":" + own;
  }
  return folders;
}

// A desktop session with no desktop of its own (a bare window manager):
// the environment points into a temporary folder while it lives.
class DesktopSession {
 public:
  DesktopSession() {
    test::makeDir(dir_ / "applications");
    test::makeDir(dir_ / "home/.local/share");
    test::makeDir(dir_ / "config");
    test::makeDir(dir_ / "bin");
    set("HOME", dir_ / "home");
    set("XDG_DATA_HOME", dir_ / "home/.local/share");
    set("XDG_DATA_DIRS", dataFolders(dir_.path()));
    set("XDG_CONFIG_HOME", dir_ / "config");
    set("XDG_CONFIG_DIRS", dir_ / "config");
    // xdg-open opens nothing without a display; none is connected to.
    set("DISPLAY", ":77");
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus"));
    set("PATH", dir_ / "bin:" + qgetenv("PATH").toStdString());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY", "BROWSER"}) {
      set(name, std::nullopt);
    }
  }
  ~DesktopSession() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        qputenv(it->first.c_str(), *it->second);
      } else {
        qunsetenv(it->first.c_str());
      }
    }
  }

  // A desktop entry for folders at file (under applications/, its id the
  // path with '-' for '/'), whose program records what it was started with.
  void addEntry(const std::string& file, const std::string& categories = "Utility;") {
    const std::string name = file.substr(file.rfind('/') + 1, file.rfind('.') - file.rfind('/') - 1);
    writeRecorder(dir_ / "bin/" + name, recordOf(file));
    test::makeDir(std::filesystem::path(dir_ / "applications/" + file).parent_path());
    test::writeFile(dir_ / "applications/" + file, "[Desktop Entry]\nType=Application\nName=" + name +
                                                       "\nExec=" + (dir_ / "bin/" + name) +
                                                       " %U\nMimeType=inode/directory;\nCategories=" + categories +
                                                       "\n");
  }
  // The caches of the entries, as a package's installation makes them.
  void updateCache() {
    ASSERT_EQ(std::system(("update-desktop-database '" + (dir_ / "applications") + "'").c_str()), 0);
  }
  // The user's choice of program for folders, as xdg-mime default makes it.
  void nameDefault(const std::string& id) {
    test::writeFile(dir_ / "config/mimeapps.list", "[Default Applications]\ninode/directory=" + id + "\n");
  }
  // xdg-open stood in for by a recorder.
  void standInXdgOpen() { writeRecorder(dir_ / "bin/xdg-open", recordOfXdgOpen()); }

  std::string recordOf(const std::string& file) const {
    std::string id = file;
    std::replace(id.begin(), id.end(), '/', '-');
    return dir_ / "ran-" + id;
  }
  std::string recordOfXdgOpen() const { return dir_ / "ran-xdg-open"; }
  std::string binFolder() const { return dir_ / "bin"; }
  std::string folder(const std::string& name) const {
    test::makeDir(dir_ / "folders/" + name);
    return dir_ / "folders/" + name;
  }

 private:
  void set(const char* name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value) {
      qputenv(name, QByteArray::fromStdString(*value));
    } else {
      qunsetenv(name);
    }
  }

  test::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

// A session whose default program for folders is a file manager, with
// xdg-open stood in for: what the seam hands xdg-open.
class XdgOpenSession : public DesktopSession {
 public:
  XdgOpenSession() {
    addEntry("files.desktop", "System;FileManager;");
    addEntry("orvane.desktop");
    updateCache();
    nameDefault("files.desktop");
    standInXdgOpen();
  }
  std::string arguments() const { return recorded(recordOfXdgOpen()); }
  bool ran() const { return test::exists(recordOfXdgOpen()) || test::exists(recordOfXdgOpen() + ".tmp"); }
  std::string openFileLimit() const {
    arguments();
    return test::readFile(recordOfXdgOpen() + ".limit");
  }
};

// Opens folder through the desktop's seam and waits for its answer.
Result<void> openAndWait(const std::string& folder) {
  QObject owner;
  auto files = makeDesktopFileManager(owner);
  std::optional<Result<void>> answer;
  files->open(folder, [&](Result<void> opened) { answer = std::move(opened); });
  // No answer in time.
  if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) return Error(ErrorKind::Interrupted);
  return *answer;
}

TEST(FileManager, GetsTheFolderAsOneArgument) {
  XdgOpenSession session;
  test::TempDir tmp;
  const std::string folder = tmp / "a b; $(touch pwned) 'q'/";
  test::makeDir(folder);
  ASSERT_TRUE(openAndWait(folder));
  EXPECT_EQ(session.arguments(), "1\n" + folder + "\n");
  EXPECT_FALSE(test::exists(tmp / "pwned"));
}

TEST(FileManager, ANameThatIsNotUtf8GoesAsAFileUrl) {
  XdgOpenSession session;
  ASSERT_TRUE(openAndWait("/tmp/caf\xe9 x/"));
  EXPECT_EQ(session.arguments(), "1\nfile:///tmp/caf%E9%20x/\n");
}

TEST(FileManager, AnEmptyDestinationOpensNothing) {
  XdgOpenSession session;
  ASSERT_TRUE(openAndWait(""));
  QThread::msleep(200);  // not a timing check: only gives a wrong start the chance to show
  EXPECT_FALSE(session.ran());
}

TEST(FileManager, GetsTheOpenFileLimitTheSessionGaveTheProgram) {
  // As a desktop starts programs: a soft limit of 1024 under a higher hard
  // one, which the program raises at start-up for the size walk.
  rlimit session{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &session), 0);
  session.rlim_cur = 1024;
  session.rlim_max = std::max<rlim_t>(session.rlim_max, 4096);  // as root, if need be
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &session), 0);
  raiseOpenFileLimit();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_EQ(raised.rlim_cur, 4096u);
  EXPECT_EQ(sessionOpenFileLimit(), 1024u);

  {
    XdgOpenSession desktop;
    ASSERT_TRUE(openAndWait("/tmp/"));
    EXPECT_EQ(desktop.openFileLimit(), "1024\n");
  }
  // And so does the file manager taken in Orvane's place, through gio.
  DesktopSession desktop;
  desktop.addEntry("orvane.desktop");
  desktop.addEntry("files.desktop", "FileManager;");
  desktop.updateCache();
  desktop.nameDefault("orvane.desktop");
  ASSERT_TRUE(openAndWait(desktop.folder("dest")));
  recorded(desktop.recordOf("files.desktop"));
  EXPECT_EQ(test::readFile(desktop.recordOf("files.desktop") + ".limit"), "1024\n");
}

TEST(FileManager, FailsWhenNoFileManagerCanStart) {
  const QByteArray oldPath = qgetenv("PATH");
  test::TempDir empty;
  qputenv("PATH", QByteArray::fromStdString(empty.path()));
  auto r = openAndWait("/tmp/");
  qputenv("PATH", oldPath);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().systemErrno(), ENOENT) << r.error().message();
}

// A program that will not start fails with the system's reason, about the
// program: here an xdg-open that the kernel cannot run.
TEST(FileManager, SaysWhyTheProgramDidNotStart) {
  DesktopSession session;
  session.addEntry("files.desktop", "System;FileManager;");
  session.updateCache();
  session.nameDefault("files.desktop");
  test::writeFile(session.binFolder() + "/xdg-open", "neither a program nor a script\n", 0755);
  auto r = openAndWait(session.folder("dest"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().systemErrno(), ENOEXEC) << r.error().message();
  EXPECT_EQ(r.error().path(), "xdg-open");
}

// Where xdg-open would start Orvane, Orvane adds the folder to its own list
// instead of showing it: another program registered for folders opens it.
struct InsteadOfOrvane {
  const char* what;
  std::vector<std::pair<std::string, std::string>> entries;  // file under applications/, categories
  const char* named;                                         // the user's default, or none
  std::string opener;                                        // the entry whose program gets the folder
};

TEST(FileManager, WhereXdgOpenWouldStartOrvaneAnotherProgramForFoldersOpensTheFolder) {
  const std::vector<InsteadOfOrvane> cases = {
      {"a bare session: the caches' first entry is Orvane's",
       {{"orvane.desktop", "Utility;"}, {"pcmanfm.desktop", "System;FileManager;"}},
       nullptr,
       "pcmanfm.desktop"},
      {"the user named Orvane the default",
       {{"files.desktop", "System;FileManager;"}, {"orvane.desktop", "Utility;"}},
       "orvane.desktop",
       "files.desktop"},
      {"a file manager before the other programs for folders",
       {{"orvane.desktop", "Utility;"}, {"viewer.desktop", "Utility;"}, {"zfiles.desktop", "FileManager;System;"}},
       nullptr,
       "zfiles.desktop"},
      {"no file manager: the first other program",
       {{"orvane.desktop", "Utility;"}, {"viewer.desktop", "Utility;"}, {"wviewer.desktop", "Utility;"}},
       nullptr,
       "viewer.desktop"},
      {"an entry in a subfolder of applications",
       {{"orvane.desktop", "Utility;"}, {"vendor/files.desktop", "FileManager;"}},
       nullptr,
       "vendor/files.desktop"},
  };
  for (const InsteadOfOrvane& c : cases) {
    SCOPED_TRACE(c.what);
    DesktopSession session;
    for (const auto& [file, categories] : c.entries) session.addEntry(file, categories);
    session.updateCache();
    if (c.named) session.nameDefault(c.named);
    ASSERT_EQ(defaultFolderHandler(), "orvane.desktop");  // what xdg-open would start
    // A name of bytes that are not UTF-8 reaches it as it is.
    const std::string folder = session.folder("caf\xe9 x");
    ASSERT_TRUE(openAndWait(folder));
    EXPECT_EQ(recorded(session.recordOf(c.opener)), "1\n" + folder + "\n");
    for (const auto& [file, categories] : c.entries) {
      if (file != c.opener) {
        EXPECT_FALSE(test::exists(session.recordOf(file))) << file << " was started";
      }
    }
  }
}

TEST(FileManager, AnotherDefaultIsWhatXdgOpenStartsAsAlways) {
  // Whichever program it is, a file manager or not.
  for (const char* named : {"files.desktop", "viewer.desktop"}) {
    SCOPED_TRACE(named);
    DesktopSession session;
    session.addEntry("files.desktop", "FileManager;");
    session.addEntry("orvane.desktop");
    session.addEntry("viewer.desktop");
    session.updateCache();
    session.nameDefault(named);
    const std::string folder = session.folder("dest");
    ASSERT_TRUE(openAndWait(folder));
    EXPECT_EQ(recorded(session.recordOf(named)), "1\n" + folder + "\n");
    QThread::msleep(200);  // not a timing check: only gives a wrong start the chance to show
    EXPECT_FALSE(test::exists(session.recordOf("orvane.desktop")));
  }
}

TEST(FileManager, FailsWhereNothingButOrvaneTakesFolders) {
  for (const bool orvaneListed : {true, false}) {
    SCOPED_TRACE(orvaneListed ? "Orvane alone" : "nothing at all");
    DesktopSession session;
    if (orvaneListed) session.addEntry("orvane.desktop");
    session.updateCache();
    auto r = openAndWait(session.folder("dest"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().systemErrno(), ENOENT) << "no program for folders: " << r.error().message();
    QThread::msleep(200);  // not a timing check: only gives a wrong start the chance to show
    EXPECT_FALSE(test::exists(session.recordOf("orvane.desktop")));
  }
}

// xdg-mime reads the user's files: one on a mount that hangs keeps it from
// answering, here until the session lets it (the file `go` is made). The
// session's one program for folders is a file manager.
class HangingSession : public DesktopSession {
 public:
  HangingSession() {
    addEntry("files.desktop", "FileManager;");
    addEntry("orvane.desktop");
    updateCache();
    hangXdgMime();
  }
  const std::string go = binFolder() + "/go";

 private:
  void hangXdgMime() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    ASSERT_FALSE(xdgMime.isEmpty());
    test::writeFile(binFolder() + "/xdg-mime",
                    "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nexec '" + xdgMime.toStdString() +
                        "' \"$@\"\n",
                    0755);
  }
};

TEST(FileManager, DoesNotWaitForAnAnswerThatDoesNotCome) {
  HangingSession session;
  const std::string folder = session.folder("dest");
  QObject owner;
  auto files = makeDesktopFileManager(owner);
  std::optional<Result<void>> answer;
  files->open(folder, [&](Result<void> opened) { answer = std::move(opened); });
  // The caller's event loop runs on meanwhile.
  bool fired = false;
  QTimer::singleShot(100, &owner, [&] { fired = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 20000));
  EXPECT_FALSE(answer);
  EXPECT_FALSE(test::exists(session.recordOf("files.desktop")));
  // Once the answer comes, the folder opens all the same.
  test::writeFile(session.go, "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
  EXPECT_TRUE(*answer);
  EXPECT_EQ(recorded(session.recordOf("files.desktop")), "1\n" + folder + "\n");
}

// An answer is never delivered once the seam has gone: neither one that
// comes after, nor one posted before and not yet taken by the event loop.
TEST(FileManager, AnAnswerAfterTheSeamHasGoneIsDropped) {
  for (const bool postedBefore : {false, true}) {
    SCOPED_TRACE(postedBefore ? "posted before the seam went" : "coming after");
    HangingSession session;
    QObject owner;
    auto files = makeDesktopFileManager(owner);
    bool answered = false;
    files->open(session.folder("dest"), [&](Result<void>) { answered = true; });
    if (postedBefore) {
      // No event is taken meanwhile: the answer waits in the queue.
      test::writeFile(session.go, "");
      recorded(session.recordOf("files.desktop"));
      QThread::msleep(200);
    }
    files.reset();
    test::writeFile(session.go, "");
    recorded(session.recordOf("files.desktop"));
    QTest::qWait(200);  // not a timing check: only gives a wrong answer the chance to come
    EXPECT_FALSE(answered);
  }
}

using test::MainWindowTest;

// After a relocation the window goes on answering while the file manager
// is worked out, the list busy until it has been started.
TEST_F(MainWindowTest, TheListIsBusyButTheWindowRunsWhileTheFileManagerIsWorkedOut) {
  HangingSession session;
  seams_.fileManager = [](MainWindow& window) { return makeDesktopFileManager(window); };
  MainWindow w(seams_);
  w.show();
  const std::string dest = session.folder("dest");
  picker_.answer = dest;
  dropAndWait(w, {folder("zero")});

  w.moveZeroByteAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.shown.empty(); }, 20000));
  bool fired = false;
  QTimer::singleShot(100, &w, [&] { fired = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 20000));
  EXPECT_FALSE(w.list()->isEnabled());
  EXPECT_FALSE(w.idle());
  EXPECT_FALSE(test::exists(session.recordOf("files.desktop")));

  test::writeFile(session.go, "");
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(w.list()->isEnabled());
  EXPECT_EQ(recorded(session.recordOf("files.desktop")), "1\n" + dest + "/\n");
  EXPECT_THAT(messages_.shown, ::testing::ElementsAre(zeroCutSummary(1, 0)));
}

// A close while the file manager is worked out ends the window's jobs at
// once: nothing is left half done.
TEST_F(MainWindowTest, AClosingDoesNotWaitForTheFileManager) {
  HangingSession session;
  seams_.fileManager = [](MainWindow& window) { return makeDesktopFileManager(window); };
  MainWindow w(seams_);
  w.show();
  picker_.answer = session.folder("dest");
  dropAndWait(w, {folder("zero")});
  w.moveZeroByteAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages_.shown.empty(); }, 20000));
  ASSERT_FALSE(w.idle());

  w.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.idle(); }, 1000));
  test::writeFile(session.go, "");
  recorded(session.recordOf("files.desktop"));
  QTest::qWait(200);  // not a timing check: only gives a late answer the chance to show
  EXPECT_EQ(messages_.shown.size(), 1u);
}

}  // namespace
}  // namespace orvane
