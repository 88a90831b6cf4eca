// What a user does with the listed rows: the keys and the context menu on
// the list, the clipboard read back as a spreadsheet reads it, rows taken
// off or measured again in their places, folders added through the chooser,
// and what assistive technologies are told.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "folder_list/finished_row.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "folder_list/row_actions.h"
#include "folder_list/row_texts.h"
#include "fs_fixture.h"
#include "main_window_fixture.h"
#include "platform/file_manager.h"
#include "platform/folder_chooser.h"
#include "platform/qt/folder_chooser.h"
#include "platform/qt/report_list.h"
#include "platform/ui_seams.h"
#include "window_jobs.h"

namespace orvane {
namespace {

// What the file manager seam answers when there is no program to start.
const Error kNotStarted = Error::fromErrno(ENOENT, "xdg-open");

class RecordingFileManager : public FileManager {
 public:
  std::vector<std::string> opened;
  std::string failsOn;        // a folder it cannot be started on, with kNotStarted
  bool answersLater = false;  // the answers wait in `later`
  std::vector<std::function<void()>> later;
  void open(const std::string& folder, Opened done) override {
    opened.push_back(folder);
    Result<void> result = folder == failsOn ? Result<void>(kNotStarted) : Result<void>();
    if (!answersLater) return done(result);
    later.push_back([done, result] { done(result); });
  }
};

class GivenChooser : public FolderChooser {
 public:
  std::vector<std::string> folders;
  int shown = 0;
  std::vector<std::string> chooseFolders() override {
    ++shown;
    return folders;
  }
};

// Tab-separated text read as a spreadsheet reads it: a cell in double
// quotes may hold tabs and line breaks, "" in it is one quote.
std::vector<std::vector<std::string>> readTabSeparated(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == '\t') {
      cells.push_back(std::exchange(cell, {}));
    } else if (c == '\n') {
      cells.push_back(std::exchange(cell, {}));
      lines.push_back(std::exchange(cells, {}));
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !cells.empty()) {
    cells.push_back(cell);
    lines.push_back(cells);
  }
  return lines;
}

std::string clipboardText() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime ? mime->text().toStdString() : std::string();
}

