// The destination picker, offscreen: results, what carries over between
// uses, drive changes that fail, placement, a stale mount, and the main
// window's use of it.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/window_seams.h"
#include "dialogs/move_as_dialog.h"
#include "dialogs/move_review_dialog.h"
#include "folder_list/finished_row.h"
#include "folder_list/main_window.h"
#include "folder_list/relocation_undo.h"
#include "folder_list/zero_cut.h"
#include "fs_fixture.h"
#include "message_style_text.h"
#include "modal_dialog.h"
#include "stuck_mount.h"
#include "text_fits.h"
#include "window_jobs.h"
#include "platform/file_manager.h"
#include "platform/qt/qt_seams.h"
#include "platform/qt/report_list.h"
#include "platform/twips.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using test::TempDir;
using test::whileShown;

// Holds the answers named in it back until they are let go: a listing that
// takes its time, answered when the test says so.
class Gate {
 public:
  void hold(const std::string& what) {
    const std::lock_guard lock(mutex_);
    held_.insert(what);
  }
  void release(const std::string& what) {
    {
      const std::lock_guard lock(mutex_);
      held_.erase(what);
    }
    released_.notify_all();
  }
  void releaseAll() {
    {
      const std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
  }
  void pass(const std::string& what) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_.count(what) == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
};
constexpr const char* kDriveList = "(the drive list)";

// Two "drives" in a temporary folder; listing a directory fails for the
// paths named in failing, and waits at the gate for those it holds.
class FakeDrives : public DriveSource {
 public:
  FakeDrives(std::vector<std::string> drives, std::string cwd, std::set<std::string>* failing,
             std::shared_ptr<Gate> gate = std::make_shared<Gate>())
      : drives_(std::move(drives)), cwd_(std::move(cwd)), failing_(failing), gate_(std::move(gate)),
        real_(makePosixDriveSource()) {}
  std::vector<std::string> drives() override {
    gate_->pass(kDriveList);
    return drives_;
  }
  std::string currentDirectory() override { return cwd_; }
  Result<std::vector<std::string>> subdirectories(const std::string& dir) override {
    if (failing_->count(dir)) return Error::fromErrno(ENOTDIR, dir);
    gate_->pass(dir);
    return real_->subdirectories(dir);
  }

 private:
  std::vector<std::string> drives_;
  std::string cwd_;
  std::set<std::string>* failing_;
  std::shared_ptr<Gate> gate_;  // shared with threads that may outlive the test
  std::unique_ptr<DriveSource> real_;
};

struct Messages : MessageBoxes {
  std::vector<std::string> shown;
  void show(const std::string& text, MessageStyle style) override {
    shown.push_back(text + " [" + std::string(test::styleText(style)) + "]");
  }
};

class Picker : public ::testing::Test {
 protected:
  Picker() {
    test::makeDir(tmp / "A/one/x");
    test::makeDir(tmp / "A/one/y");
    test::makeDir(tmp / "A/one/.hidden");
    test::makeDir(tmp / "A/one/bad\xff");
    test::makeDir(tmp / "A/two");
    test::makeDir(tmp / "B/sub");
    A = tmp / "A";
    B = tmp / "B";
  }
  ~Picker() override { gate->releaseAll(); }
  // The dialog, made now, before its drive list and its first listing answer.
  MoveAsDialog& makeDialog() {
    dialog_ = std::make_unique<MoveAsDialog>(
        nullptr, [this] { return owner; },
        std::make_unique<FakeDrives>(std::vector<std::string>{A, B}, tmp / "A/one", &failing, gate), &messages);
    return *dialog_;
  }
  MoveAsDialog& dialog() {
    if (!dialog_) {
      makeDialog();
      // The drive list comes from a thread of its own, and so do the
      // subfolders of the folder it opens in.
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog_->drivesListed(); }, 5000));
      settle();
    }
    return *dialog_;
  }
  // Waits for the listing of the folder or drive just chosen.
  void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog_->listing(); }, 5000)); }
  void pickDrive(int index) {
    dialog().driveBox->setCurrentIndex(index);
    settle();
  }
  std::optional<std::string> show(std::function<void()> action) {
    whileShown(dialog(), std::move(action));
    return dialog().pick();
  }
  void open(const std::string& path) {
    QTreeWidgetItem* item = dialog().folderItem(path);
    ASSERT_NE(item, nullptr) << path;
    emit dialog().folderTree->itemActivated(item, 0);
    settle();
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(dialog().folderTree); *it; ++it) out.push_back((*it)->text(0).toStdString());
    return out;
  }
  // A click and a double-click on a folder of the tree, as the mouse gives them.
  QPoint centreOf(const std::string& path) {
    QTreeWidgetItem* item = dialog().folderItem(path);
    EXPECT_NE(item, nullptr) << path;
    if (!item) return {};
    QTreeWidget* tree = dialog().folderTree;
    tree->scrollToItem(item);
    // The part of a long name that shows.
    return tree->visualItemRect(item).intersected(tree->viewport()->rect()).center();
  }
  void click(const std::string& path) {
    QTest::mouseClick(dialog().folderTree->viewport(), Qt::LeftButton, {}, centreOf(path));
  }
  void doubleClick(const std::string& path) {
    click(path);
    QTest::mouseDClick(dialog().folderTree->viewport(), Qt::LeftButton, {}, centreOf(path));
  }
  void key(Qt::Key k) { QTest::keyClick(dialog().folderTree, k); }
  std::string driveShown() { return dialog().driveBox->currentText().toStdString(); }
  std::string pathText() { return dialog().pathText->toPlainText().toStdString(); }

  TempDir tmp;
  std::string A, B;
  std::set<std::string> failing;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  Messages messages;
  OwnerGeometry owner{3000, 4500, 8175, 5535};
  std::unique_ptr<MoveAsDialog> dialog_;
};

