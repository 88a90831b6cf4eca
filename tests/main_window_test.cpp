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

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "window_jobs.h"
#include "platform/destination_picker.h"
#include "platform/file_manager.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/save_dialog.h"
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

// Holds walks and moves on the job's thread, by folder name, until the test
// lets them go (or, unless told otherwise, the walk is cancelled). A walk
// held here counts files meanwhile.
class Gate {
 public:
  // On the job's thread.
  void hold(const std::string& name, SizeQueryControl* control, bool ignoringCancel = false) {
    std::unique_lock lock(m_);
    if (!names_.count(name)) return;
    ++held_[name];
    while (!open_ && names_.count(name) && !(control && control->cancel && !ignoringCancel)) {
      if (control) {
        control->files += 10;
        control->bytes += 1000;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  void holdAt(std::initializer_list<std::string> names) {
    const std::lock_guard lock(m_);
    names_.insert(names.begin(), names.end());
  }
  // On the test's thread: the event loop runs until `name` has been held
  // `times` times in all.
  bool waitHeld(const std::string& name, int times = 1) {
    return QTest::qWaitFor(
        [&] {
          const std::lock_guard lock(m_);
          return held_[name] >= times;
        },
        10000);
  }
  void open() {
    const std::lock_guard lock(m_);
    open_ = true;
    wake_.notify_all();
  }
  // Lets the walks of one name go, now and later.
  void release(const std::string& name) {
    const std::lock_guard lock(m_);
    names_.erase(name);
    wake_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable wake_;
  std::set<std::string> names_;
  std::map<std::string, int> held_;
  bool open_ = false;
};

// Wraps the real folder service; lets a test act inside a size query or a
// move, on the job's thread.
class HookedService : public FolderService {
 public:
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize;
  std::function<void(const Folder&)> beforeMove;
  std::unique_ptr<FolderService> real = makePosixFolderService();

  Result<Folder> getFolder(const std::string& path) override { return real->getFolder(path); }
  Result<FolderSize> size(const Folder& folder, SizeQueryControl* control) override {
    if (beforeSize) beforeSize(folder, control);
    if (control && control->cancel) return Error(ErrorCode::Interrupted);
    return real->size(folder, control);
  }
  Result<void> move(const Folder& folder, const std::string& dest, const std::atomic<bool>* stop) override {
    if (beforeMove) beforeMove(folder);
    return real->move(folder, dest, stop);
  }
};

class AnsweringSaveDialog : public SaveDialog {
 public:
  std::string answer;
  Result<void> ShowSave() override {
    FileName = answer;
    return {};
  }
};

class AnsweringPicker : public DestinationPicker {
 public:
  std::string answer;
  void subShow(std::string& sSelectedDir) override { sSelectedDir = answer; }
};

struct NoFileManager : FileManager {
  Result<void> open(const std::string&) override { return {}; }
};

struct RecordedMessages : MessageBoxes {
  std::vector<std::string> shown;
  void show(const std::string& text, MessageStyle) override { shown.push_back(text); }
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
    seams_.saveDialog = &saveDialog_;
    seams_.picker = &picker_;
    seams_.fileManager = &files_;
    seams_.messages = &messages_;
    seams_.folderServiceFactory = [this]() -> Result<std::unique_ptr<FolderService>> {
      auto service = std::make_unique<HookedService>();
      service->beforeSize = beforeSize_;
      service->beforeMove = beforeMove_;
      return std::unique_ptr<FolderService>(std::move(service));
    };
  }
  ~MainWindowTest() override {
    // Lets go of every thread a test left held, and gives it a moment to
    // end before the folders go.
    gate_.open();
    QTest::qWait(20);
  }

  // Drops and waits until the drop has been handled; the view then shows
  // every row of the store.
  void dropAndWait(FrmM& w, const QList<QUrl>& urls) {
    ASSERT_EQ(dropOn(w, urls), Qt::CopyAction);
    ASSERT_TRUE(test::waitForJobs(w));
    ASSERT_TRUE(w.lsvM()->isEnabled());
    ASSERT_EQ(static_cast<std::size_t>(w.lsvM()->model()->rowCount()), w.rows().count());
  }
  QUrl folder(const std::string& name) {
    fs::create_directories(tmp_.fsPath() / name);
    return urlOf((tmp_.fsPath() / name).string());
  }
  // Walks of these folders wait at the gate.
  void holdWalksOf(std::initializer_list<std::string> names) {
    gate_.holdAt(names);
    beforeSize_ = [this](const Folder& f, SizeQueryControl* control) { gate_.hold(f.name, control); };
  }

  test::TempDir tmp_;
  CountingAlert alert_;
  AnsweringSaveDialog saveDialog_;
  AnsweringPicker picker_;
  NoFileManager files_;
  RecordedMessages messages_;
  Gate gate_;
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize_;
  std::function<void(const Folder&)> beforeMove_;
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
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(w.rows().empty());
  EXPECT_TRUE(w.statusText().isEmpty());
}

TEST_F(MainWindowTest, ListIsBusyAndTheRowShowsWhileAFolderIsMeasured) {
  holdWalksOf({"a"});
  FrmM w(seams_);
  w.show();
  ASSERT_EQ(dropOn(w, {folder("a")}), Qt::CopyAction);
  ASSERT_TRUE(gate_.waitHeld("a"));
  // The row comes in just before the walk begins.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.rows().count() == 1; }, 2000));
  // The walk waits on the job's thread; the window's own thread is free.
  EXPECT_FALSE(w.lsvM()->isEnabled());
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
  EXPECT_EQ(w.lsvM()->model()->rowCount(), 1);

  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  EXPECT_TRUE(w.lsvM()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(w.progressShown());
  EXPECT_TRUE(w.rows().at(0).finished());
}

// Menu commands chosen while a folder is measured run once it is done,
// before the next one, on the rows present then.
TEST_F(MainWindowTest, CommandsBetweenTwoFoldersWorkOnTheRowsPresentThen) {
  struct Case {
    const char* name;
    QAction* FrmM::*command;
    std::vector<std::string> rowsLeft;
    std::string exported;  // the names the export wrote, one a line
  };
  const Case cases[] = {
      {"clear all leaves only the rows added after it", &FrmM::mnuOpeCls, {"c", "d"}, ""},
      {"an export writes the rows so far", &FrmM::mnuFileExport, {"a", "b", "c", "d"}, "a\nb\n"},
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
    FrmM w(seams_);
    // The model announces rows appended during a drop in batches; the
    // tester checks that every change still reaches the view whole and in
    // order.
    QAbstractItemModelTester tester(w.lsvM()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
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
    EXPECT_EQ(w.lsvM()->model()->index(static_cast<int>(names.size()) - 1, 0).data().toString(),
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
  FrmM w(seams_);
  w.mnuOpeCls->trigger();
  EXPECT_EQ(alert_.beeps, 1);
  dropAndWait(w, {folder("a")});
  w.mnuOpeCls->trigger();
  EXPECT_TRUE(w.rows().empty());
  EXPECT_EQ(w.lsvM()->model()->rowCount(), 0);
  EXPECT_EQ(alert_.beeps, 2);
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 1"));
}

// A drop made while another's folder is measured is handled, once that
// folder is done, to its end before the first drop goes on. Its end
// enables the list, and as the busy toggle's last call wins, the list stays
// enabled for the rest of the first drop.
TEST_F(MainWindowTest, ASecondDropRunsToItsEndBeforeTheFirstGoesOn) {
  holdWalksOf({"a1", "a2"});
  FrmM w(seams_);
  w.show();
  ASSERT_EQ(dropOn(w, {folder("a1"), folder("a2")}), Qt::CopyAction);
  ASSERT_TRUE(gate_.waitHeld("a1"));
  // Accepted by the list just before it went busy, handled now.
  const std::string b = (tmp_.fsPath() / "b").string();
  folder("b");
  emit w.lsvM()->filesDropped({QByteArray::fromStdString(b)});
  QTest::qWait(50);
  EXPECT_EQ(w.rows().count(), 1u) << "nothing of the second drop while the first one's folder is measured";
  EXPECT_EQ(w.statusText(), QStringLiteral("1 / 2"));

  // a1 is let go: b follows, then a2, whose walk waits.
  gate_.release("a1");
  ASSERT_TRUE(gate_.waitHeld("a2"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.rows().count() == 3; }, 2000));
  EXPECT_EQ(w.rows().at(1).name, "b");
  EXPECT_TRUE(w.rows().at(1).finished());
  EXPECT_TRUE(w.lsvM()->isEnabled());
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(w.statusText(), QStringLiteral("2 / 2"));

  gate_.open();
  ASSERT_TRUE(test::waitForJobs(w));
  std::vector<std::string> order;
  for (const FolderRow& row : w.rows().rows()) order.push_back(row.name);
  EXPECT_THAT(order, ElementsAre("a1", "b", "a2"));
  EXPECT_TRUE(w.rows().at(2).finished());
  EXPECT_TRUE(w.lsvM()->isEnabled());
}

TEST_F(MainWindowTest, ClosingDuringAWalkEndsTheDropAtOnceWithNoHalfRow) {
  for (const bool walkIgnoresCancel : {false, true}) {
    SCOPED_TRACE(walkIgnoresCancel ? "a walk that never returns" : "a walk that stops when cancelled");
    gate_.holdAt({"a"});
    beforeSize_ = [&, walkIgnoresCancel](const Folder& f, SizeQueryControl* control) {
      gate_.hold(f.name, control, walkIgnoresCancel);
    };
    FrmM w(seams_);
    w.show();
    int ended = 0;
    QObject::connect(&w, &FrmM::jobsEnded, [&] { ++ended; });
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

// The relocation moves one folder a step on a thread of its own, showing
// which; a close in the middle lets the folder in hand finish, then ends.
TEST_F(MainWindowTest, RelocationShowsItsProgressAndAClosingFinishesTheFolderInHand) {
  FrmM w(seams_);
  w.show();
  fs::create_directories(tmp_.fsPath() / "dest");
  picker_.answer = (tmp_.fsPath() / "dest").string();
  for (const char* name : {"z1", "z2", "z3"}) folder(name);
  dropAndWait(w, {folder("z1"), folder("z2"), folder("z3")});
  gate_.holdAt({"z2"});
  beforeMove_ = [&](const Folder& f) { gate_.hold(f.name, nullptr); };

  w.mnuOpeZeroCut->trigger();
  ASSERT_TRUE(gate_.waitHeld("z2"));
  // From the last row up: z3 has gone, z2 is in hand.
  EXPECT_TRUE(fs::exists(tmp_.fsPath() / "dest/z3"));
  EXPECT_EQ(w.rows().count(), 2u);
  EXPECT_TRUE(w.progressShown());
  EXPECT_EQ(w.progressText(), QStringLiteral("2 / 3  ") + QString::fromStdString((tmp_.fsPath() / "z2").string()));
  EXPECT_FALSE(w.lsvM()->isEnabled());

  int ended = 0;
  QObject::connect(&w, &FrmM::jobsEnded, [&] { ++ended; });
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

}  // namespace
}  // namespace orvane
