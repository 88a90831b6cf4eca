// The main window's commands as jobs, offscreen: commands chosen while a
// folder is measured, a second drop, clearing, a close in the middle of a
// walk or of a relocation, and what a relocation and its undo report.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "folder_list/relocation_undo.h"
#include "folder_list/size_text.h"
#include "main_window_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using test::dropOn;
using test::Gate;
using test::MainWindowTest;

// Menu commands chosen while a folder is measured run once it is done,
// before the next one, on the rows present then.
TEST_F(MainWindowTest, CommandsBetweenTwoFoldersWorkOnTheRowsPresentThen) {
  struct Case {
    const char* name;
    QAction* MainWindow::*command;
    std::vector<std::string> rowsLeft;
    std::string exported;  // the names the export wrote, one a line
  };
  const Case cases[] = {
      {"clear all leaves only the rows added after it", &MainWindow::clearAction, {"c", "d"}, ""},
      {"an export writes the rows so far", &MainWindow::exportAction, {"a", "b", "c", "d"}, "a\nb\n"},
  };
  holdWalksOf({"b"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alert_.beeps = 0;
    const fs::path csv = tmp_.fsPath() / "list.csv";
    fs::remove(csv);
    saveDialog_.answer = csv.string();
    Gate gate;
    gate.holdAt({"b"});
    beforeSize_ = [&](const Folder& f, SizeQueryControl* control) { gate.hold(f.name, control); };
    MainWindow w(seams_);
    // The model announces rows appended during a drop in batches; the
    // tester checks that every change still reaches the view whole and in
    // order.
    QAbstractItemModelTester tester(w.list()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(dropOn(w, {folder("a"), folder("b"), folder("c"), folder("d")}), Qt::CopyAction);
    // Chosen while the second folder is measured, its row showing.
    ASSERT_TRUE(gate.waitHeld("b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.rows().count() == 2; }, 2000));
    (w.*c.command)->trigger();
    EXPECT_EQ(w.rows().count(), 2u) << "nothing runs while the folder is measured";
    gate.open();
    ASSERT_TRUE(test::waitForJobs(w));

    std::vector<std::string> names;
    for (const FolderRow& row : w.rows().rows()) names.push_back(row.name);
    EXPECT_EQ(names, c.rowsLeft);
    EXPECT_EQ(w.statusText(), QStringLiteral("4 / 4"));
    EXPECT_EQ(w.list()->model()->index(static_cast<int>(names.size()) - 1, 0).data().toString(),
              QString::fromStdString(names.back()));
    std::string exported;
    if (std::ifstream in{csv}) {
      for (std::string line; std::getline(in, line);) exported += line.substr(0, line.find(',')) + "\n";
    }
    EXPECT_EQ(exported, c.exported);
    EXPECT_EQ(alert_.beeps, c.exported.empty() ? 1 : 0);
  }
}

TEST_F(MainWindowTest, ClearAllEmptiesTheListAndSoundsTheAlertEvenWhenEmpty) {
  MainWindow w(seams_);
  w.clearAction->trigger();
  EXPECT_EQ(alert_.beeps, 1);
  dropAndWait(w, {folder("a")});
  w.clearAction->trigger();
  EXPECT_TRUE(w.rows().empty());
  EXPECT_EQ(w.list()->model()->rowCount(), 0);
  EXPECT_EQ(alert_.beeps, 2);
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 1"));
}

// A drop made while another's folder is measured is handled, once that
// folder is done, to its end before the first drop goes on. Its end
// enables the list, and as the busy toggle's last call wins, the list stays
// enabled for the rest of the first drop.
TEST_F(MainWindowTest, ASecondDropRunsToItsEndBeforeTheFirstGoesOn) {
  holdWalksOf({"a1", "a2"});
  MainWindow w(seams_);
  w.show();
  ASSERT_EQ(dropOn(w, {folder("a1"), folder("a2")}), Qt::CopyAction);
  ASSERT_TRUE(gate_.waitHeld("a1"));
  // Accepted by the list just before it went busy, handled now.
  const std::string b = (tmp_.fsPath() / "b").string();
  folder("b");
  emit w.list()->filesDropped({QByteArray::fromStdString(b)});
  QTest::qWait(50);
  EXPECT_EQ(w.rows().count(), 1u) << "nothing of the second drop while the first one's folder is measured";
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 2"));

  // a1 is let go: b follows, then a2, whose walk waits.
  gate_.release("a1");
  ASSERT_TRUE(gate_.waitHeld("a2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.rows().count() == 3; }, 2000));
  EXPECT_EQ(w.rows().at(1).name, "b");
  EXPECT_TRUE(w.rows().at(1).finished());
  EXPECT_TRUE(w.list()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(w.statusText(), QStringLiteral("2 / 2"));

  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  std::vector<std::string> order;
  for (const FolderRow& row : w.rows().rows()) order.push_back(row.name);
  EXPECT_THAT(order, ElementsAre("a1", "b", "a2"));
  EXPECT_TRUE(w.rows().at(2).finished());
  EXPECT_TRUE(w.list()->isEnabled());
}

TEST_F(MainWindowTest, ClosingDuringAWalkEndsTheDropAtOnceWithNoHalfRow) {
  for (const bool walkIgnoresCancel : {false, true}) {
    SCOPED_TRACE(walkIgnoresCancel ? "a walk that never returns" : "a walk that stops when cancelled");
    gate_.holdAt({"a"});
    beforeSize_ = [&, walkIgnoresCancel](const Folder& f, SizeQueryControl* control) {
      gate_.hold(f.name, control, walkIgnoresCancel);
    };
    MainWindow w(seams_);
    w.show();
    int ended = 0;
    QObject::connect(&w, &MainWindow::jobsEnded, [&] { ++ended; });
    ASSERT_EQ(dropOn(w, {folder("a"), folder("b")}), Qt::CopyAction);
    ASSERT_TRUE(gate_.waitHeld("a", walkIgnoresCancel ? 2 : 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.progressShown(); }, 2000));
    QElapsedTimer clock;
    clock.start();
    w.close();
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.idle());
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(w.progressShown());
    // The drop ended at once: no half row, and the second folder not started.
    EXPECT_TRUE(w.rows().empty());
    EXPECT_EQ(w.statusText(), QStringLiteral("1 / 2"));
    // Nothing of the walk left behind reaches the window later.
    QTest::qWait(50);
    EXPECT_TRUE(w.rows().empty());
  }
}

// The texts the status bar's labels show on screen now, left to right.
QStringList shownInStatusBar(const MainWindow& w) {
  QList<QLabel*> labels = w.statusBar()->findChildren<QLabel*>();
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
  QStringList shown;
  for (const QLabel* label : labels) {
    if (label->isVisible() && !label->visibleRegion().isEmpty()) shown << label->text();
  }
  return shown;
}

// The relocation moves one folder a step on a thread of its own, showing
// which; a close in the middle lets the folder in hand finish, then ends.
TEST_F(MainWindowTest, RelocationShowsItsProgressAndAClosingFinishesTheFolderInHand) {
  MainWindow w(seams_);
  w.show();
  fs::create_directories(tmp_.fsPath() / "dest");
  picker_.answer = (tmp_.fsPath() / "dest").string();
  for (const char* name : {"z1", "z2", "z3"}) folder(name);
  dropAndWait(w, {folder("z1"), folder("z2"), folder("z3")});
  gate_.holdAt({"z2"});
  beforeMove_ = [&](const Folder& f) { gate_.hold(f.name, nullptr); };

  w.moveZeroByteAction->trigger();
  ASSERT_TRUE(gate_.waitHeld("z2"));
  // From the last row up: z3 has gone, z2 is in hand.
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "dest/z3"));
  EXPECT_EQ(w.rows().count(), 2u);
  EXPECT_TRUE(w.progressShown());
  EXPECT_EQ(w.progressText(), QStringLiteral("2 / 3  ") + QString::fromStdString((tmp_.fsPath() / "z2").string()));
  EXPECT_FALSE(w.list()->isEnabled());

  int ended = 0;
  QObject::connect(&w, &MainWindow::jobsEnded, [&] { ++ended; });
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.idle()) << "the folder in hand is finished first";
  EXPECT_EQ(ended, 0);
  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "dest/z2"));
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "z1")) << "no folder begun after the close";
  EXPECT_TRUE(messages_.shown.empty()) << "a closing run ends without a word";
}