TEST_F(Picker, IsBuiltAsDesigned) {
  MoveAsDialog& d = dialog();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("移動先のフォルダを選択してください。"));
  EXPECT_EQ(d.size(), QSize(280, 382));
  EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "not resizable";
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(d.windowFlags() & Qt::WindowSystemMenuHint);
  // Laid out top to bottom: the instruction, the drives, the tree, the path,
  // the buttons; the controls 265 pixels wide from 8 in, the buttons at
  // either end, at least as wide as designed.
  d.layout()->activate();
  EXPECT_EQ(d.instruction->text(), d.windowTitle());
  EXPECT_EQ(d.instruction->buddy(), d.folderTree);
  const QWidget* column[] = {d.instruction, d.driveBox, d.folderTree, d.pathText, d.okButton};
  for (std::size_t i = 0; i < std::size(column); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(column[i]->x(), 8);
    if (i + 1 < std::size(column)) {
      EXPECT_LT(column[i]->geometry().bottom(), column[i + 1]->y());
    }
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(column[i]->width(), 265);
    }
  }
  EXPECT_EQ(d.instruction->y(), 8);
  EXPECT_GE(d.okButton->width(), 137);
  EXPECT_GE(d.cancelButton->width(), 73);
  EXPECT_EQ(d.cancelButton->geometry().right(), 272);
  EXPECT_EQ(d.cancelButton->y(), d.okButton->y());
  EXPECT_EQ(d.okButton->text(), QStringLiteral("フォルダ移動開始"));
  EXPECT_EQ(d.cancelButton->text(), QStringLiteral("キャンセル"));
  EXPECT_TRUE(d.pathText->isReadOnly());
  for (QPushButton* b : {d.okButton, d.cancelButton}) {
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
  }
  // Tab order: folderTree, driveBox, okButton, cancelButton, pathText, and round again.
  std::vector<QWidget*> order{d.folderTree};
  for (int i = 0; i < 5; ++i) {
    QWidget* next = order.back()->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    order.push_back(next);
  }
  EXPECT_THAT(order, ElementsAre(d.folderTree, d.driveBox, d.okButton, d.cancelButton, d.pathText, d.folderTree));
}

