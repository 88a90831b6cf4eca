// The history as the user sees it in the window: the same folders measured
// twice, with files added and taken away in between, show their previous
// size and the change, sort by them, and forget them on command once the
// user has said Yes to what goes; the trend
// of a folder's size drawn sharp at the screen's scale (this program runs
// under CTest at QT_SCALE_FACTOR 1 and 2).
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "answering_seams.h"
#include "app/window_seams.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "window_jobs.h"
#include "folder_list/trend_view.h"
#include "fs_fixture.h"
#include "history_fixture.h"
#include "history/history_store.h"
#include "main_window_fixture.h"
#include "platform/save_dialog.h"
#include "platform/qt/report_list.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMiB = 1048576;

class HistoryColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window finds its history and settings through the environment.
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path()));
    // Qt reads XDG_CONFIG_HOME once a process: each case's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config_.path()));
    for (const auto& [name, bytes] : kFirst) fill(name, "first", bytes);
  }

  std::string folder(const std::string& name) const { return folders_.path() + "/" + name; }
  void fill(const std::string& name, const std::string& file, std::uintmax_t bytes) {
    fs::create_directories(folder(name));
    std::ofstream(folder(name) + "/" + file).close();
    fs::resize_file(folder(name) + "/" + file, bytes);
  }
  std::vector<std::string> all() const { return {folder("grew"), folder("same"), folder("new"), folder("shrank")}; }

  // Drops the folders on a window of its own and waits for the history.
  static void measure(MainWindow& w, const std::vector<std::string>& paths) {
    w.dropFolders(paths);
    ASSERT_TRUE(test::waitForJobs(w));
    w.history()->settle();
  }
  static QString cell(const MainWindow& w, int row, int column) {
    return w.list()->model()->index(row, column).data().toString();
  }
  static int rowOf(const MainWindow& w, const QString& name) {
    for (int r = 0; r < w.list()->model()->rowCount(); ++r) {
      if (cell(w, r, kFieldName) == name) return r;
    }
    return -1;
  }
  static QStringList names(const MainWindow& w) {
    QStringList n;
    for (int r = 0; r < w.list()->model()->rowCount(); ++r) n << cell(w, r, kFieldName);
    return n;
  }

  // The second measurement: one grew by half, one stayed, one was empty
  // and got a file, one lost two of its three MiB.
  void changeFolders() {
    fill("grew", "more", kMiB / 2);
    fill("new", "first", kMiB);
    fs::resize_file(folder("shrank") + "/first", kMiB);
  }

  // The window's seams with its message boxes kept and its questions
  // answered by `messages_`.
  MainWindowSeams answeringSeams() {
    MainWindowSeams seams = desktopSeams();
    seams.messages = &messages_;
    return seams;
  }
  // Every measurement the history keeps of the four folders, read apart
  // from the window's own connection.
  std::vector<std::vector<Measurement>> kept() const {
    HistoryOptions options;
    options.pruneOnOpen = false;
    HistoryStore store(options);
    std::vector<std::vector<Measurement>> out;
    for (const std::string& path : all()) out.push_back(store.series(path));
    return out;
  }
  static void select(MainWindow& w, std::initializer_list<int> rows) {
    w.list()->clearSelection();
    for (const int r : rows) {
      w.list()->selectionModel()->select(w.list()->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  static constexpr std::pair<const char*, std::uintmax_t> kFirst[] = {
      {"grew", kMiB}, {"same", 2 * kMiB}, {"new", 0}, {"shrank", 3 * kMiB}};
  test::TempDir state_, config_, folders_;
  test::RecordedMessages messages_;
};

TEST_F(HistoryColumnsTest, SecondMeasurementShowsPreviousSizeAndChangeAndSortsByThem) {
  {
    MainWindow first(desktopSeams());
    measure(first, all());
    ASSERT_EQ(first.list()->model()->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(cell(first, r, kFieldPrevious), QString()) << r;
      EXPECT_EQ(cell(first, r, kFieldChange), QString()) << r;
    }
    // They stand after the size columns, before the full path.
    const QHeaderView* header = first.list()->header();
    EXPECT_EQ(header->visualIndex(kFieldPrevious), 5);
    EXPECT_EQ(header->visualIndex(kFieldChange), 6);
    EXPECT_EQ(header->visualIndex(kFieldFullPath), 7);
  }
  changeFolders();
  MainWindow w(desktopSeams());
  measure(w, all());
  ASSERT_EQ(w.list()->model()->rowCount(), 4);
  const struct {
    const char* name;
    const char* previous;
    const char* change;
  } expected[] = {
      {"grew", "000001.0", "+000000.5 (+50.0%)"},
      {"same", "000002.0", "+000000.0 (+0.0%)"},
      {"new", "000000.0", "+000001.0"},
      {"shrank", "000003.0", "-000002.0 (-66.7%)"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const int r = rowOf(w, QString::fromLatin1(e.name));
    ASSERT_GE(r, 0);
    EXPECT_EQ(cell(w, r, kFieldPrevious), QString::fromLatin1(e.previous));
    EXPECT_EQ(cell(w, r, kFieldChange), QString::fromLatin1(e.change));
    const QString tip = w.list()->model()->index(r, kFieldChange).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("前回の測定: ") + QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"))))
        << tip.toStdString();
  }

  // A click on the change column: which grew most first, then the reverse.
  w.sortByColumn(kFieldChange + 1);
  EXPECT_EQ(names(w), (QStringList{"new", "grew", "same", "shrank"}));
  w.sortByColumn(kFieldChange + 1);
  EXPECT_EQ(names(w), (QStringList{"shrank", "same", "grew", "new"}));
  // The previous size sorts by its number.
  w.sortByColumn(kFieldPrevious + 1);
  EXPECT_EQ(names(w), (QStringList{"shrank", "same", "grew", "new"}));
  w.sortByColumn(kFieldPrevious + 1);
  EXPECT_EQ(names(w), (QStringList{"new", "grew", "same", "shrank"}));
}

TEST_F(HistoryColumnsTest, ForgettingAndRecordingOffLeaveTheRows) {
  { MainWindow first(desktopSeams()); measure(first, all()); }
  messages_.answer = true;
  {
    MainWindow w(answeringSeams());
    measure(w, all());
    const int grew = rowOf(w, QStringLiteral("grew"));
    w.list()->selectRow(grew);
    w.history()->forgetSelectedAction()->trigger();
    w.history()->settle();
    EXPECT_EQ(cell(w, grew, kFieldPrevious), QString());
    EXPECT_FALSE(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious).isEmpty());
    // Recording off is remembered for the next run.
    w.history()->recordAction()->trigger();
    EXPECT_FALSE(w.history()->recording());
    w.history()->settle();
  }
  {
    MainWindow w(answeringSeams());
    measure(w, all());
    EXPECT_FALSE(w.history()->recordAction()->isChecked());
    EXPECT_EQ(w.list()->model()->rowCount(), 4);
    EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("grew")), kFieldPrevious), QString());
    EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious), QStringLiteral("000002.0"));
    w.history()->forgetAllAction()->trigger();
    w.history()->settle();
    EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious), QString());
    w.history()->settle();
  }
  // Nothing was recorded while off, and everything is forgotten.
  HistoryStore store;
  EXPECT_TRUE(store.series(folder("same")).empty());
  EXPECT_TRUE(store.series(folder("grew")).empty());
}

