// The history as the user sees it in the window: the same folders measured
// twice, with files added and taken away in between, show their previous
// size and the change, sort by them, and forget them on command; the trend
// of a folder's size drawn sharp at the screen's scale (this program runs
// under CTest at QT_SCALE_FACTOR 1 and 2).
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QSettings>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/window_seams.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "window_jobs.h"
#include "folder_list/trend_view.h"
#include "fs_fixture.h"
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

  static constexpr std::pair<const char*, std::uintmax_t> kFirst[] = {
      {"grew", kMiB}, {"same", 2 * kMiB}, {"new", 0}, {"shrank", 3 * kMiB}};
  test::TempDir state_, config_, folders_;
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
  {
    MainWindow w(desktopSeams());
    measure(w, all());
    const int grew = rowOf(w, QStringLiteral("grew"));
    w.list()->selectRow(grew);
    w.history()->forgetSelectedAction()->trigger();
    EXPECT_EQ(cell(w, grew, kFieldPrevious), QString());
    EXPECT_FALSE(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious).isEmpty());
    // Recording off is remembered for the next run.
    w.history()->recordAction()->trigger();
    EXPECT_FALSE(w.history()->recording());
    w.history()->settle();
  }
  {
    MainWindow w(desktopSeams());
    measure(w, all());
    EXPECT_FALSE(w.history()->recordAction()->isChecked());
    EXPECT_EQ(w.list()->model()->rowCount(), 4);
    EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("grew")), kFieldPrevious), QString());
    EXPECT_EQ(cell(w, rowOf(w, QStringLiteral("same")), kFieldPrevious), QStringLiteral("000002.0"));
    w.history()->forgetAllAction()->trigger();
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
  MainWindow w(desktopSeams());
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

TEST_F(HistoryColumnsTest, BadHistoryFileLeavesTheListWorkingAndSaysSoOnce) {
  fs::create_directories(state_.path() + "/orvane");
  std::ofstream(state_.path() + "/orvane/history.sqlite3") << "not a database, the user's own words\n";
  MainWindow w(desktopSeams());
  w.history()->settle();
  const QString notice = w.statusText();
  EXPECT_FALSE(notice.isEmpty());
  measure(w, all());
  EXPECT_EQ(w.list()->model()->rowCount(), 4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(cell(w, r, kFieldPrevious), QString());
  std::ifstream in(state_.path() + "/orvane/history.sqlite3");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "not a database, the user's own words\n");
}

// The save dialog's answer: a file in the test's folder, with or without
// the history's two fields.
class ChosenFile : public SaveDialog {
 public:
  explicit ChosenFile(std::string path) : path_(std::move(path)) {}
  bool with = false;
  Result<void> exec() override {
    EXPECT_TRUE(offerHistory);
    fileName = path_;
    includeHistory = with;
    return {};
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