// The instruction stands in the dialog itself, above the tree, not only in a
// title bar that may be too narrow to show it; and every text shows whole in
// the desktop's font, however large. A path longer than its box can show
// scrolls there.
TEST_F(Picker, ShowsItsInstructionAndEveryTextWholeInAnyFont) {
  const std::string deep = tmp / "A/one/とても長い名前のフォルダ、その名前はパスの欄の二行に収まらないほど長い";
  test::makeDir(deep);
  const QFont desktop = QApplication::font();
  for (const qreal points : {0.0, 14.0, 28.0}) {
    SCOPED_TRACE(points);
    QFont font = desktop;
    if (points > 0) font.setPointSizeF(points);
    QApplication::setFont(font);
    dialog_.reset();
    const QLabel* instruction = nullptr;
    std::vector<std::string> cut;
    bool pathShown = false;
    show([&] {
      MoveAsDialog& d = dialog();
      for (const QLabel* label : d.findChildren<QLabel*>()) {
        if (label->text() == d.windowTitle() && label->isVisible()) instruction = label;
      }
      if (instruction) {
        EXPECT_TRUE(instruction->wordWrap());
        EXPECT_LT(instruction->geometry().bottom(), d.driveBox->geometry().top()) << "above the controls";
      }
      cut = test::cutTexts(d);
      const QSize screen = d.screen()->availableGeometry().size();
      EXPECT_LE(d.width(), screen.width()) << "wider than the screen";
      EXPECT_LE(d.height(), screen.height()) << "taller than the screen";
      click(deep);
      // The scroll bar comes once the box has laid its lines out.
      const QScrollBar* lines = d.pathText->verticalScrollBar();
      pathShown = pathText() == deep && QTest::qWaitFor([&] { return lines->maximum() == 0 || lines->isVisible(); });
      d.cancelButton->click();
    });
    EXPECT_NE(instruction, nullptr) << "no instruction in the dialog";
    EXPECT_THAT(cut, ::testing::IsEmpty());
    EXPECT_TRUE(pathShown) << "the long path is cut in its box";
  }
  QApplication::setFont(desktop);
}

TEST_F(Picker, FolderTreeHasTheFocusWhenFirstShown) {
  QWidget* focused = nullptr;
  show([&] {
    focused = dialog().focusWidget();
    dialog().cancelButton->click();
  });
  EXPECT_EQ(focused, dialog().folderTree);
}

TEST_F(Picker, StartsInTheCurrentDirectoryWithItsAncestorsAndSubfolders) {
  EXPECT_EQ(driveShown(), A);
  EXPECT_EQ(dialog().lastDrive(), A);
  EXPECT_EQ(pathText(), tmp / "A/one");
  // The drive's top, the open folder, then its subfolders in order; hidden
  // ones left out, a name that is not UTF-8 shown readably.
  EXPECT_THAT(listed(), ElementsAre(A, "one", "bad\xef\xbf\xbd", "x", "y"));
}

TEST_F(Picker, ResultsOfOkAndCancel) {
  EXPECT_EQ(show([this] { dialog().cancelButton->click(); }), std::nullopt) << "cancel";
  EXPECT_EQ(show([this] { dialog().okButton->click(); }), tmp / "A/one") << "OK untouched gives the current directory";
  // Esc and the window manager's close count as cancel, whatever the last
  // use chose.
  EXPECT_EQ(show([this] { QTest::keyClick(dialog().folderTree, Qt::Key_Escape); }), std::nullopt) << "Esc";
  dialog().okButton->click();
  EXPECT_EQ(show([this] { dialog().close(); }), std::nullopt) << "close";
}

// The highlighted folder is the choice: a click or an arrow key moves the
// highlight, the path box shows the folder highlighted and OK gives it,
// while the tree stays open where it was. Enter and a double-click open the
// folder as well, and it stays the choice.
TEST_F(Picker, TheHighlightedFolderIsTheChoice) {
  const std::string one = tmp / "A/one";
  const struct {
    const char* what;
    std::function<void()> act;
    std::string chosen;
    std::string open;
  } cases[] = {
      {"a click on a subfolder", [&] { click(one + "/x"); }, one + "/x", one},
      {"a click on the drive's top", [&] { click(A); }, A, one},
      {"a click, then one back on the open folder", [&] {
         click(one + "/y");
         click(one);
       }, one, one},
      {"the arrow keys", [&] {
         key(Qt::Key_Down);
         key(Qt::Key_Down);
       }, one + "/x", one},
      {"up to the drive's top", [&] { key(Qt::Key_Up); }, A, one},
      {"Enter on a folder reached by the keys", [&] {
         key(Qt::Key_End);
         key(Qt::Key_Return);
       },
       one + "/y", one + "/y"},
      {"a double-click", [&] { doubleClick(one + "/x"); }, one + "/x", one + "/x"},
      {"a double-click on the drive's top", [&] { doubleClick(A); }, A, A},
      {"highlighted only, by the program", [&] { dialog().folderTree->setCurrentItem(dialog().folderItem(A)); }, A,
       one},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialog_.reset();
    std::string shown;
    const std::optional<std::string> result = show([&] {
      dialog().folderTree->setFocus();
      c.act();
      settle();
      shown = pathText();
      QTest::mouseClick(dialog().okButton, Qt::LeftButton);
    });
    EXPECT_EQ(shown, c.chosen) << "the path box";
    EXPECT_EQ(result, c.chosen) << "OK";
    EXPECT_EQ(dialog().folder(), c.open) << "the folder open in the tree";
    EXPECT_TRUE(messages.shown.empty());
  }
}