// The window of the jobs' tests, with a file manager that records what it
// is asked to open and a chooser that answers with given folders.
class RowActionsTest : public test::MainWindowTest {
 protected:
  RowActionsTest() {
    seams_.fileManager = &fileManager_;
    seams_.folderChooser = &chooser_;
    window_ = std::make_unique<MainWindow>(seams_);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  MainWindow& w() { return *window_; }
  ReportListView* list() { return w().list(); }

  std::string folder(const std::string& name, std::size_t bytes) {
    const std::string path = tmp_ / name;
    test::makeDir(path);
    test::writeFile(path + "/f", std::string(bytes, 'x'));
    return path;
  }

  // Adds as a drop does and waits until the folders are measured.
  void addAndWait(const std::vector<std::string>& paths) {
    w().dropFolders(paths);
    ASSERT_TRUE(test::waitForJobs(w()));
    ASSERT_TRUE(list()->isEnabled());
    ASSERT_EQ(static_cast<std::size_t>(list()->model()->rowCount()), w().rows().count());
  }

  void selectRows(std::initializer_list<int> rows) {
    list()->clearSelection();
    for (int r : rows) {
      list()->selectionModel()->select(list()->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    list()->setFocus();
    QTest::keyClick(list(), static_cast<Qt::Key>(k), modifiers);
    QCoreApplication::processEvents();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const FolderRow& row : window_->rows().rows()) out.push_back(row.name);
    return out;
  }

  RecordingFileManager fileManager_;
  GivenChooser chooser_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(RowActionsTest, CopyPastesOneCellPerColumnAndPathsCopyAlone) {
  // Names a spreadsheet would split or join wrongly unless quoted.
  addAndWait({folder("plain", 1500), folder("tab\there", 10), folder("say \"hi\"", 0), folder("two\nlines", 7)});
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);

  const auto lines = readTabSeparated(clipboardText());
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t r = 0; r < lines.size(); ++r) {
    SCOPED_TRACE(r);
    // Cell by cell what the list shows, left to right.
    std::vector<std::string> shown;
    for (int visual = 0; visual < list()->header()->count(); ++visual) {
      const int c = list()->header()->logicalIndex(visual);
      shown.push_back(list()->model()->index(static_cast<int>(r), c).data().toString().toStdString());
    }
    EXPECT_EQ(lines[r], shown);
  }
  EXPECT_EQ(lines[1][0], "tab\there");
  EXPECT_EQ(lines[0][1], "00.0");
  EXPECT_EQ(lines[0].back(), tmp_ / "plain");

  selectRows({0, 2});
  key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(clipboardText(), tmp_ / "plain" + "\n" + tmp_ / "say \"hi\"" + "\n");
}

TEST_F(RowActionsTest, SpreadsheetReadsTheCopiedRows) {
  // LibreOffice as the user's spreadsheet: the same text it would be handed
  // on paste, read as tab-separated text.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  addAndWait({folder("a", 2048), folder("b", 3)});
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  const std::string tsv = tmp_ / "pasted.tsv";
  test::writeFile(tsv, clipboardText());
  const std::string out = tmp_ / "out";
  const std::string command = "HOME=" + tmp_.path() + " soffice --headless --infilter='Text - txt - csv (StarCalc)':9,34,76 " +
                              "--convert-to csv:'Text - txt - csv (StarCalc)':124,34,76 --outdir " + out + " " + tsv +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string cells = test::readFile(out + "/pasted.csv");
  EXPECT_NE(cells.find("a|"), std::string::npos) << cells;
  EXPECT_NE(cells.find("|" + tmp_ / "b"), std::string::npos) << cells;
}

TEST_F(RowActionsTest, DeleteTakesRowsOffTheListOnlyAndKeepsTheSort) {
  addAndWait({folder("c", 1), folder("a", 2), folder("d", 3), folder("b", 4)});
  w().sortByColumn(1);  // by name, descending
  ASSERT_EQ(names(), (std::vector<std::string>{"d", "c", "b", "a"}));
  const auto sortBefore = std::pair(w().rows().sortKey(), w().rows().sortOrder());
  selectRows({1, 2});
  key(Qt::Key_Delete);
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "a"}));
  EXPECT_EQ(std::pair(w().rows().sortKey(), w().rows().sortOrder()), sortBefore);
  EXPECT_TRUE(std::filesystem::exists(tmp_ / "b"));
  EXPECT_TRUE(std::filesystem::exists(tmp_ / "c" + "/f"));
  // The row after the removed ones is the current one: Delete again takes it.
  key(Qt::Key_Delete);
  EXPECT_EQ(names(), (std::vector<std::string>{"d"}));
  // A folder taken off can be added again.
  addAndWait({tmp_ / "b"});
  EXPECT_EQ(w().rows().count(), 2u);
}

TEST_F(RowActionsTest, MeasureAgainUpdatesRowsInTheirPlaces) {
  addAndWait({folder("c", 1), folder("a", 2), folder("b", 3)});
  w().sortByColumn(5);  // by bytes, descending
  ASSERT_EQ(names(), (std::vector<std::string>{"b", "a", "c"}));
  const auto sortBefore = std::pair(w().rows().sortKey(), w().rows().sortOrder());
  // c grows past the others, yet stays where it is; b goes.
  test::writeFile(tmp_ / "c" + "/more", std::string(5000, 'y'));
  std::filesystem::remove_all(tmp_ / "b");
  selectRows({0, 2});
  key(Qt::Key_F5);
  ASSERT_TRUE(test::waitForJobs(w()));
  ASSERT_TRUE(list()->isEnabled());

  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(w().rows().at(2).size.bytes, ByteCount(5001));
  EXPECT_EQ(w().rows().at(2).path, tmp_ / "c");
  EXPECT_EQ(w().rows().at(1).size.bytes, ByteCount(2));
  // A folder gone meanwhile says so in its place.
  EXPECT_EQ(w().rows().at(0).state, RowState::Unreadable);
  EXPECT_TRUE(w().rows().at(0).ghosted());
  EXPECT_EQ(w().rows().at(0).path, tmp_ / "b");
  EXPECT_EQ(std::pair(w().rows().sortKey(), w().rows().sortOrder()), sortBefore);
  // Measured again, each is still listed once.
  addAndWait({tmp_ / "c"});
  EXPECT_EQ(w().rows().count(), 3u);
}

