// The main window offscreen: its fixed texts and layout, and folders dropped
// on the list through synthetic drag-and-drop events, measured for real.
#include "folder_list/main_window.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/qt/report_list.h"
#include "shown_texts.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class CountingAlert : public Alert {
 public:
  int beeps = 0;
  void beep() override { ++beeps; }
};

// Wraps the real folder service; lets a test act inside a size query.
class HookedService : public FolderService {
 public:
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize;
  std::unique_ptr<FolderService> real = makePosixFolderService();

  Result<Folder> getFolder(const std::string& path) override { return real->getFolder(path); }
  Result<FolderSize> size(const Folder& folder, SizeQueryControl* control) override {
    if (beforeSize) beforeSize(folder, control);
    if (control && control->cancel) return Error(ErrorCode::Interrupted);
    return real->size(folder, control);
  }
  Result<void> move(const Folder& folder, const std::string& dest) override { return real->move(folder, dest); }
};

void writeFile(const fs::path& p, std::size_t bytes) {
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

QUrl urlOf(const std::string& nativePath) {
  return QUrl::fromEncoded("file://" + QByteArray(nativePath.data(), static_cast<qsizetype>(nativePath.size())).toPercentEncoding("/"));
}

// Sends what a file manager's drag sends: enter, move, drop. Returns whether
// the list took the drop, and the action it chose.
Qt::DropAction dropOn(FrmM& w, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QWidget* viewport = w.lsvM()->viewport();
  const QPoint pos = viewport->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(pos, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &enter);
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDragMoveEvent move(pos, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  if (!move.isAccepted()) return Qt::IgnoreAction;
  QDropEvent drop(QPointF(pos), offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

using test::shownTexts;

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    seams_.alert = &alert_;
    seams_.folderServiceFactory = [this]() -> Result<std::unique_ptr<FolderService>> {
      auto service = std::make_unique<HookedService>();
      service->beforeSize = beforeSize_;
      return std::unique_ptr<FolderService>(std::move(service));
    };
  }

  // Drops and waits until the drop has been handled; the view then shows
  // every row of the store.
  void dropAndWait(FrmM& w, const QList<QUrl>& urls) {
    ASSERT_EQ(dropOn(w, urls), Qt::CopyAction);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.lsvM()->isEnabled());
    ASSERT_EQ(static_cast<std::size_t>(w.lsvM()->model()->rowCount()), w.rows().count());
  }

  test::TempDir tmp_;
  CountingAlert alert_;
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize_;
  FrmMSeams seams_;
};

TEST_F(MainWindowTest, WindowCarriesItsCaptionColumnsAndMenus) {
  FrmM w(seams_);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Orvane - Directory Size View"));
  EXPECT_FALSE(w.windowIcon().isNull());

  QStringList titles;
  QList<int> widths;
  for (int c = 0; c < w.lsvM()->model()->columnCount(); ++c) {
    titles << w.lsvM()->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    widths << w.lsvM()->header()->sectionSize(c);
  }
  EXPECT_EQ(titles, (QStringList{"Folder name", "Size GB", "Size MB", "Size KB", "Size B", "FullPath"}));
  EXPECT_EQ(widths, (QList<int>{133, 67, 93, 113, 133, 67}));

  QStringList bar;
  for (QAction* a : w.menuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"ファイル(&F)", "操作(&O)", "バージョン情報(&V)..."}));
  EXPECT_EQ(w.mnuFile->actions(), (QList<QAction*>{w.mnuFileAdd, w.mnuFileExport}));
  EXPECT_EQ(w.mnuFileAdd->text(), QStringLiteral("フォルダを追加(&A)..."));
  EXPECT_EQ(w.mnuFileAdd->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(w.mnuFileExport->text(), QStringLiteral("CSVで書き出し(&C)..."));
  EXPECT_EQ(w.mnuOpe->actions(), (QList<QAction*>{w.mnuOpeZeroCut, w.mnuOpeCls}));
  EXPECT_EQ(w.mnuOpeZeroCut->text(), QStringLiteral("サイズが0バイトのフォルダを別の場所に移動する(&M)..."));
  EXPECT_EQ(w.mnuOpeCls->text(), QStringLiteral("すべてクリア(&C)"));
  EXPECT_TRUE(w.statusText().isEmpty());
}