// The dialog's own refreshes leave the highlight alone: the drive list coming
// in, and a listing that answers after the user has moved on.
TEST_F(Picker, AHighlightMadeWhileTheDialogWaitsStaysTheChoice) {
  gate->hold(kDriveList);
  makeDialog();
  settle();
  ASSERT_FALSE(dialog().drivesListed());
  const std::string x = tmp / "A/one/x";
  gate->hold(x);
  const std::optional<std::string> result = show([&] {
    click(x);
    gate->release(kDriveList);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog().drivesListed(); }, 5000));
    EXPECT_EQ(pathText(), x) << "after the drive list came in";

    doubleClick(x);
    EXPECT_TRUE(dialog().listing());
    click(A);  // meanwhile
    gate->release(x);
    settle();
    EXPECT_EQ(dialog().folder(), x) << "x has opened";
    EXPECT_EQ(pathText(), A) << "and the highlight stayed where the user put it";
    dialog().okButton->click();
  });
  EXPECT_EQ(result, A);
}

TEST_F(Picker, AFolderNameThatIsNotUtf8KeepsItsBytes) {
  const std::optional<std::string> result = show([this] {
    open(tmp / "A/one/bad\xff");
    dialog().okButton->click();
  });
  EXPECT_EQ(result, tmp / "A/one/bad\xff");
}

TEST_F(Picker, TheNextUseKeepsTheLastChoiceAndResult) {
  show([this] {
    open(A);
    open(tmp / "A/two");
    dialog().okButton->click();
  });
  bool chosenWhileShown = false;
  std::string shownPath;
  owner.outerLeft += 1500;  // the main window moved meanwhile
  QPoint at;
  const std::optional<std::string> result = show([&] {
    chosenWhileShown = dialog().chosen();
    shownPath = pathText();
    at = dialog().pos();
    dialog().okButton->click();
  });
  EXPECT_TRUE(chosenWhileShown);
  EXPECT_EQ(shownPath, tmp / "A/two");
  EXPECT_EQ(result, tmp / "A/two");
  EXPECT_EQ(at, QPoint(433, 294)) << "centred again, over the new place";
}

// Client sizes as designed: main 8175 x 5535, picker 4200 x 5730 twips.
TEST_F(Picker, IsCentredByTheClientSizes) {
  QPoint at;
  show([&] {
    at = dialog().pos();
    dialog().cancelButton->click();
  });
  // left = 3000 + 8175 / 2 - 4200 / 2 = 4987.5 twips, top = 4500 + 5535 / 2 - 5730 / 2 = 4402.5
  EXPECT_EQ(at, QPoint(333, 294));
}

TEST_F(Picker, EachDriveKeepsItsOwnCurrentDirectory) {
  open(tmp / "A/one/x");
  pickDrive(1);
  EXPECT_EQ(pathText(), B) << "a drive not used yet opens at its top";
  open(tmp / "B/sub");
  pickDrive(0);
  EXPECT_EQ(pathText(), tmp / "A/one/x");
  pickDrive(1);
  EXPECT_EQ(pathText(), tmp / "B/sub");
  EXPECT_EQ(dialog().lastDrive(), B);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Picker, AFailingDriveGivesOneMessageAndTheLastDriveBack) {
  dialog();
  failing.insert(B);
  pickDrive(1);
  EXPECT_THAT(messages.shown, ElementsAre("パスが見つかりません。(76) [critical]"));
  EXPECT_EQ(driveShown(), A);
  EXPECT_EQ(dialog().lastDrive(), A);
  EXPECT_EQ(pathText(), tmp / "A/one");
}

