// The window driven by keys alone, sent as the window system sends them: to
// the window, which hands them to the widget holding the focus, its
// shortcuts first. The list takes the keys after every job without a click;
// Escape and the stop button stop a measurement, one stuck in a file system
// that no longer answers too; Ctrl+Q closes the window as its close button
// does; the header shows the sort the single direction switch made.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "folder_list/row_actions.h"
#include "folder_list/row_texts.h"
#include "main_window_fixture.h"
#include "platform/folder_chooser.h"
#include "stuck_mount.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::dropOn;
using test::Gate;
using test::MainWindowTest;
using test::urlOf;

class GivenChooser : public FolderChooser {
 public:
  std::vector<std::string> folders;
  std::vector<std::string> chooseFolders() override { return folders; }
};

// Escape's other way: the status bar's button, there only while folders
// are measured.
QToolButton* stopButton(const MainWindow& w) {
  for (QToolButton* b : w.findChildren<QToolButton*>()) {
    if (b->accessibleName() == QStringLiteral("計測を中止")) return b;
  }
  return nullptr;
}

bool stopButtonShown(const MainWindow& w) {
  const QToolButton* b = stopButton(w);
  return b && b->isVisible();
}

std::vector<std::string> names(MainWindow& w) {
  std::vector<std::string> out;
  for (const FolderRow& row : w.rows().rows()) out.push_back(row.name);
  return out;
}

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
    EXPECT_FALSE(stopButtonShown(*w));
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

// Escape, or the stop button, stops the walk in hand and every folder not yet
// measured, of each drop in hand: the rows finished stay, the one being
// measured goes, the status says how many were left out, and the window
// takes the next drop at once.
TEST_F(KeyboardTest, EscapeOrTheStopButtonStopsTheMeasurement) {
  struct Case {
    const char* name;
    bool secondDrop;  // a drop of two more folders waits meanwhile
    bool button;
    const char* status;
  };
  const Case cases[] = {
      {"Escape", false, false, "中止しました。3 個のフォルダを計測しませんでした。"},
      {"the button, a second drop waiting", true, true, "中止しました。5 個のフォルダを計測しませんでした。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    gate.holdAt({"b"});
    beforeSize_ = [&](const Folder& f, SizeQueryControl* control) { gate.hold(f.name, control); };
    auto w = window();
    EXPECT_FALSE(stopButtonShown(*w)) << "no button while nothing is measured";
    dropOn(*w, {folder("a"), folder("b"), folder("c"), folder("d")});
    ASSERT_TRUE(gate.waitHeld("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->rows().count() == 2; }, 2000));
    if (c.secondDrop) {
      folder("e");
      folder("f");
      w->dropFolders({(tmp_.fsPath() / "e").string(), (tmp_.fsPath() / "f").string()});
    }
    ASSERT_TRUE(stopButtonShown(*w));
    EXPECT_FALSE(stopButton(*w)->text().isEmpty());
    EXPECT_FALSE(w->list()->isEnabled());

    if (c.button) {
      QTest::mouseClick(stopButton(*w), Qt::LeftButton);
    } else {
      press(*w, Qt::Key_Escape);
    }
    EXPECT_TRUE(w->idle()) << "stopped at once";
    EXPECT_EQ(names(*w), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(w->rows().at(0).finished());
    EXPECT_EQ(w->statusText(), QString::fromUtf8(c.status));
    EXPECT_TRUE(w->list()->isEnabled());
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(w->progressShown());
    EXPECT_FALSE(stopButtonShown(*w));
    EXPECT_EQ(QApplication::focusWidget(), w->list());
    // Nothing of the walk stopped reaches the window later.
    QTest::qWait(50);
    EXPECT_EQ(names(*w), (std::vector<std::string>{"a"}));

    // The next drop is measured; Escape with nothing measured leaves all be.
    dropOn(*w, {folder("g")});
    ASSERT_TRUE(test::waitForJobs(*w));
    EXPECT_EQ(names(*w), (std::vector<std::string>{"a", "g"}));
    press(*w, Qt::Key_Escape);
    EXPECT_EQ(w->statusText(), QStringLiteral("1 / 1"));
    EXPECT_EQ(w->rows().count(), 2u);
  }
}

// The threads of this process waiting on a FUSE server.
int threadsInFuse() {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    std::getline(wchan, where);
    if (where.find("fuse") != std::string::npos || where.find("request_wait") != std::string::npos) ++n;
  }
  return n;
}

// A walk stuck in a call the file system never answers is stopped as a
// close stops it: left behind, never waited for. The window is usable at
// once.
TEST_F(KeyboardTest, EscapeLeavesAWalkStuckInTheFileSystemBehind) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: no FUSE mount can be made here";
  StuckMount mount("lookup");
  ASSERT_TRUE(mount.mounted()) << "orvane_stuck_fs did not mount";
  auto w = window();
  const std::string mnt = mount.root();
  // d3 holds the folder whose lookup never answers.
  dropOn(*w, {urlOf(mnt + "/d0"), urlOf(mnt + "/d3"), urlOf(mnt + "/d5")});
  ASSERT_TRUE(QTest::qWaitFor([] { return threadsInFuse() > 0; }, 10000)) << "no thread waits on the mount";
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->rows().count() == 2; }, 5000));
  ASSERT_FALSE(w->idle());

  QElapsedTimer clock;
  clock.start();
  press(*w, Qt::Key_Escape);
  const bool usable = QTest::qWaitFor([&] { return w->idle() && w->list()->isEnabled(); }, 1000);
  const qint64 took = clock.elapsed();
  ASSERT_TRUE(usable) << "the window is still busy a second after Escape";
  std::printf("usable %lld ms after Escape\n", static_cast<long long>(took));
  EXPECT_EQ(names(*w), (std::vector<std::string>{"d0"}));
  EXPECT_EQ(w->statusText(), QStringLiteral("中止しました。2 個のフォルダを計測しませんでした。"));

  // A new drop is measured meanwhile, the stuck thread still where it was.
  dropOn(*w, {folder("here")});
  ASSERT_TRUE(test::waitForJobs(*w, 2000));
  EXPECT_EQ(names(*w), (std::vector<std::string>{"d0", "here"}));
  EXPECT_TRUE(w->rows().at(1).finished());
  EXPECT_GT(threadsInFuse(), 0) << "the stuck thread was left behind, not waited for";
  press(*w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(*w), 2);
  // The server goes: the call fails, and the thread left behind ends.
  mount.killDaemon();
  EXPECT_TRUE(QTest::qWaitFor([] { return threadsInFuse() == 0; }, 5000));
  EXPECT_EQ(names(*w), (std::vector<std::string>{"d0", "here"}));
}