TEST_F(MainWindowTest, ListKeepsItsMarginsAndTheWindowItsMinimum) {
  FrmM w(seams_);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (QSize asked : {QSize(545, 400), QSize(300, 200), QSize(900, 700)}) {
    SCOPED_TRACE(asked.width());
    w.resize(asked);
    QCoreApplication::processEvents();
    EXPECT_GE(w.frameGeometry().width(), 480);
    EXPECT_GE(w.frameGeometry().height(), 320);
    // 100 twips (7 px) left, top, right, and above the status bar.
    const QRect list = w.lsvM()->geometry();
    const QWidget* client = w.centralWidget();
    EXPECT_EQ(list.left(), 7);
    EXPECT_EQ(list.top(), 7);
    EXPECT_NEAR(client->width() - list.right() - 1, 7, 1);
    EXPECT_NEAR(client->height() - list.bottom() - 1, 7, 1);
    EXPECT_EQ(client->geometry().bottom() + 1, w.statusBar()->geometry().top());
  }
}

TEST_F(MainWindowTest, DroppedFoldersBecomeRowsAndOthersAreSkipped) {
  FrmM w(seams_);
  const fs::path a = tmp_.fsPath() / "photos";
  const fs::path empty = tmp_.fsPath() / "empty";
  fs::create_directories(a / "sub");
  fs::create_directories(empty);
  writeFile(a / "one", 1000);
  writeFile(a / "sub" / "two", 280);
  writeFile(tmp_.fsPath() / "file.txt", 10);

  dropAndWait(w, {urlOf(a.string()), urlOf((tmp_.fsPath() / "file.txt").string()), urlOf(empty.string())});

  EXPECT_EQ(w.statusText(), QStringLiteral("3 / 3"));
  ASSERT_EQ(w.rows().count(), 2u);
  EXPECT_THAT(shownTexts(w.rows().at(0)), ElementsAre("photos", "00.0", "000000.0", "00000001.2", "00000001280", a.string()));
  EXPECT_EQ(w.rows().at(0).smallIcon, IconKey::Yellow);
  EXPECT_THAT(shownTexts(w.rows().at(1)), ElementsAre("empty", "00.0", "000000.0", "00000000.0", "0000000000", empty.string()));
  EXPECT_EQ(w.rows().at(1).smallIcon, IconKey::Cyan);

  // Listed paths are passed over, also when dropped again together.
  dropAndWait(w, {urlOf(empty.string()), urlOf(a.string())});
  EXPECT_EQ(w.rows().count(), 2u);
  EXPECT_EQ(w.statusText(), QStringLiteral("2 / 2"));
}

TEST_F(MainWindowTest, NameThatIsNotUtf8KeepsItsBytes) {
  FrmM w(seams_);
  const std::string odd = (tmp_.fsPath() / "caf\xe9-\xff").string();
  fs::create_directories(odd);
  dropAndWait(w, {urlOf(odd)});
  ASSERT_EQ(w.rows().count(), 1u);
  EXPECT_EQ(w.rows().at(0).name, "caf\xe9-\xff");
  EXPECT_EQ(w.rows().at(0).path, odd);
  const QString shown = w.lsvM()->model()->index(0, 0).data().toString();
  EXPECT_EQ(shown, QStringLiteral("caf\uFFFD-\uFFFD"));
}

TEST_F(MainWindowTest, DragWithoutLocalFilesIsRefused) {
  FrmM w(seams_);
  EXPECT_EQ(dropOn(w, {QUrl("https://example.org/folder")}), Qt::IgnoreAction);
  EXPECT_EQ(dropOn(w, {}), Qt::IgnoreAction);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.rows().empty());
  EXPECT_TRUE(w.statusText().isEmpty());
}