// The restored drive fails as well: its own message, and the restore ends
// there with the remembered drive shown.
TEST_F(Picker, WhenTheRestoredDriveFailsTooTheRestoreEnds) {
  dialog();
  failing = {B, tmp / "A/one"};
  pickDrive(1);
  EXPECT_THAT(messages.shown, ElementsAre("パスが見つかりません。(76) [critical]", "パスが見つかりません。(76) [critical]"));
  EXPECT_EQ(driveShown(), A);
  EXPECT_EQ(dialog().lastDrive(), A);
}

TEST_F(Picker, AFolderThatCannotBeOpenedIsReportedAndTheOpenOneStays) {
  dialog();
  failing.insert(tmp / "A/one/x");
  open(tmp / "A/one/x");
  EXPECT_THAT(messages.shown, ElementsAre("パスが見つかりません。(76) [critical]"));
  EXPECT_EQ(pathText(), tmp / "A/one");
  EXPECT_EQ(dialog().folder(), tmp / "A/one");

  // Double-clicked, it was highlighted first: the choice returns to the
  // open folder as well.
  const std::optional<std::string> result = show([&] {
    doubleClick(tmp / "A/one/x");
    settle();
    dialog().okButton->click();
  });
  EXPECT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(result, tmp / "A/one");
}

// --- The main window's use of the picker -----------------------------------

struct NoFileManager : FileManager {
  int opened = 0;
  void open(const std::string&, Opened done) override {
    ++opened;
    done({});
  }
};

// A mount whose size never comes (its server has gone): the picker shows
// at once, lists the other drives once the stale one's deadline has
// passed, and its buttons work all along.
TEST(PickerOnAStaleMount, ShowsAtOnceAndListsTheOtherDrives) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: no FUSE mount can be made here";
  StuckMount stale("statfs");
  ASSERT_TRUE(stale.mounted()) << "the FUSE mount did not come up";
  const std::string mnt = stale.root();

  QElapsedTimer clock;
  clock.start();
  Messages messages;
  MoveAsDialog dialog(nullptr, [] { return OwnerGeometry{3000, 4500, 8175, 5535}; }, makePosixDriveSource(), &messages);
  EXPECT_LT(clock.elapsed(), 500) << "made without waiting for the mounts";
  EXPECT_FALSE(dialog.drivesListed());
  EXPECT_EQ(dialog.driveBox->count(), 1);

  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.drivesListed(); }, 10000));
  std::vector<std::string> drives;
  for (int i = 0; i < dialog.driveBox->count(); ++i) drives.push_back(dialog.driveBox->itemData(i).toByteArray().toStdString());
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  EXPECT_EQ(std::count(drives.begin(), drives.end(), mnt), 0) << "the stale mount is left out";

  whileShown(dialog, [&] { dialog.cancelButton->click(); });
  EXPECT_EQ(dialog.pick(), std::nullopt);
}