// A row measured again was the user's before F5: stopping its measurement
// leaves it as it was (values, texts, place), records nothing, and keeps
// the list usable.
TEST_F(KeyboardTest, EscapeLeavesARowMeasuredAgainAsItWas) {
  auto w = window();
  dropAndWait(*w, {folder("a"), folder("b"), folder("c")});
  std::ofstream(tmp_.fsPath() / "b" / "grown") << "more bytes than before";
  const auto texts = [&](std::size_t row) {
    std::vector<std::string> out;
    for (int field = 0; field < kFieldCount; ++field) out.push_back(fieldText(w->rows().at(row), field));
    return out;
  };
  const FolderRow before = w->rows().at(1);
  const std::vector<std::string> beforeTexts = texts(1);
  ASSERT_TRUE(before.measured());
  int finished = 0;
  w->rows().setFinishListener([&](const FolderRow&) { ++finished; });

  holdWalksOf({"b"});
  w->list()->setFocus();
  w->list()->setCurrentIndex(w->list()->model()->index(1, 0));
  press(*w, Qt::Key_F5);
  ASSERT_TRUE(gate_.waitHeld("b"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->rows().at(1).finished(); }, 2000)) << "shown as being measured meanwhile";
  press(*w, Qt::Key_Escape);
  EXPECT_TRUE(w->idle()) << "stopped at once";
  gate_.open();
  QTest::qWait(50);

  EXPECT_EQ(names(*w), (std::vector<std::string>{"a", "b", "c"}));
  const FolderRow& after = w->rows().at(1);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.state, before.state);
  EXPECT_EQ(after.size.bytes, before.size.bytes);
  EXPECT_EQ(after.path, before.path);
  EXPECT_EQ(after.previous, before.previous);
  EXPECT_EQ(texts(1), beforeTexts);
  EXPECT_EQ(finished, 0) << "a measurement given up is no new one";
  EXPECT_TRUE(w->list()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), w->list());

  // Measured again to the end, it has its new size.
  press(*w, Qt::Key_F5);
  ASSERT_TRUE(test::waitForJobs(*w));
  EXPECT_EQ(finished, 1);
  EXPECT_GT(w->rows().at(1).size.bytes, before.size.bytes);
  w->rows().setFinishListener(nullptr);
}

