// The folder chooser (Ctrl+O) opened at the folder remembered from the last
// choice: there when it answers; at the home folder when it lies on a mount
// that never answers (orvane_stuck_fs), the window going on meanwhile; and
// the choice kept in a settings file on such a mount, the window going on.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/window_seams.h"
#include "folder_list/main_window.h"
#include "fs_fixture.h"
#include "platform/qt/folder_chooser.h"
#include "platform/qt/user_settings.h"
#include "stuck_mount.h"

namespace orvane {
namespace {

const QString kFolderKey = QStringLiteral("chooser/folder");

// What the chooser showed, seen from inside its modal loop.
struct Shown {
  bool visible = false;
  QString directory;
  int windowTicksBefore = -1;  // the window's timer ticks before it showed
};

// Ctrl+O on a window whose chooser remembers `remembered`; the chooser is
// cancelled as soon as it shows.
Shown chooseFrom(const QString& remembered) {
  userSettings().setValue(kFolderKey, remembered);
  MainWindow w(desktopSeams());
  w.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &w, [&ticks] { ++ticks; });
  ticker.start(20);
  Shown shown;
  bool done = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &w, [&] {
    auto* dialog = qobject_cast<FolderChooserDialog*>(QApplication::activeModalWidget());
    if (!dialog || done) return;
    done = true;
    shown.visible = dialog->isVisible();
    shown.directory = dialog->directory().absolutePath();
    shown.windowTicksBefore = ticks;
    dialog->reject();
  });
  watch.start(10);
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "the chooser never showed";
  // The window goes on once the chooser has gone.
  const int after = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > after + 2; }, 5000));
  userSettings().remove(kFolderKey);
  return shown;
}

// Choices made one after another are written each on a thread of its own:
// the one made last is the one the settings file keeps.
TEST(FolderChooserTest, TheLastOfQuickChoicesIsTheOneKept) {
  const QString key = QStringLiteral("test/lastOfQuickChoices");
  QObject context;
  constexpr int kChoices = 200;
  for (int i = 1; i <= kChoices; ++i) keepSetting(&context, key, i);
  EXPECT_TRUE(QTest::qWaitFor([&] { return userSettings().value(key).toInt() == kChoices; }, 10000));
  // Time for any write given earlier to come in after it.
  QTest::qWait(500);
  EXPECT_EQ(userSettings().value(key).toInt(), kChoices);
  userSettings().remove(key);
}

TEST(FolderChooserTest, OpensAtTheRememberedFolder) {
  test::TempDir tmp;
  test::makeDir(tmp / "last");
  const QString last = QString::fromStdString(tmp / "last");
  const Shown shown = chooseFrom(last);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.directory.toStdString(), last.toStdString());
}

TEST(FolderChooserTest, RememberedFolderThatNeverAnswersLeavesTheWindowGoingAndOpensAtHome) {
  StuckMount mount("lookup");
  ASSERT_TRUE(mount.mounted()) << "orvane_stuck_fs did not mount";
  // Should the window's thread wait on the mount after all, the server goes
  // after a while: the test then fails instead of hanging.
  std::mutex m;
  std::condition_variable finished;
  bool over = false;
  std::atomic<bool> killed = false;
  std::thread watchdog([&, daemon = mount.daemon()] {
    std::unique_lock lock(m);
    if (!finished.wait_for(lock, std::chrono::seconds(15), [&] { return over; })) {
      killed = true;
      ::kill(daemon, SIGKILL);
    }
  });
  const Shown shown = chooseFrom(QString::fromStdString(mount.root() + "/d3/stuck"));
  {
    const std::lock_guard lock(m);
    over = true;
  }
  finished.notify_all();
  watchdog.join();
  EXPECT_FALSE(killed) << "the window waited on the mount";
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.directory.toStdString(), QDir::homePath().toStdString());
  // The window's timer went on while the folder was being asked after.
  EXPECT_GE(shown.windowTicksBefore, QtFolderChooser::kAnswerDeadlineMs / 20 / 2);
}

// Should the window's thread wait on the mount after all, the server goes
// after a while: the test then fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(pid_t daemon)
      : thread_([this, daemon] {
          std::unique_lock lock(m_);
          if (!finished_.wait_for(lock, std::chrono::seconds(15), [&] { return over_; })) {
            killed_ = true;
            ::kill(daemon, SIGKILL);
          }
        }) {}
  // Whether the server had to go.
  bool end() {
    {
      const std::lock_guard lock(m_);
      over_ = true;
    }
    finished_.notify_all();
    thread_.join();
    return killed_;
  }

 private:
  std::mutex m_;
  std::condition_variable finished_;
  bool over_ = false;
  std::atomic<bool> killed_ = false;
  std::thread thread_;
};

TEST(FolderChooserTest, ChoiceKeptInASettingsFileThatNeverAnswersLeavesTheWindowGoing) {
  StuckMount mount("lookup");
  ASSERT_TRUE(mount.mounted()) << "orvane_stuck_fs did not mount";
  test::TempDir tmp;
  test::makeDir(tmp / "chosen");
  const QString chosen = QString::fromStdString(tmp / "chosen");
  // The tests' own settings folder: two above the file (folder/Orvane/Orvane.conf).
  const QString settingsFolder = QFileInfo(QFileInfo(userSettings().fileName()).absolutePath()).absolutePath();
  MainWindow w(desktopSeams());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // From here the program's settings file lies in the folder that never
  // answers (stuck/Orvane.conf, stuck a link to it). Qt's own
  // file dialog reads and writes its settings (QtProject.conf, beside it) on the
  // window's thread as it is made and goes: that one answers, and the mount
  // holds up none of its calls (a server stuck in one call answers no other).
  test::TempDir config;
  ASSERT_EQ(::symlink((mount.root() + "/d3/stuck").c_str(), (config / "stuck").c_str()), 0);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.path()));
  const QString organization = QCoreApplication::organizationName();
  QCoreApplication::setOrganizationName(QStringLiteral("stuck"));
  Watchdog watchdog(mount.daemon());
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &w, [&ticks] { ++ticks; });
  ticker.start(20);
  bool accepted = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &w, [&] {
    auto* dialog = qobject_cast<FolderChooserDialog*>(QApplication::activeModalWidget());
    if (!dialog || accepted) return;
    accepted = true;
    dialog->setDirectory(chosen);
    static_cast<QDialog*>(dialog)->accept();
  });
  watch.start(10);
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return accepted; }, 10000)) << "the chooser never showed";
  const int after = ticks;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > after + 10; }, 5000));
  EXPECT_FALSE(watchdog.end()) << "the window waited on the settings file";
  // The write left behind holds Qt's lock of every settings file while it
  // waits: the server goes first, so that the settings below can be had.
  mount.killDaemon();
  QCoreApplication::setOrganizationName(organization);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
  // The link goes first: the folder's removal would look through it.
  ::unlink((config / "stuck").c_str());
}

}  // namespace
}  // namespace orvane