// A folder on a mount whose server never answers its opening: the picker
// opens in it and browses into it without waiting. folderTree shows it waiting,
// the event loop goes on, a later choice replaces the stuck one and its
// subfolders appear, and OK and Cancel answer all along.
TEST(PickerOnAStuckFolder, StaysUsableWhileAListingNeverAnswers) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: no FUSE mount can be made here";
  StuckMount mount("opendir");
  ASSERT_TRUE(mount.mounted()) << "the FUSE mount did not come up";
  const std::string mnt = mount.root();
  const std::string stuck = mnt + "/d3/stuck";
  // A watchdog, not a timing: a listing made on the window's thread would
  // hang the test for ever.
  ::alarm(60);

  std::set<std::string> failing;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  Messages messages;
  const auto drives = [&](const std::string& cwd) {
    return std::make_unique<FakeDrives>(std::vector<std::string>{mnt}, cwd, &failing);
  };
  const auto listed = [](const MoveAsDialog& d) {
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(d.folderTree); *it; ++it) out.push_back((*it)->text(0).toStdString());
    return out;
  };
  // The event loop goes on: a timer posted now fires.
  const auto eventsFlow = [] {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, 5000);
  };
  const auto result = [](MoveAsDialog& d, QPushButton* button) {
    whileShown(d, [&] { button->click(); });
    return d.pick();
  };

  {
    // Opened in the stuck folder itself.
    MoveAsDialog d(nullptr, [] { return OwnerGeometry{3000, 4500, 8175, 5535}; }, drives(stuck), &messages);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.drivesListed(); }, 5000));
    EXPECT_TRUE(d.listing());
    EXPECT_EQ(d.pathText->toPlainText().toStdString(), stuck);
    EXPECT_THAT(listed(d), ElementsAre(mnt, "d3", "stuck", "読み込み中…"));
    EXPECT_TRUE(eventsFlow());
    EXPECT_EQ(result(d, d.okButton), stuck);
    EXPECT_EQ(result(d, d.cancelButton), std::nullopt);
  }

  MoveAsDialog d(nullptr, [] { return OwnerGeometry{3000, 4500, 8175, 5535}; }, drives(mnt + "/d3"), &messages);
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.drivesListed() && !d.listing(); }, 5000));
  EXPECT_THAT(listed(d), ElementsAre(mnt, "d3", "stuck"));

  emit d.folderTree->itemActivated(d.folderItem(stuck), 0);
  EXPECT_TRUE(d.listing());
  EXPECT_THAT(listed(d), ElementsAre(mnt, "d3", "stuck", "読み込み中…"));
  EXPECT_TRUE(eventsFlow());
  EXPECT_TRUE(d.listing()) << "the stuck folder answered";
  // Until it answers, the folder open is the one before.
  EXPECT_EQ(d.pathText->toPlainText().toStdString(), mnt + "/d3");
  EXPECT_EQ(result(d, d.okButton), mnt + "/d3");

  // The mount's top, chosen meanwhile, replaces the stuck listing.
  emit d.folderTree->itemActivated(d.folderItem(mnt), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.listing(); }, 5000));
  EXPECT_THAT(listed(d), ElementsAre(mnt, "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"));
  EXPECT_EQ(result(d, d.okButton), mnt);
  EXPECT_EQ(result(d, d.cancelButton), std::nullopt);
  EXPECT_TRUE(messages.shown.empty());
  ::alarm(0);
}

TEST(MainWindowPicker, IsMadeOnceAndTheListIsBusyWhileItShows) {
  NoFileManager files;
  Messages messages;
  MainWindowSeams seams = desktopSeams();
  seams.fileManager = &files;
  seams.messages = &messages;
  seams.picker = desktopPicker(&messages);
  MainWindow window(seams);
  window.show();
  for (int use = 0; use < 2; ++use) {
    bool listEnabled = true;
    int pickers = 0;
    QTimer::singleShot(0, &window, [&] {
      const auto found = window.findChildren<MoveAsDialog*>();
      pickers = static_cast<int>(found.size());
      listEnabled = window.list()->isEnabled();
      if (!found.isEmpty()) found.front()->cancelButton->click();
    });
    window.moveZeroByteFolders();
    EXPECT_EQ(pickers, 1);
    EXPECT_FALSE(listEnabled);
    EXPECT_TRUE(window.list()->isEnabled());
  }
  EXPECT_EQ(files.opened, 0);
  EXPECT_TRUE(messages.shown.empty());
}

// The command from the menu, with the real folder service: a listed empty
// folder moves into the chosen destination, which is then opened.
TEST(MainWindowPicker, TheMenuCommandMovesListedEmptyFolders) {
  TempDir tmp;
  test::makeDir(tmp / "src/zero");
  test::makeDir(tmp / "dest");
  struct Answer : DestinationPicker {
    std::string dir;
    std::optional<std::string> pick() override { return dir; }
  } picker;
  picker.dir = tmp / "dest";
  struct Opened : FileManager {
    std::vector<std::string> folders;
    void open(const std::string& folder, FileManager::Opened done) override {
      folders.push_back(folder);
      done({});
    }
  } files;
  Messages messages;
  MainWindowSeams seams = desktopSeams();
  seams.picker = &picker;
  seams.fileManager = &files;
  seams.messages = &messages;
  MainWindow window(seams);
  appendReadableRow(window.rows(), "zero", {0, 0}, tmp / "src/zero");
  appendReadableRow(window.rows(), "kept", {0, 0}, tmp / "src/kept");
  test::makeDir(tmp / "src/kept");

  // The window's own review: "kept" is left out, then OK.
  QString count;
  QTimer::singleShot(0, [&] {
    auto* review = qobject_cast<MoveReviewDialog*>(QApplication::activeModalWidget());
    if (!review) return ADD_FAILURE() << "no review";
    review->folderList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    count = review->countLabel()->text();
    review->buttons()->button(QDialogButtonBox::Ok)->click();
  });
  window.moveZeroByteFolders();
  ASSERT_TRUE(test::waitForJobs(window));

  EXPECT_EQ(count, QStringLiteral("移動するフォルダ: 1 / 2 個"));
  EXPECT_TRUE(test::exists(tmp / "src/kept"));
  EXPECT_TRUE(test::exists(tmp / "dest/zero"));
  ASSERT_EQ(window.rows().count(), 1u);
  EXPECT_EQ(window.rows().at(0).name, "kept");
  EXPECT_THAT(files.folders, ElementsAre(tmp / "dest/"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], zeroCutSummary(1, 0) + " [information]");
  EXPECT_TRUE(window.list()->isEnabled());

  // Ctrl+Z takes it back: the folder and its row return, nothing opens.
  ASSERT_TRUE(window.undoAction->isEnabled());
  window.undoAction->trigger();
  ASSERT_TRUE(test::waitForJobs(window));
  EXPECT_TRUE(test::exists(tmp / "src/zero"));
  EXPECT_FALSE(test::exists(tmp / "dest/zero"));
  ASSERT_EQ(window.rows().count(), 2u);
  EXPECT_EQ(window.rows().at(0).path, tmp / "src/zero");  // in its place, above kept
  EXPECT_EQ(window.rows().at(1).path, tmp / "src/kept");
  EXPECT_THAT(files.folders, ElementsAre(tmp / "dest/"));
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1], undoSummary(1, {}) + " [information]");
  EXPECT_FALSE(window.undoAction->isEnabled());
  EXPECT_TRUE(window.list()->isEnabled());
}