// A sort by the history's columns moves the rows under the selection, which
// still names the folder picked: that one is forgotten, no other.
TEST_F(HistoryColumnsTest, ForgettingTheSelectedFolderAfterASortForgetsThatOne) {
  { MainWindow first(desktopSeams()); measure(first, all()); }
  changeFolders();
  messages_.answer = true;
  MainWindow w(answeringSeams());
  measure(w, all());
  w.list()->selectRow(rowOf(w, QStringLiteral("grew")));
  ASSERT_EQ(names(w), (QStringList{"grew", "same", "new", "shrank"}));
  w.sortByColumn(kFieldChange + 1);
  ASSERT_EQ(names(w), (QStringList{"new", "grew", "same", "shrank"}));
  w.sortByColumn(kFieldPrevious + 1);
  ASSERT_EQ(names(w), (QStringList{"new", "grew", "same", "shrank"}));
  w.sortByColumn(kFieldPrevious + 1);
  ASSERT_EQ(names(w), (QStringList{"shrank", "same", "grew", "new"}));
  w.history()->forgetSelectedAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("grew")), kFieldPrevious), QString());
  for (const char* kept : {"same", "new", "shrank"}) {
    EXPECT_FALSE(cell(w, rowOf(w, QString::fromLatin1(kept)), kFieldPrevious).isEmpty()) << kept;
  }
  HistoryStore store;
  EXPECT_TRUE(store.series(folder("grew")).empty());
  EXPECT_EQ(store.series(folder("shrank")).size(), 2u);
}