// The undo moves its folders back on a thread of its own, the window's event
// loop running meanwhile, showing which as the relocation does; a close in
// the middle lets the folder in hand finish, then ends without a word.
TEST_F(MainWindowTest, UndoMovesBackOnAThreadOfItsOwnAndAClosingFinishesTheFolderInHand) {
  MainWindow w(seams_);
  w.show();
  const fs::path dest = tmp_.fsPath() / "dest";
  fs::create_directories(dest);
  picker_.answer = dest.string();
  std::atomic<bool> movedOnWindowThread = false;
  beforeMove_ = [&](const Folder& f) {
    // Held on the window's thread, the window could never let it go.
    if (QThread::currentThread() == w.thread()) {
      movedOnWindowThread = true;
      return;
    }
    gate_.hold(f.name, nullptr);
  };
  const auto relocate = [&] {
    dropAndWait(w, {folder("z1"), folder("z2"), folder("z3")});
    w.moveZeroByteAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w));
    ASSERT_TRUE(w.rows().empty());
    ASSERT_TRUE(w.undoAction->isEnabled());
    messages_.shown.clear();
  };

  relocate();
  w.undoAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_FALSE(movedOnWindowThread);
  EXPECT_THAT(messages_.shown, ElementsAre(undoSummary(3, {})));
  EXPECT_EQ(w.rows().count(), 3u);
  for (const char* name : {"z1", "z2", "z3"}) EXPECT_TRUE(fs::exists(tmp_.fsPath() / name)) << name;
  EXPECT_FALSE(w.undoAction->isEnabled()) << "the record is used up";
  EXPECT_TRUE(shownInStatusBar(w).filter(QStringLiteral(" / ")).isEmpty()) << "the progress goes with the undo";

  w.clearAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  relocate();
  gate_.holdAt({"z2"});
  // Back in the order they went: z3 first, then z2 is in hand.
  w.undoAction->trigger();
  ASSERT_TRUE(gate_.waitHeld("z2"));
  EXPECT_FALSE(movedOnWindowThread);
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "z3"));
  EXPECT_EQ(w.rows().count(), 1u);
  EXPECT_FALSE(w.list()->isEnabled());
  // The second of three, named by the place it goes back to.
  const QStringList shown = shownInStatusBar(w);
  EXPECT_TRUE(shown.contains(QStringLiteral("2 / 3  ") + QString::fromStdString((tmp_.fsPath() / "z2").string())))
      << shown.join(QStringLiteral(" | ")).toStdString();

  w.close();
  EXPECT_FALSE(w.idle()) << "the folder in hand is finished first";
  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "z2"));
  EXPECT_TRUE(fs::exists(dest / "z1")) << "no folder begun after the close";
  EXPECT_TRUE(messages_.shown.empty()) << "a closing undo ends without a word";
}