// F5 on folders gone since the drop, or a file now: each row stays where
// it was, with its name, path and previous size, and says why in place of
// its size; the folder that is still there is measured as before.
TEST_F(RowActionsTest, MeasuredAgainAFolderThatHasGoneSaysWhyInItsPlace) {
  addAndWait({folder("gone", 2048), folder("filed", 10), folder("kept", 3)});
  std::filesystem::remove_all(tmp_ / "gone");
  std::filesystem::remove_all(tmp_ / "filed");
  test::writeFile(tmp_ / "filed", "a file now");
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_F5);
  ASSERT_TRUE(test::waitForJobs(w()));
  w().history()->settle();

  ASSERT_EQ(names(), (std::vector<std::string>{"gone", "filed", "kept"}));
  const auto shown = [&](int row, int field) {
    return list()->model()->index(row, field).data().toString().toStdString();
  };
  EXPECT_EQ(shown(0, kFieldGb), "フォルダを開けませんでした: 見つかりません");
  EXPECT_EQ(shown(1, kFieldGb), "フォルダを開けませんでした: フォルダではありません");
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(w().rows().at(row).state, RowState::Unreadable);
    EXPECT_EQ(rowKind(w().rows().at(row)), RowKind::Unreadable);
    EXPECT_EQ(shown(row, kFieldMb), "");
    EXPECT_EQ(shown(row, kFieldFullPath), tmp_ / names()[row]);
  }
  // What it measured when it was there.
  EXPECT_EQ(shown(0, kFieldPrevious), "000000.0");
  ASSERT_TRUE(w().rows().at(0).previous);
  EXPECT_EQ(w().rows().at(0).previous->bytes, ByteCount(2048));
  EXPECT_EQ(w().rows().at(2).size.bytes, ByteCount(3));
  // Nothing was passed over: the rows say it, the status line counts.
  EXPECT_EQ(w().statusText(), QStringLiteral("3 / 3"));
}

// The paths of the selected rows as Ctrl+Shift+C copies them, in any order.
std::set<std::string> copiedPaths(const std::string& text) {
  std::set<std::string> paths;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) paths.insert(line);
  return paths;
}

// Every sort moves the rows under the selection, which names the folders the
// user picked all the same: what is copied, opened, measured again and
// taken off, and the current row too. So does a drop meanwhile.
TEST_F(RowActionsTest, SelectionAndCurrentRowFollowTheirFoldersThroughEverySort) {
  // Names, sizes and paths each in another order, so every column kind
  // moves the rows.
  addAndWait({folder("Documents", 30), folder("Downloads", 10), folder("Pictures", 40), folder("Music", 20),
              folder("Videos", 0)});
  const std::string downloads = tmp_ / "Downloads", videos = tmp_ / "Videos", pictures = tmp_ / "Pictures";
  selectRows({1, 4});
  list()->selectionModel()->setCurrentIndex(list()->model()->index(2, 0), QItemSelectionModel::NoUpdate);
  const auto currentPath = [&] {
    const QModelIndex current = list()->currentIndex();
    return current.isValid() ? w().rows().at(static_cast<std::size_t>(current.row())).path : std::string("none");
  };
  const auto expectFollowed = [&](const std::string& after) {
    SCOPED_TRACE(after);
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(copiedPaths(clipboardText()), (std::set<std::string>{downloads, videos}));
    EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 2);
    EXPECT_EQ(currentPath(), pictures);
  };
  // Appended while a drop is taken in; the selection stays on its rows.
  addAndWait({folder("Archive", 5)});
  expectFollowed("a drop");
  bool moved = false;
  for (int column = 1; column <= kReportColumnCount; ++column) {
    for (int click = 0; click < 2; ++click) {
      const std::vector<std::string> before = names();
      w().sortByColumn(column);
      moved = moved || names() != before;
      expectFollowed("sorted by column " + std::to_string(column) + (click ? ", again" : ""));
    }
  }
  EXPECT_TRUE(moved);
  w().sortByColumn(1);  // by name, descending: Videos first, Downloads fourth
  ASSERT_EQ(names(), (std::vector<std::string>{"Videos", "Pictures", "Music", "Downloads", "Documents", "Archive"}));
  expectFollowed("the last sort");

  key(Qt::Key_Return);
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{videos, downloads}));

  // Measured again: the two picked, each in its place, and no other.
  test::writeFile(downloads + "/more", std::string(100, 'y'));
  test::writeFile(pictures + "/more", std::string(100, 'y'));
  key(Qt::Key_F5);
  ASSERT_TRUE(test::waitForJobs(w()));
  EXPECT_EQ(names(), (std::vector<std::string>{"Videos", "Pictures", "Music", "Downloads", "Documents", "Archive"}));
  EXPECT_EQ(w().rows().at(3).size.bytes, ByteCount(110));
  EXPECT_EQ(w().rows().at(1).size.bytes, ByteCount(40));
  expectFollowed("measured again");

  key(Qt::Key_Delete);
  EXPECT_EQ(names(), (std::vector<std::string>{"Pictures", "Music", "Documents", "Archive"}));
}