// A relocation taken back returns the empty folder's row where it stood,
// with its previous size; the history holds no measurement the undo made up.
TEST_F(HistoryColumnsTest, UndoneRelocationRecordsNothingAndTheRowKeepsItsPlaceAndPreviousSize) {
  { MainWindow first(desktopSeams()); measure(first, all()); }
  test::AnsweringPicker picker;
  picker.answer = folder("dest");
  fs::create_directories(*picker.answer);
  struct : MoveReview {
    bool confirm(std::vector<ReviewedFolder>&, const std::string&) override { return true; }
  } review;
  test::NoFileManager files;
  test::RecordedMessages messages;
  MainWindowSeams seams = desktopSeams();
  seams.picker = &picker;
  seams.review = &review;
  seams.fileManager = &files;
  seams.messages = &messages;
  {
    MainWindow w(seams);
    measure(w, all());
    ASSERT_EQ(names(w), (QStringList{"grew", "same", "new", "shrank"}));
    const QString previous = cell(w, 2, kFieldPrevious), change = cell(w, 2, kFieldChange);
    ASSERT_EQ(previous, QStringLiteral("000000.0"));
    w.moveZeroByteAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w));
    ASSERT_EQ(names(w), (QStringList{"grew", "same", "shrank"}));
    // The selection stays on its folder as the row returns above it.
    w.list()->selectRow(2);
    w.undoAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w));
    w.history()->settle();
    EXPECT_EQ(names(w), (QStringList{"grew", "same", "new", "shrank"}));
    EXPECT_EQ(cell(w, 2, kFieldPrevious), previous);
    EXPECT_EQ(cell(w, 2, kFieldChange), change);
    EXPECT_TRUE(fs::exists(folder("new")));
    const QModelIndexList selected = w.list()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 3);
    EXPECT_EQ(w.list()->currentIndex().row(), 3);
  }
  HistoryStore store;
  EXPECT_EQ(store.series(folder("new")).size(), 2u);
}

// Both commands ask first, naming how many folders and measurements go:
// No leaves the history and the rows as they were, Yes takes exactly those
// folders; with nothing left to take the user is told so, and not asked.
TEST_F(HistoryColumnsTest, ForgettingAsksFirstAndNoKeepsEverything) {
  { MainWindow first(desktopSeams()); measure(first, all()); }
  MainWindow w(answeringSeams());
  measure(w, all());  // every folder measured twice now
  const std::vector<std::vector<Measurement>> before = kept();
  ASSERT_EQ(before[0].size(), 2u);
  const auto previous = [&](const char* name) { return cell(w, rowOf(w, QString::fromLatin1(name)), kFieldPrevious); };
  const QString same = previous("same");
  ASSERT_FALSE(same.isEmpty());
  const std::string two = "2 個のフォルダの 4 件の測定を履歴から消去します。\n消去した履歴は元に戻せません。よろしいですか?";

  select(w, {rowOf(w, QStringLiteral("grew")), rowOf(w, QStringLiteral("same"))});
  messages_.answer = false;
  w.history()->forgetSelectedAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(messages_.asked, std::vector<std::string>{two});
  EXPECT_EQ(kept(), before);
  EXPECT_EQ(previous("same"), same);

  messages_.answer = true;
  w.history()->forgetSelectedAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(messages_.asked, (std::vector<std::string>{two, two}));
  const std::vector<std::vector<Measurement>> after = kept();
  EXPECT_TRUE(after[0].empty());  // grew
  EXPECT_TRUE(after[1].empty());  // same
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(previous("grew"), QString());
  EXPECT_EQ(previous("same"), QString());
  EXPECT_EQ(previous("shrank"), QStringLiteral("000003.0"));

  // Everything: No, then Yes.
  const std::string rest =
      "すべての履歴 (2 個のフォルダの 4 件の測定) を消去します。\n消去した履歴は元に戻せません。よろしいですか?";
  messages_.asked.clear();
  messages_.answer = false;
  w.history()->forgetAllAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(kept(), after);
  EXPECT_EQ(previous("shrank"), QStringLiteral("000003.0"));
  messages_.answer = true;
  w.history()->forgetAllAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(messages_.asked, (std::vector<std::string>{rest, rest}));
  for (const auto& series : kept()) EXPECT_TRUE(series.empty());
  for (int r = 0; r < 4; ++r) EXPECT_EQ(cell(w, r, kFieldPrevious), QString()) << r;

  // Nothing left: said, not asked.
  EXPECT_TRUE(messages_.shown.empty());
  w.history()->forgetAllAction()->trigger();
  w.history()->settle();
  select(w, {0});
  w.history()->forgetSelectedAction()->trigger();
  w.history()->settle();
  EXPECT_EQ(messages_.asked.size(), 2u);
  EXPECT_EQ(messages_.shown, (std::vector<std::string>{"消去する履歴はありません。", "消去する履歴はありません。"}));
}