// What the user reads after a relocation and its undo that left folders
// behind: the counts as ever, then each folder with, in words, what
// happened to it.
TEST_F(MainWindowTest, FoldersLeftBehindAreNamedWithWhatHappenedInWords) {
  MainWindow w(seams_);
  const fs::path dest = tmp_.fsPath() / "dest";
  fs::create_directories(dest / "taken");
  picker_.answer = dest.string();
  dropAndWait(w, {folder("taken"), folder("gone"), folder("moves")});
  fs::remove(tmp_.fsPath() / "gone");
  const std::string at = tmp_.fsPath().string();

  w.moveZeroByteAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_THAT(messages_.shown,
              ElementsAre("1 個のフォルダを移動し、リストから削除しました。 \n"
                          "2 個のアイテムは移動に失敗し、×印が付けられました。 \n\n"
                          "移動先のフォルダを開きますので、内容を確認してください。\n\n"
                          "移動に失敗したフォルダ:\n" +
                          at + "/gone: フォルダが元の場所にありません\n" +
                          at + "/taken: 移動先に同じ名前のフォルダかファイルがあります"));

  // Another folder has taken the old place of the one that moved.
  messages_.shown.clear();
  fs::create_directories(tmp_.fsPath() / "moves");
  w.undoAction->trigger();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_THAT(messages_.shown,
              ElementsAre("0 個のフォルダを元の場所に戻し、リストに戻しました。 \n"
                          "1 個のフォルダは元の場所に同じ名前があるなどの理由で戻せず、移動先に残っています。\n\n" +
                          dest.string() + "/moves: 元の場所に同じ名前のフォルダかファイルがあります"));
  EXPECT_TRUE(fs::exists(dest / "moves"));
}

}  // namespace
}  // namespace orvane