TEST_F(RowActionsTest, EnterAndDoubleClickOpenTheFolders) {
  addAndWait({folder("a", 1), folder("b", 2)});
  selectRows({0, 1});
  key(Qt::Key_Return);
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{tmp_ / "a", tmp_ / "b"}));

  fileManager_.opened.clear();
  const QRect cell = list()->visualRect(list()->model()->index(1, 0));
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{tmp_ / "b"}));
}

// The file manager answers a while later: each folder is opened once the
// one before has; the first that cannot be shows why, and the rest stay
// closed.
TEST_F(RowActionsTest, EachFolderOpensOnceTheOneBeforeHasAndAFailureStopsThem) {
  addAndWait({folder("a", 1), folder("b", 2), folder("c", 3)});
  fileManager_.answersLater = true;
  fileManager_.failsOn = tmp_ / "b";
  selectRows({0, 1, 2});
  key(Qt::Key_Return);
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{tmp_ / "a"}));
  ASSERT_EQ(fileManager_.later.size(), 1u);
  fileManager_.later.at(0)();
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{tmp_ / "a", tmp_ / "b"}));
  EXPECT_TRUE(messages_.shown.empty());
  ASSERT_EQ(fileManager_.later.size(), 2u);
  fileManager_.later.at(1)();
  EXPECT_EQ(fileManager_.opened, (std::vector<std::string>{tmp_ / "a", tmp_ / "b"}));
  EXPECT_EQ(fileManager_.later.size(), 2u);
  EXPECT_EQ(messages_.shown, (std::vector<std::string>{kNotStarted.message()}));
}

TEST_F(RowActionsTest, ContextMenuGreysWhatNeedsASelection) {
  RowActions& actions = *w().rowActions();
  const QList<QAction*> needSelection = {actions.open, actions.copy, actions.copyPaths, actions.measureAgain,
                                         actions.remove};
  QStringList texts;
  for (QAction* a : actions.contextMenu()->actions()) texts << a->text();
  // The history's commands on the list stay after the rows' own.
  EXPECT_EQ(texts, (QStringList{"フォルダを開く(&O)", "コピー(&C)", "パスをコピー(&P)", "再計測(&R)",
                                "リストから削除(&D)", "", "すべて選択(&A)", "並べ替え(&S)", "",
                                "サイズの推移(&T)...", "選択したフォルダの履歴を消去(&S)"}));
  for (QAction* a : needSelection) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(actions.selectAll->isEnabled());

  addAndWait({folder("a", 1), folder("b", 2)});
  for (QAction* a : needSelection) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list()->selectionModel()->selectedRows().size(), 2);
  for (QAction* a : needSelection) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

  // Delete with nothing selected takes nothing.
  list()->clearSelection();
  key(Qt::Key_Delete);
  EXPECT_EQ(w().rows().count(), 2u);
}