TEST_F(MainWindowTest, ListIsBusyWhileAFolderIsMeasured) {
  bool sawBusy = false;
  FrmM* window = nullptr;
  beforeSize_ = [&](const Folder&, SizeQueryControl*) {
    sawBusy = !window->lsvM()->isEnabled() && window->cursor().shape() == Qt::WaitCursor;
  };
  FrmM w(seams_);
  window = &w;
  fs::create_directories(tmp_.fsPath() / "a");
  dropAndWait(w, {urlOf((tmp_.fsPath() / "a").string())});
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(w.lsvM()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, ClearAllInADropsYieldKeepsOnlyLaterRows) {
  FrmM* window = nullptr;
  beforeSize_ = [&](const Folder& f, SizeQueryControl*) {
    // Chosen from the menu while the second folder is measured: the clear
    // runs in the next path's yield.
    if (f.name == "b") QMetaObject::invokeMethod(window->mnuOpeCls, &QAction::trigger, Qt::QueuedConnection);
  };
  FrmM w(seams_);
  window = &w;
  // The model announces rows appended during a drop in batches; the tester
  // checks that every change still reaches the view whole and in order.
  QAbstractItemModelTester tester(w.lsvM()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QList<QUrl> urls;
  for (const char* name : {"a", "b", "c", "d"}) {
    fs::create_directories(tmp_.fsPath() / name);
    urls << urlOf((tmp_.fsPath() / name).string());
  }
  dropAndWait(w, urls);
  ASSERT_EQ(w.rows().count(), 2u);
  EXPECT_EQ(w.rows().at(0).name, "c");
  EXPECT_EQ(w.rows().at(1).name, "d");
  EXPECT_EQ(alert_.beeps, 1);
  EXPECT_EQ(w.statusText(), QStringLiteral("4 / 4"));
  EXPECT_EQ(w.lsvM()->model()->index(1, 0).data().toString(), QStringLiteral("d"));
}

TEST_F(MainWindowTest, ClearAllEmptiesTheListAndSoundsTheAlertEvenWhenEmpty) {
  FrmM w(seams_);
  w.mnuOpeCls->trigger();
  EXPECT_EQ(alert_.beeps, 1);
  fs::create_directories(tmp_.fsPath() / "a");
  dropAndWait(w, {urlOf((tmp_.fsPath() / "a").string())});
  w.mnuOpeCls->trigger();
  EXPECT_TRUE(w.rows().empty());
  EXPECT_EQ(w.lsvM()->model()->rowCount(), 0);
  EXPECT_EQ(alert_.beeps, 2);
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 1"));
}

class KeyCounter : public QWidget {
 public:
  int keys = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST_F(MainWindowTest, LongQueryShowsProgressTakesNoInputAndClosingStopsIt) {
  FrmM* window = nullptr;
  bool progressSeen = false;
  KeyCounter keyTarget;
  beforeSize_ = [&](const Folder&, SizeQueryControl* control) {
    // A walk that would never end on its own: it counts and lets the window
    // breathe until it is cancelled. Input arriving meanwhile is not
    // dispatched; timers and the close request are.
    QCoreApplication::postEvent(&keyTarget, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QTimer::singleShot(800, window, [&] {
      progressSeen = window->progressShown();
      window->close();
    });
    while (!control->cancel) {
      control->files += 10;
      control->bytes += 1000;
      control->pump();
      QThread::msleep(5);
    }
  };
  FrmM w(seams_);
  window = &w;
  w.show();
  fs::create_directories(tmp_.fsPath() / "a");
  fs::create_directories(tmp_.fsPath() / "b");
  ASSERT_EQ(dropOn(w, {urlOf((tmp_.fsPath() / "a").string()), urlOf((tmp_.fsPath() / "b").string())}), Qt::CopyAction);
  QCoreApplication::processEvents();
  EXPECT_TRUE(progressSeen);
  EXPECT_EQ(keyTarget.keys, 0);
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.progressShown());
  // The drop ended at once: no half row, and the second folder not started.
  EXPECT_TRUE(w.rows().empty());
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 2"));
}

TEST_F(MainWindowTest, ClosingAfterADropHandledInsideAWalkStopsThatWalk) {
  FrmM* window = nullptr;
  const fs::path outer = tmp_.fsPath() / "outer";
  const fs::path inner = tmp_.fsPath() / "inner";
  fs::create_directories(outer);
  fs::create_directories(inner);
  bool outerCancelled = false;
  beforeSize_ = [&](const Folder& f, SizeQueryControl* control) {
    if (f.name == "inner") {
      // Measured for real inside the outer walk; the window is closed once
      // this drop has ended and the outer walk goes on.
      QTimer::singleShot(100, window, [&] { window->close(); });
      return;
    }
    // A second drop, accepted just before this walk began, is handled in
    // the walk's pump, which otherwise runs until it is cancelled (or ten
    // seconds have passed, so that the fault ends the test too).
    emit window->lsvM()->filesDropped({QByteArray::fromStdString(inner.string())});
    QElapsedTimer clock;
    clock.start();
    while (!control->cancel && clock.elapsed() < 10000) {
      control->pump();
      QThread::msleep(5);
    }
    outerCancelled = control->cancel;
  };
  FrmM w(seams_);
  window = &w;
  w.show();
  ASSERT_EQ(dropOn(w, {urlOf(outer.string())}), Qt::CopyAction);
  QCoreApplication::processEvents();
  EXPECT_TRUE(outerCancelled);
  EXPECT_FALSE(w.isVisible());
  // The inner drop had ended with its row; the outer one left none.
  ASSERT_EQ(w.rows().count(), 1u);
  EXPECT_EQ(w.rows().at(0).name, "inner");
}

}  // namespace
}  // namespace orvane
