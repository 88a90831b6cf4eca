// The main window in the program's own look (its font and style), offscreen
// on a 1920 × 1200 screen, at QT_SCALE_FACTOR 1, 1.5 and 2 (CTest runs it
// at each): every menu text and column text is drawn whole, the path column
// takes the rest of the width, the first size shows every column, and the
// geometry and column widths the user left come back in the next window
// without changing which columns show or in which order.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/window_seams.h"
#include "drawn_texts.h"
#include "folder_list/main_window.h"
#include "folder_list/row_texts.h"
#include "fs_fixture.h"
#include "platform/qt/program_look.h"
#include "platform/qt/report_list.h"
#include "platform/qt/user_settings.h"
#include "platform/twips.h"

namespace orvane {
namespace {

using test::DrawnTexts;
using test::withoutAccessKey;

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kHeaderKey = QStringLiteral("list/header");
const QChar kEllipsis(0x2026);

const ByteCount kTiB(std::uint64_t{1} << 40);
// 4.4 TiB, and 16 EiB: the largest folder the columns are made for.
const ByteCount kFourPointFourTiB(static_cast<std::uint64_t>(4.4 * (std::uint64_t{1} << 40)));
const ByteCount kSixteenEiB = ByteCount::fromHalves(1, 0);

class WindowLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useProgramLook(*qApp); }
  // Every case starts as a first start does: nothing kept.
  WindowLayoutTest() {
    QSettings settings = userSettings();
    settings.remove(kGeometryKey);
    settings.remove(kHeaderKey);
  }

  std::unique_ptr<MainWindow> window(bool history = true) {
    MainWindowSeams seams = desktopSeams();
    seams.keepHistory = history;
    return std::make_unique<MainWindow>(seams);
  }
  static void show(MainWindow& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
  }
  // Closes the window as its close button does and waits until its layout
  // is in the settings file.
  static void closeAndKeep(MainWindow& w) {
    bool written = false;
    bool answered = false;
    QObject::connect(&w, &MainWindow::layoutWritten, [&](bool ok) {
      answered = true;
      written = ok;
    });
    ASSERT_TRUE(w.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    ASSERT_TRUE(written);
  }
  std::size_t addRow(MainWindow& w, const std::string& name, ByteCount bytes, std::optional<ByteCount> previous = {}) {
    const std::size_t row = w.rows().add(name);
    // Paths of the run's own: the history has never seen them, so no
    // previous size of its own comes to replace the one set here.
    w.rows().setMeasured(row, {bytes, 1}, tmp_ / name);
    if (previous) w.rows().setPrevious(row, PreviousSize{0, *previous});
    return row;
  }

  test::TempDir tmp_;
};

// The text of each cell of a column, as the model gives it to the view.
QStringList cellTexts(const MainWindow& w, int column) {
  QStringList texts;
  for (int row = 0; row < w.list()->model()->rowCount(); ++row) {
    const QString text = w.list()->model()->index(row, column).data().toString();
    if (!text.isEmpty()) texts << text;
  }
  return texts;
}

double scale() { return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble(); }

// Each menu's texts, drawn: every item's text is there whole, and nothing
// is elided.
void expectWholeTexts(QMenu& menu, const std::string& name) {
  SCOPED_TRACE(name);
  menu.ensurePolished();
  menu.resize(menu.sizeHint());
  const QStringList drawn = DrawnTexts::of(menu, scale());
  const QString all = drawn.join(QString());
  EXPECT_FALSE(all.contains(kEllipsis)) << all.toStdString();
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    const QString text = withoutAccessKey(action->text());
    EXPECT_TRUE(all.contains(text)) << text.toStdString() << " not whole in " << all.toStdString();
    if (QMenu* submenu = action->menu()) expectWholeTexts(*submenu, withoutAccessKey(action->text()).toStdString());
  }
}

TEST_F(WindowLayoutTest, EveryMenuDrawsItsTextsWhole) {
  ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), scale());
  const auto w = window();
  show(*w);
  for (QAction* bar : w->menuBar()->actions()) {
    if (QMenu* menu = bar->menu()) expectWholeTexts(*menu, withoutAccessKey(bar->text()).toStdString());
  }
  // The list's context menu: its own actions, as Qt shows them on a right
  // click.
  QMenu context;
  context.addActions(w->list()->actions());
  ASSERT_FALSE(context.actions().isEmpty());
  expectWholeTexts(context, "context menu");

  const QString bar = DrawnTexts::of(*w->menuBar(), scale()).join(QString());
  for (const QAction* action : w->menuBar()->actions()) EXPECT_TRUE(bar.contains(withoutAccessKey(action->text())));
}