TEST_F(RowActionsTest, MenuKeyOpensTheContextMenuWhichSorts) {
  addAndWait({folder("b", 1), folder("a", 2)});
  list()->setFocus();
  // The rows' own menu, which pops up and returns; a list left to show its
  // actions (Qt::ActionsContextMenu) runs a menu of them modally, and the
  // test would wait on it for ever.
  ASSERT_EQ(list()->contextMenuPolicy(), Qt::CustomContextMenu);
  // What Qt makes of the Menu key.
  const QPoint at = list()->viewport()->rect().center();
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, list()->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list()->viewport(), &menuKey);
  EXPECT_TRUE(w().rowActions()->contextMenu()->isVisible());
  w().rowActions()->contextMenu()->hide();
  QStringList columns;
  for (QAction* a : w().rowActions()->sortMenu->actions()) columns << a->text();
  // In the list's order: the history's columns stand before the full path.
  EXPECT_EQ(columns, (QStringList{"Folder name", "Size GB", "Size MB", "Size KB", "Size B", "Previous MB",
                                  "Change MB", "FullPath"}));
  // As two clicks on the name's title: descending, then ascending.
  w().rowActions()->sortMenu->actions()[0]->trigger();
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a"}));
  w().rowActions()->sortMenu->actions()[0]->trigger();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RowActionsTest, KeysWaitWhileAWalkRuns) {
  addAndWait({folder("a", 1)});
  // A second folder held in its walk: the list is disabled meanwhile.
  holdWalksOf({"slow"});
  w().dropFolders({folder("slow", 2)});
  ASSERT_TRUE(gate_.waitHeld("slow"));
  // Its row shows once the window has heard that the folder opened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w().rows().count() == 2; }, 10000));
  ASSERT_FALSE(list()->isEnabled());
  selectRows({0});
  int clipboardChanges = 0;
  QObject watcher;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watcher, [&] { ++clipboardChanges; });
  for (auto [k, modifiers] : {std::pair{Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier},
                              {Qt::Key_F5, Qt::NoModifier}, {Qt::Key_C, Qt::ControlModifier}}) {
    QTest::keyClick(list(), k, modifiers);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(clipboardChanges, 0);
  EXPECT_EQ(w().rows().count(), 2u);
  EXPECT_TRUE(fileManager_.opened.empty());

  // Once the walk has ended, the same keys work.
  gate_.release("slow");
  ASSERT_TRUE(test::waitForJobs(w()));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "slow"}));
  selectRows({0});
  key(Qt::Key_Delete);
  EXPECT_EQ(names(), (std::vector<std::string>{"slow"}));
}

TEST_F(RowActionsTest, ChosenFoldersAreAddedAsIfDropped) {
  chooser_.folders = {folder("one", 1), folder("two", 2), tmp_ / "one", tmp_ / "gone"};
  QTest::keyClick(&w(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(chooser_.shown, 1);
  ASSERT_TRUE(test::waitForJobs(w()));
  EXPECT_TRUE(list()->isEnabled());
  EXPECT_EQ(names(), (std::vector<std::string>{"one", "two"}));
}

TEST(FolderChooserDialogTest, PicksSeveralFolders) {
  test::TempDir tmp;
  for (const char* name : {"x", "y", "z"}) test::makeDir(tmp / name);
  FolderChooserDialog dialog(nullptr);
  dialog.setDirectory(QString::fromStdString(tmp.path()));
  dialog.show();
  auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
  auto* model = qobject_cast<QFileSystemModel*>(view->model());
  ASSERT_NE(model, nullptr);
  const QModelIndex root = view->rootIndex();
  QTRY_COMPARE(model->rowCount(root), 3);
  for (const char* name : {"x", "z"}) {
    view->selectionModel()->select(model->index(QString::fromStdString(tmp / name)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QMetaObject::invokeMethod(&dialog, "accept");
  QStringList chosen = dialog.selectedFiles();
  chosen.sort();
  EXPECT_EQ(chosen, (QStringList{QString::fromStdString(tmp / "x"), QString::fromStdString(tmp / "z")}));
}

TEST_F(RowActionsTest, AssistiveTechnologiesHearTheListAndEachRow) {
  EXPECT_EQ(QApplication::focusWidget(), list());
  addAndWait({folder("a", 2000)});
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("フォルダの一覧"));
  EXPECT_FALSE(table->text(QAccessible::Description).isEmpty());
  const QModelIndex name = list()->model()->index(0, 0);
  EXPECT_EQ(name.data(Qt::AccessibleTextRole).toString(), QStringLiteral("a"));
  EXPECT_EQ(name.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("0.0 GB、2000 バイト"));
}

}  // namespace
}  // namespace orvane
