// The main window offscreen: its fixed texts and layout, and folders dropped
// on the list through synthetic drag-and-drop events, measured for real.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "folder_list/finished_row.h"
#include "main_window_fixture.h"
#include "shown_texts.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using test::dropOn;
using test::MainWindowTest;
using test::shownTexts;
using test::urlOf;

void writeFile(const fs::path& p, std::size_t bytes) {
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

TEST_F(MainWindowTest, WindowCarriesItsCaptionColumnsAndMenus) {
  MainWindow w(seams_);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvane - Directory Size View"));
  EXPECT_FALSE(w.windowIcon().isNull());

  QStringList titles;
  QList<int> widths;
  for (int c = 0; c < w.list()->model()->columnCount(); ++c) {
    titles << w.list()->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    widths << w.list()->header()->sectionSize(c);
  }
  EXPECT_EQ(titles, (QStringList{"Folder name", "Size GB", "Size MB", "Size KB", "Size B", "FullPath",
                                 "Previous MB", "Change MB"}));
  // The name as designed, the path as designed or as wide as its title with
  // the sort arrow; the size columns as designed, or wider where their
  // widest text needs it (window_layout_test sees it drawn whole).
  const QList<int> designed{133, 67, 93, 113, 133, 67, 93, 147};
  EXPECT_EQ(widths[kFieldName], designed[kFieldName]);
  EXPECT_EQ(widths[kFieldFullPath],
            std::max(designed[kFieldFullPath], w.list()->header()->sectionSizeHint(kFieldFullPath)));
  for (int c = 0; c < w.list()->model()->columnCount(); ++c) EXPECT_GE(widths[c], designed[c]) << c;

  QStringList bar;
  for (QAction* a : w.menuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"ファイル(&F)", "操作(&O)", "履歴(&H)", "バージョン情報(&V)..."}));
  const QList<QAction*> fileItems = w.fileMenu->actions();
  ASSERT_EQ(fileItems.size(), 4);
  EXPECT_EQ(fileItems.mid(0, 2), (QList<QAction*>{w.addFoldersAction, w.exportAction}));
  EXPECT_TRUE(fileItems[2]->isSeparator());
  EXPECT_EQ(fileItems[3], w.quitAction);
  EXPECT_EQ(w.quitAction->text(), QStringLiteral("終了(&X)"));
  EXPECT_EQ(w.quitAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(w.addFoldersAction->text(), QStringLiteral("フォルダを追加(&A)..."));
  EXPECT_EQ(w.addFoldersAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(w.exportAction->text(), QStringLiteral("CSVで書き出し(&C)..."));
  EXPECT_EQ(w.operationsMenu->actions(), (QList<QAction*>{w.moveZeroByteAction, w.undoAction, w.clearAction}));
  EXPECT_EQ(w.undoAction->text(), QStringLiteral("移動を元に戻す(&U)"));
  EXPECT_EQ(w.undoAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
  EXPECT_FALSE(w.undoAction->isEnabled());  // nothing moved yet
  EXPECT_EQ(w.moveZeroByteAction->text(), QStringLiteral("サイズが0バイトのフォルダを別の場所に移動する(&M)..."));
  EXPECT_EQ(w.clearAction->text(), QStringLiteral("すべてクリア(&C)"));
  EXPECT_TRUE(w.statusText().isEmpty());
}

TEST_F(MainWindowTest, ListKeepsItsMarginsAndTheWindowItsMinimum) {
  MainWindow w(seams_);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (QSize asked : {QSize(545, 400), QSize(300, 200), QSize(900, 700)}) {
    SCOPED_TRACE(asked.width());
    w.resize(asked);
    QCoreApplication::processEvents();
    EXPECT_GE(w.frameGeometry().width(), 480);
    EXPECT_GE(w.frameGeometry().height(), 320);
    // 100 twips (7 px) left, top, right, and above the status bar.
    const QRect list = w.list()->geometry();
    const QWidget* client = w.centralWidget();
    EXPECT_EQ(list.left(), 7);
    EXPECT_EQ(list.top(), 7);
    EXPECT_NEAR(client->width() - list.right() - 1, 7, 1);
    EXPECT_NEAR(client->height() - list.bottom() - 1, 7, 1);
    EXPECT_EQ(client->geometry().bottom() + 1, w.statusBar()->geometry().top());
  }
}

TEST_F(MainWindowTest, DroppedFoldersBecomeRowsAndOthersAreSkipped) {
  MainWindow w(seams_);
  const fs::path a = tmp_.fsPath() / "photos";
  const fs::path empty = tmp_.fsPath() / "empty";
  fs::create_directories(a / "sub");
  fs::create_directories(empty);
  writeFile(a / "one", 1000);
  writeFile(a / "sub" / "two", 280);
  writeFile(tmp_.fsPath() / "file.txt", 10);

  dropAndWait(w, {urlOf(a.string()), urlOf((tmp_.fsPath() / "file.txt").string()), urlOf(empty.string())});

  // The file is passed over, and the end of the drop says so.
  EXPECT_EQ(w.statusText(), QStringLiteral("1 個のパスを飛ばしました (フォルダではありません 1)"));
  ASSERT_EQ(w.rows().count(), 2u);
  EXPECT_THAT(shownTexts(w.rows().at(0)), ElementsAre("photos", "00.0", "000000.0", "00000001.2", "00000001280", a.string()));
  EXPECT_EQ(rowKind(w.rows().at(0)), RowKind::Ordinary);
  EXPECT_THAT(shownTexts(w.rows().at(1)), ElementsAre("empty", "00.0", "000000.0", "00000000.0", "0000000000", empty.string()));
  EXPECT_EQ(rowKind(w.rows().at(1)), RowKind::Empty);

  // Listed paths are passed over, also when dropped again together.
  dropAndWait(w, {urlOf(empty.string()), urlOf(a.string())});
  EXPECT_EQ(w.rows().count(), 2u);
  EXPECT_EQ(w.statusText(), QStringLiteral("2 / 2"));
}

TEST_F(MainWindowTest, NameThatIsNotUtf8KeepsItsBytes) {
  MainWindow w(seams_);
  const std::string odd = (tmp_.fsPath() / "caf\xe9-\xff").string();
  fs::create_directories(odd);
  dropAndWait(w, {urlOf(odd)});
  ASSERT_EQ(w.rows().count(), 1u);
  EXPECT_EQ(w.rows().at(0).name, "caf\xe9-\xff");
  EXPECT_EQ(w.rows().at(0).path, odd);
  const QString shown = w.list()->model()->index(0, 0).data().toString();
  EXPECT_EQ(shown, QStringLiteral("caf\uFFFD-\uFFFD"));
}

TEST_F(MainWindowTest, DragWithoutLocalFilesIsRefused) {
  MainWindow w(seams_);
  EXPECT_EQ(dropOn(w, {QUrl("https://example.org/folder")}), Qt::IgnoreAction);
  EXPECT_EQ(dropOn(w, {}), Qt::IgnoreAction);
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(w.rows().empty());
  EXPECT_TRUE(w.statusText().isEmpty());
}

TEST_F(MainWindowTest, ListIsBusyAndTheRowShowsWhileAFolderIsMeasured) {
  holdWalksOf({"a"});
  MainWindow w(seams_);
  w.show();
  ASSERT_EQ(dropOn(w, {folder("a")}), Qt::CopyAction);
  ASSERT_TRUE(gate_.waitHeld("a"));
  // The row comes in just before the walk begins.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.rows().count() == 1; }, 2000));
  // The walk waits on the job's thread; the window's own thread is free.
  EXPECT_FALSE(w.list()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 1"));
  ASSERT_EQ(w.rows().count(), 1u);
  EXPECT_EQ(w.rows().at(0).name, "a");
  EXPECT_FALSE(w.rows().at(0).finished()) << "not measured yet";
  // Half a second on, the counts show as they grow, and the folder being
  // measured shows as its row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.progressShown(); }, 2000));
  const QString counts = w.progressText();
  EXPECT_TRUE(counts.endsWith(QStringLiteral("バイト"))) << counts.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.progressText() != counts; }, 2000));
  EXPECT_EQ(w.list()->model()->rowCount(), 1);

  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(w.list()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(w.progressShown());
  EXPECT_TRUE(w.rows().at(0).finished());
}

}  // namespace
}  // namespace orvane