// The question as the window shows it: a box over the window, No the
// default, so that Escape and Enter both keep the history; only Yes takes it.
TEST_F(HistoryColumnsTest, TheQuestionBoxKeepsTheHistoryUnlessYesIsPressed) {
  MainWindow w(desktopSeams());
  w.show();
  measure(w, {folder("grew")});
  ASSERT_EQ(kept()[0].size(), 1u);
  struct Seen {
    QString text, defaultButton, yes, no;
    bool overTheWindow = false;
  };
  // Answers the box that the command shows next by `press`.
  const auto answer = [&](const std::function<void(QMessageBox&)>& press) {
    Seen seen;
    QTimer::singleShot(0, &w, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) {
        ADD_FAILURE() << "no question shown";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      seen = {box->text(), box->defaultButton() ? box->defaultButton()->text() : QString(),
              box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text(), box->parentWidget() == &w};
      press(*box);
    });
    w.list()->selectRow(0);
    w.history()->forgetSelectedAction()->trigger();
    w.history()->settle();
    return seen;
  };
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    const Seen seen = answer([key](QMessageBox& box) { QTest::keyClick(&box, key); });
    EXPECT_EQ(seen.text, QStringLiteral("1 個のフォルダの 1 件の測定を履歴から消去します。\n"
                                        "消去した履歴は元に戻せません。よろしいですか?"));
    EXPECT_EQ(seen.defaultButton, QStringLiteral("いいえ(&N)"));
    EXPECT_EQ(seen.yes, QStringLiteral("はい(&Y)"));
    EXPECT_EQ(seen.no, QStringLiteral("いいえ(&N)"));
    EXPECT_TRUE(seen.overTheWindow);
    EXPECT_EQ(kept()[0].size(), 1u);
  }
  answer([](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
  EXPECT_TRUE(kept()[0].empty());
}

// Another program holding the file for writing: Yes forgets nothing, the
// user is told, and the rows keep their previous sizes.
TEST_F(HistoryColumnsTest, AHistoryHeldByAnotherProgramIsNotForgottenAndSaysSo) {
  { MainWindow first(desktopSeams()); measure(first, {folder("grew")}); }
  MainWindow w(answeringSeams());
  measure(w, {folder("grew")});
  const std::vector<std::vector<Measurement>> before = kept();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((state_.path() + "/orvane/history.sqlite3").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  messages_.answer = true;
  w.list()->selectRow(0);
  w.history()->forgetSelectedAction()->trigger();
  w.history()->settle();
  w.history()->forgetAllAction()->trigger();
  w.history()->settle();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(messages_.asked.size(), 2u);
  EXPECT_EQ(messages_.shown, (std::vector<std::string>{"履歴を消去できませんでした。", "履歴を消去できませんでした。"}));
  EXPECT_EQ(kept(), before);
  EXPECT_EQ(cell(w, 0, kFieldPrevious), QStringLiteral("000001.0"));
}

// A history file the program cannot use is kept aside as it was, said once
// in the status bar, and a new one records the list; the next window finds
// that one and says nothing.
TEST_F(HistoryColumnsTest, BadHistoryFileIsKeptAsideForANewOneAndSaidOnce) {
  const std::string folder = state_.path() + "/orvane";
  fs::create_directories(folder);
  std::ofstream(folder + "/history.sqlite3") << "not a database, the user's own words\n";
  {
    MainWindow w(desktopSeams());
    w.history()->settle();
    EXPECT_EQ(w.statusText(), QStringLiteral("履歴ファイルが使えなかったため、別の名前で残して新しい履歴を始めました。"));
    measure(w, all());
    EXPECT_EQ(w.list()->model()->rowCount(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(cell(w, r, kFieldPrevious), QString());
  }
  EXPECT_EQ(test::readFile(test::keptAsideIn(folder)), "not a database, the user's own words\n");
  MainWindow w(desktopSeams());
  w.history()->settle();
  EXPECT_EQ(w.statusText(), QString());
  measure(w, all());
  EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious), QStringLiteral("000002.0"));
}

// The save dialog's answer: a file in the test's folder, with or without
// the history's two fields.
class ChosenFile : public SaveDialog {
 public:
  explicit ChosenFile(std::string path) : path_(std::move(path)) {}
  bool with = false;
  bool exec() override {
    EXPECT_TRUE(offerHistory);
    fileName = path_;
    includeHistory = with;
    return true;
  }

 private:
  std::string path_;
};

TEST_F(HistoryColumnsTest, ExportAddsTheTwoFieldsOnlyWhenAsked) {
  { MainWindow first(desktopSeams()); measure(first, {folder("grew")}); }
  changeFolders();
  const std::string path = folder("grew");
  const std::string sizes = ",00.0,000001.5,00001536.0,00001572864,";
  const std::string file = folders_.path() + "/list.csv";
  ChosenFile dialog(file);
  MainWindowSeams seams = desktopSeams();
  seams.saveDialog = &dialog;
  MainWindow w(seams);
  measure(w, {folder("grew")});
  for (const bool with : {false, true}) {
    SCOPED_TRACE(with);
    dialog.with = with;
    w.exportCsv();
    ASSERT_TRUE(test::waitForJobs(w));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "grew" + sizes + path + (with ? ",000001.0,+000000.5 (+50.0%)" : "") + "\r\n");
  }
}

// The trend window of a folder measured three times: the axis a line one
// device pixel wide, the newest point marked in the line's colour.
TEST_F(HistoryColumnsTest, TrendIsDrawnAtTheScreensPixels) {
  for (int run = 0; run < 2; ++run) {
    MainWindow w(desktopSeams());
    measure(w, {folder("grew")});
    fill("grew", "run" + std::to_string(run), kMiB);
  }
  MainWindow w(desktopSeams());
  w.show();
  measure(w, {folder("grew")});
  w.list()->setCurrentIndex(w.list()->model()->index(0, 0));
  w.history()->trendAction()->trigger();
  w.history()->settle();
  auto* chart = w.findChild<TrendChart*>();
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->series().size(), 3u);
  chart->resize(380, 180);
  const qreal ratio = chart->devicePixelRatioF();
  EXPECT_DOUBLE_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
  const QImage picture = chart->grab().toImage();
  ASSERT_EQ(picture.width(), qRound(380 * ratio));
  // Left for a reader to look at.
  fs::create_directories(ORVANE_TEST_OUTPUT_DIR);
  picture.save(QStringLiteral(ORVANE_TEST_OUTPUT_DIR "/trend_%1x.png").arg(ratio));

  const QColor line = chart->palette().highlight().color();
  const QPointF newest = chart->newestPoint() * ratio;
  EXPECT_EQ(picture.pixelColor(newest.toPoint()), line);

  // The vertical axis: one column of device pixels in the text colour
  // halfway up, its neighbours the ground.
  const QRectF area = chart->plotArea();
  const int y = qRound((area.top() + area.bottom()) / 2 * ratio);
  const int x = static_cast<int>(std::floor(area.left() * ratio));
  EXPECT_EQ(picture.pixelColor(x, y), chart->palette().text().color());
  EXPECT_EQ(picture.pixelColor(x - 1, y), chart->palette().base().color());
  EXPECT_EQ(picture.pixelColor(x + 1, y), chart->palette().base().color());
}

}  // namespace
}  // namespace orvane