// The zero-byte move from the menu as the user makes it: a click on a
// folder in the picker, OK, and the review names that folder; its OK moves
// the empty folder there.
TEST(MainWindowPicker, TheFolderClickedInThePickerIsWhereTheFoldersGo) {
  TempDir tmp;
  test::makeDir(tmp / "src/zero");
  test::makeDir(tmp / "dest/deeper");
  std::set<std::string> failing;
  NoFileManager files;
  Messages messages;
  MainWindowSeams seams = desktopSeams();
  seams.fileManager = &files;
  seams.messages = &messages;
  seams.picker = [&](MainWindow& window) {
    return std::make_unique<MoveAsDialog>(&window, [&window] { return window.ownerGeometry(); },
                                          std::make_unique<FakeDrives>(std::vector<std::string>{tmp.path()},
                                                                       tmp.path(), &failing),
                                          &messages);
  };
  MainWindow window(seams);
  window.show();
  appendReadableRow(window.rows(), "zero", {0, 0}, tmp / "src/zero");

  // Each dialog acted on once it is up, from inside its own modal loop.
  const auto whenUp = [](auto* self, auto&& act) {
    using Dialog = std::remove_pointer_t<decltype(self)>;
    const auto look = std::make_shared<std::function<void()>>();
    *look = [look, act] {
      auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
      if (dialog && dialog->isVisible()) return act(*dialog);
      QTimer::singleShot(10, *look);
    };
    QTimer::singleShot(0, *look);
  };
  QString reviewSays;
  whenUp(static_cast<MoveAsDialog*>(nullptr), [&](MoveAsDialog& picker) {
    if (!QTest::qWaitFor([&] { return picker.drivesListed() && !picker.listing(); }, 5000)) {
      return picker.cancelButton->click();
    }
    QTreeWidgetItem* dest = picker.folderItem(tmp / "dest");
    if (!dest) return picker.cancelButton->click();
    QTest::mouseClick(picker.folderTree->viewport(), Qt::LeftButton, {},
                      picker.folderTree->visualItemRect(dest).center());
    whenUp(static_cast<MoveReviewDialog*>(nullptr), [&](MoveReviewDialog& review) {
      reviewSays = review.findChildren<QLabel*>().front()->text();
      QTest::mouseClick(review.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(picker.okButton, Qt::LeftButton);
  });
  window.moveZeroByteFolders();
  ASSERT_TRUE(test::waitForJobs(window));

  EXPECT_TRUE(reviewSays.contains(QString::fromStdString("「" + (tmp / "dest/") + "」"))) << reviewSays.toStdString();
  EXPECT_TRUE(test::exists(tmp / "dest/zero"));
  EXPECT_FALSE(test::exists(tmp / "src/zero"));
  EXPECT_FALSE(test::exists(tmp / "zero"));
}

}  // namespace
}  // namespace orvane
