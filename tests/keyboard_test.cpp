// The window driven by keys alone, sent as the window system sends them: to
// the window, which hands them to the widget holding the focus, its
// shortcuts first. The list takes the keys after every job without a click.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main_window_fixture.h"
#include "platform/folder_chooser.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::dropOn;
using test::Gate;
using test::MainWindowTest;

class GivenChooser : public FolderChooser {
 public:
  std::vector<std::string> folders;
  std::vector<std::string> chooseFolders() override { return folders; }
};

class KeyboardTest : public MainWindowTest {
 protected:
  KeyboardTest() { seams_.folderChooser = &chooser_; }

  // A window shown and active, as a user finds it.
  std::unique_ptr<MainWindow> window() {
    auto w = std::make_unique<MainWindow>(seams_);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
    return w;
  }
  // A key as the window system delivers it.
  static void press(MainWindow& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(w.windowHandle(), key, modifiers);
    QCoreApplication::processEvents();
  }
  static int selected(const MainWindow& w) {
    return static_cast<int>(w.list()->selectionModel()->selectedRows().size());
  }

  GivenChooser chooser_;
};

// After each way a job comes, the list has the focus: Down moves in it,
// Ctrl+A selects every row, Delete takes them off; no click first.
TEST_F(KeyboardTest, TheListTakesTheKeysAfterEveryJob) {
  const fs::path dest = tmp_.fsPath() / "dest";
  fs::create_directories(dest);
  picker_.answer = dest.string();
  saveDialog_.answer = (tmp_.fsPath() / "list.csv").string();
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> job;
  };
  const Case cases[] = {
      {"a drop", [this](MainWindow& w) { dropOn(w, {folder("a"), folder("b"), folder("c")}); }},
      {"a second drop while the first measures",
       [this](MainWindow& w) {
         holdWalksOf({"a"});
         dropOn(w, {folder("a"), folder("b")});
         ASSERT_TRUE(gate_.waitHeld("a"));
         // Taken by the list just before it went busy, handled now.
         folder("c");
         w.dropFolders({(tmp_.fsPath() / "c").string()});
         gate_.release("a");
       }},
      {"folders chosen (Ctrl+O)",
       [this](MainWindow& w) {
         for (const char* name : {"a", "b", "c"}) folder(name);
         chooser_.folders = {(tmp_.fsPath() / "a").string(), (tmp_.fsPath() / "b").string(),
                               (tmp_.fsPath() / "c").string()};
         press(w, Qt::Key_O, Qt::ControlModifier);
       }},
      {"measured again (F5)",
       [this](MainWindow& w) {
         dropAndWait(w, {folder("a"), folder("b"), folder("c")});
         w.list()->setFocus();
         w.list()->selectAll();
         press(w, Qt::Key_F5);
       }},
      {"an export",
       [this](MainWindow& w) {
         dropAndWait(w, {folder("a"), folder("b"), folder("c")});
         w.list()->setFocus();
         w.exportAction->trigger();
       }},
      {"a move taken back (Ctrl+Z)",
       [this](MainWindow& w) {
         dropAndWait(w, {folder("a"), folder("b"), folder("c")});
         w.moveZeroByteAction->trigger();
         ASSERT_TRUE(test::waitForJobs(w));
         ASSERT_TRUE(w.rows().empty());
         w.list()->setFocus();
         press(w, Qt::Key_Z, Qt::ControlModifier);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a", "b", "c"}) fs::remove_all(tmp_.fsPath() / name);
    for (const char* name : {"a", "b", "c"}) fs::remove_all(dest / name);
    auto w = window();
    ASSERT_EQ(QApplication::focusWidget(), w->list()) << "at start";
    c.job(*w);
    ASSERT_TRUE(test::waitForJobs(*w));
    ASSERT_EQ(w->rows().count(), 3u);
    ASSERT_TRUE(w->list()->isEnabled());

    EXPECT_EQ(QApplication::focusWidget(), w->list());
    press(*w, Qt::Key_Down);
    EXPECT_EQ(selected(*w), 1) << "Down selects a row";
    press(*w, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(*w), 3) << "Ctrl+A selects them all";
    press(*w, Qt::Key_Delete);
    EXPECT_TRUE(w->rows().empty()) << "Delete takes them off";
  }
}

// A user who has gone to another window meanwhile keeps the focus there; the
// list has it again when the window is.
TEST_F(KeyboardTest, FocusPutElsewhereDuringAJobStaysThere) {
  auto w = window();
  holdWalksOf({"a"});
  dropOn(*w, {folder("a")});
  ASSERT_TRUE(gate_.waitHeld("a"));
  QLineEdit elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  elsewhere.setFocus();
  gate_.open();
  ASSERT_TRUE(test::waitForJobs(*w));
  EXPECT_EQ(QApplication::focusWidget(), &elsewhere);
  EXPECT_EQ(w->focusWidget(), w->list()) << "the list is what the window gives the keys to when it is active again";
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  EXPECT_EQ(QApplication::focusWidget(), w->list());
}

}  // namespace
}  // namespace orvane