// Ctrl+Q, the ファイル menu's last item, closes the window as its close
// button does: the walk in hand is cancelled, its row goes.
TEST_F(KeyboardTest, CtrlQClosesTheWindowAsClosingDoes) {
  auto w = window();
  const QList<QAction*> items = w->fileMenu->actions();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.back()->text(), QStringLiteral("終了(&X)"));
  EXPECT_EQ(items.back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  ASSERT_GE(items.size(), 2);
  EXPECT_TRUE(items[items.size() - 2]->isSeparator());

  holdWalksOf({"b"});
  int ended = 0;
  QObject::connect(w.get(), &MainWindow::jobsEnded, [&] { ++ended; });
  dropOn(*w, {folder("a"), folder("b"), folder("c")});
  ASSERT_TRUE(gate_.waitHeld("b"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->rows().count() == 2; }, 2000));
  press(*w, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(w->idle());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(names(*w), (std::vector<std::string>{"a"}));
}

// The header shows the column last sorted on and the direction, as the
// titles and the sort menu set them: each sort reverses the one direction
// the list keeps. The header never sorts by itself, nor shows a sort
// before it has run.
TEST_F(KeyboardTest, TheHeaderShowsTheSortColumnAndDirection) {
  auto w = window();
  QHeaderView* header = w->list()->header();
  const auto click = [&](int logical) {
    const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
  };
  const auto shown = [&]() -> std::pair<int, Qt::SortOrder> {
    if (!header->isSortIndicatorShown()) return {-1, Qt::AscendingOrder};
    return {header->sortIndicatorSection(), header->sortIndicatorOrder()};
  };
  EXPECT_EQ(shown().first, -1) << "no sort yet";
  QList<QUrl> urls;
  for (auto [name, bytes] : {std::pair{"a", 300}, {"b", 100}, {"c", 200}}) {
    urls << folder(name);
    std::ofstream(tmp_.fsPath() / name / "f") << std::string(static_cast<std::size_t>(bytes), 'x');
  }
  dropAndWait(*w, urls);

  click(0);  // Folder name: the direction switches to descending
  EXPECT_EQ(names(*w), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(shown(), std::pair(0, Qt::DescendingOrder));
  click(2);  // Size MB: the one switch goes back to ascending
  EXPECT_EQ(names(*w), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(shown(), std::pair(2, Qt::AscendingOrder));
  click(2);
  EXPECT_EQ(names(*w), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(shown(), std::pair(2, Qt::DescendingOrder));
  // The sort menu, as a click on the title.
  w->rowActions()->sortMenu->actions()[0]->trigger();
  EXPECT_EQ(names(*w), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(shown(), std::pair(0, Qt::AscendingOrder));
  EXPECT_FALSE(w->list()->isSortingEnabled());

  // A click while a folder is measured sorts once that folder is done; the
  // header shows the sort when it has run, not before.
  holdWalksOf({"d1", "d2"});
  dropOn(*w, {folder("d1"), folder("d2")});
  ASSERT_TRUE(gate_.waitHeld("d1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->rows().count() == 4; }, 2000));
  // Its end enables the list for the rest of the first drop.
  folder("e");
  w->dropFolders({(tmp_.fsPath() / "e").string()});
  gate_.release("d1");
  ASSERT_TRUE(gate_.waitHeld("d2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->list()->isEnabled() && w->rows().count() == 6; }, 2000));
  click(0);
  EXPECT_EQ(shown(), std::pair(0, Qt::AscendingOrder)) << "not sorted yet";
  EXPECT_EQ(names(*w), (std::vector<std::string>{"a", "b", "c", "d1", "e", "d2"}));
  gate_.open();
  ASSERT_TRUE(test::waitForJobs(*w));
  EXPECT_EQ(names(*w), (std::vector<std::string>{"e", "d2", "d1", "c", "b", "a"}));
  EXPECT_EQ(shown(), std::pair(0, Qt::DescendingOrder));
}

}  // namespace
}  // namespace orvane