// The list's cells and titles as drawn, against what the model holds.
void expectColumnsDrawnWhole(MainWindow& w, std::initializer_list<int> columns) {
  const QString cells = DrawnTexts::of(*w.list()->viewport(), scale()).join(QString());
  const QString titles = DrawnTexts::of(*w.list()->header(), scale()).join(QString());
  EXPECT_FALSE(cells.contains(kEllipsis)) << cells.toStdString();
  EXPECT_FALSE(titles.contains(kEllipsis)) << titles.toStdString();
  for (const int column : columns) {
    SCOPED_TRACE(kReportColumns[column].title);
    EXPECT_TRUE(titles.contains(QString::fromLatin1(kReportColumns[column].title)));
    for (const QString& text : cellTexts(w, column)) {
      EXPECT_TRUE(cells.contains(text)) << text.toStdString() << " not whole in " << cells.toStdString();
    }
  }
}

TEST_F(WindowLayoutTest, SizeColumnsShowTheirLargestTextsWhole) {
  const auto w = window();
  addRow(*w, "big", kFourPointFourTiB, kTiB);
  addRow(*w, "largest", kSixteenEiB);
  // Grown by 16 EiB to a thousand times its size.
  const ByteCount before(UINT64_MAX / 999);
  addRow(*w, "grown most", before + kSixteenEiB, before);
  addRow(*w, "grown", ByteCount(std::uint64_t{12345} << 20), ByteCount(std::uint64_t{6345} << 20));
  // Wide enough for every column, whatever the screen: the cells' widths
  // are their own.
  w->resize(2400, 600);
  show(*w);
  const QHeaderView* header = w->list()->header();
  EXPECT_EQ(fieldText(w->rows().at(0), kFieldKb), "4724464025.6");
  EXPECT_EQ(fieldText(w->rows().at(1), kFieldKb), "18014398509481984.0");
  EXPECT_EQ(fieldText(w->rows().at(2), kFieldChange), "+17592186044416.0 (+99900.0%)");
  EXPECT_EQ(fieldText(w->rows().at(3), kFieldChange), "+006000.0 (+94.6%)");
  expectColumnsDrawnWhole(*w, {kFieldGb, kFieldMb, kFieldKb, kFieldBytes, kFieldPrevious, kFieldChange});

  // In the font's metrics too: the widest text the KB column holds, and
  // the 4.4 TiB one, inside the cell's margins.
  const QFontMetrics metrics(w->list()->font());
  const int margin = w->list()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->list()) + 1;
  for (const std::size_t row : {0u, 1u}) {
    const QString kb = QString::fromStdString(fieldText(w->rows().at(row), kFieldKb));
    EXPECT_LE(metrics.horizontalAdvance(kb), header->sectionSize(kFieldKb) - 2 * margin) << kb.toStdString();
  }
  EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("88888888888888888.8")), header->sectionSize(kFieldKb) - 2 * margin);

  // No column narrower than designed.
  for (int column = 0; column < kReportColumnCount; ++column) {
    SCOPED_TRACE(kReportColumns[column].title);
    EXPECT_GE(header->sectionSize(column), pixelsFromTwips(kReportColumns[column].widthTwips));
  }
}

TEST_F(WindowLayoutTest, PathColumnIsLastAndReachesTheRightEdge) {
  for (const bool history : {true, false}) {
    SCOPED_TRACE(history ? "with the history" : "without the history");
    const auto w = window(history);
    const std::string path = tmp_ / "Projects/orvane";
    const std::size_t row = w->rows().add("long");
    w->rows().setMeasured(row, {1, 1}, path);
    w->resize(1500, 500);
    show(*w);
    const QHeaderView* header = w->list()->header();
    if (history) {
      EXPECT_EQ(header->logicalIndex(header->count() - 1), kFieldFullPath);
    }
    const int last = header->logicalIndex(header->count() - 1);
    for (const int width : {1500, 1300, 1800}) {
      SCOPED_TRACE(width);
      w->resize(width, 500);
      QCoreApplication::processEvents();
      const int viewport = w->list()->viewport()->width();
      ASSERT_LT(header->length() - header->sectionSize(last), viewport);
      EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), viewport);
    }
    w->resize(1800, 500);
    QCoreApplication::processEvents();
    if (history) {
      const QString cells = DrawnTexts::of(*w->list()->viewport(), scale()).join(QString());
      EXPECT_TRUE(cells.contains(QString::fromStdString(path))) << cells.toStdString();
    }
  }
}

// On a first start, and with a settings file an earlier version left
// (other keys, none of the layout's): the designed height, and a width that
// shows every column, the path at its designed width, unless the screen is
// narrower.
TEST_F(WindowLayoutTest, FirstStartShowsEveryColumnWithinTheScreen) {
  for (const bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile ? "an earlier version's settings" : "no settings");
    if (earlierFile) {
      QSettings settings = userSettings();
      settings.setValue(QStringLiteral("history/record"), true);
      settings.setValue(QStringLiteral("export/fileType"), 2);
    }
    const auto w = window();
    show(*w);
    const QRect available = w->screen()->availableGeometry();
    EXPECT_EQ(w->height(), std::min(369 + w->menuBar()->height(), available.height()));
    EXPECT_GT(w->width(), 545);
    const QHeaderView* header = w->list()->header();
    const int path = pixelsFromTwips(kReportColumns[kFieldFullPath].widthTwips);
    const int shown = w->list()->viewport()->width() - w->list()->verticalScrollBar()->sizeHint().width();
    if (w->width() < available.width()) {
      EXPECT_GE(shown - header->sectionViewportPosition(kFieldFullPath), path) << "the path column lies outside";
      EXPECT_FALSE(w->list()->horizontalScrollBar()->isVisible());
    } else {
      EXPECT_EQ(w->width(), available.width()) << "no wider than the screen";
    }
  }
}

TEST_F(WindowLayoutTest, GeometryAndColumnWidthsComeBackInTheNextWindow) {
  QRect geometry;
  int kb = 0;
  int name = 0;
  {
    const auto first = window();
    show(*first);
    // Within the screen at every scale, as restoring puts a window there.
    first->setGeometry(QRect(QPoint(30, 40), QSize(900, 500)));
    first->list()->header()->resizeSection(kFieldKb, 250);
    first->list()->header()->resizeSection(kFieldName, 211);
    QCoreApplication::processEvents();
    geometry = first->geometry();
    kb = first->list()->header()->sectionSize(kFieldKb);
    name = first->list()->header()->sectionSize(kFieldName);
    closeAndKeep(*first);
  }
  EXPECT_FALSE(userSettings().value(kGeometryKey).toByteArray().isEmpty());
  EXPECT_FALSE(userSettings().value(kHeaderKey).toByteArray().isEmpty());
  const auto next = window();
  show(*next);
  EXPECT_EQ(next->geometry(), geometry);
  const QHeaderView* header = next->list()->header();
  EXPECT_EQ(header->sectionSize(kFieldKb), kb);
  EXPECT_EQ(header->sectionSize(kFieldName), name);
  EXPECT_EQ(header->logicalIndex(header->count() - 1), kFieldFullPath);
}

// What the header kept is the widths alone: a state left by a window whose
// columns stood in another order, hid one and showed a sort indicator
// changes none of that in the next window, whose path column still
// stretches. A state of an earlier version's six columns gives those their
// widths; one that cannot be read changes nothing.
TEST_F(WindowLayoutTest, KeptColumnWidthsLeaveTheOrderAndWhichColumnsShow) {
  // A window as it starts, for what the next one must keep of its own.
  const auto fresh = window();
  const QHeaderView* own = fresh->list()->header();
  int gb = 0;
  {
    const auto first = window(false);  // Previous and Change after the path
    show(*first);
    first->resize(2000, 500);
    QCoreApplication::processEvents();
    QHeaderView* header = first->list()->header();
    ASSERT_EQ(header->logicalIndex(header->count() - 1), kFieldChange);
    ASSERT_GT(header->sectionSize(kFieldChange), 2 * own->sectionSize(kFieldChange)) << "stretched";
    header->resizeSection(kFieldGb, 181);
    header->hideSection(kFieldBytes);
    header->setSortIndicatorShown(!own->isSortIndicatorShown());
    header->setSortIndicator(kFieldMb, Qt::DescendingOrder);
    gb = header->sectionSize(kFieldGb);
    closeAndKeep(*first);
  }
  {
    const auto next = window();
    show(*next);
    const QHeaderView* header = next->list()->header();
    EXPECT_EQ(header->visualIndex(kFieldPrevious), 5);
    EXPECT_EQ(header->visualIndex(kFieldChange), 6);
    EXPECT_EQ(header->visualIndex(kFieldFullPath), 7);
    EXPECT_EQ(header->isSectionHidden(kFieldBytes), own->isSectionHidden(kFieldBytes));
    EXPECT_EQ(header->isSortIndicatorShown(), own->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), own->sortIndicatorSection());
    EXPECT_TRUE(header->stretchLastSection());
    EXPECT_TRUE(header->sectionsClickable());
    EXPECT_FALSE(header->sectionsMovable());
    EXPECT_EQ(header->sectionSize(kFieldGb), gb);
    EXPECT_EQ(header->sectionSize(kFieldChange), own->sectionSize(kFieldChange))
        << "the width it had stretched to in the first window";
    EXPECT_EQ(header->sectionViewportPosition(kFieldFullPath) + header->sectionSize(kFieldFullPath),
              next->list()->viewport()->width());
  }
  {
    QStandardItemModel six(1, 6);
    QHeaderView earlier(Qt::Horizontal);
    earlier.setModel(&six);
    earlier.resizeSection(kFieldGb, 177);
    userSettings().setValue(kHeaderKey, earlier.saveState());
    const auto next = window();
    const QHeaderView* header = next->list()->header();
    EXPECT_EQ(header->sectionSize(kFieldGb), 177);
    EXPECT_EQ(header->sectionSize(kFieldChange), own->sectionSize(kFieldChange));
    EXPECT_EQ(header->logicalIndex(header->count() - 1), kFieldFullPath);
  }
  userSettings().setValue(kHeaderKey, QByteArray("not a header's state"));
  const auto last = window();
  for (int column = 0; column < kReportColumnCount; ++column) {
    EXPECT_EQ(last->list()->header()->sectionSize(column), own->sectionSize(column));
  }
}

}  // namespace
}  // namespace orvane
