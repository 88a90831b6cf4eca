// The main window on a real X server scaled by QT_SCALE_FACTOR (run by
// scaled_list_test.sh at 1, 1.5 and 2): the layout keeps its logical pixels,
// and the row pictures the server shows are the ones drawn at the screen's
// pixels, with one-pixel outlines, not the 16-pixel ones enlarged. Leaves a
// screenshot of the window in the output folder for each scale.
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "app/window_seams.h"
#include "folder_list/main_window.h"
#include "row_kind_names.h"
#include "picture_measures.h"
#include "platform/qt/image_list.h"
#include "platform/qt/report_list.h"

namespace orvane {
namespace {

struct ShownRow {
  RowKind key;
  bool ghosted;
};

constexpr ShownRow kRows[] = {
    {RowKind::Ordinary, false}, {RowKind::Empty, false},     {RowKind::Large, false},
    {RowKind::Unreadable, true}, {RowKind::MoveFailed, false},
};

bool nearColour(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 && std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// Where the opaque pixels of picture appear in shot within area, if anywhere.
std::optional<QPoint> find(const QImage& shot, const QRect& area, const QImage& picture) {
  for (int y = area.top(); y + picture.height() <= area.bottom() + 1; ++y)
    for (int x = area.left(); x + picture.width() <= area.right() + 1; ++x) {
      bool all = true;
      for (int py = 0; all && py < picture.height(); ++py)
        for (int px = 0; all && px < picture.width(); ++px) {
          const QRgb p = picture.pixel(px, py);
          all = qAlpha(p) != 255 || nearColour(p, shot.pixel(x + px, y + py));
        }
      if (all) return QPoint(x, y);
    }
  return std::nullopt;
}

QString scaleName(double ratio) { return QString::number(ratio) + QLatin1Char('x'); }

TEST(ScaledList, LayoutStaysLogicalAndRowPicturesAreDrawnAtTheScreensPixels) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run by scaled_list_test.sh";
  MainWindow w(desktopSeams());
  for (const ShownRow& r : kRows) {
    appendRowOfKind(w.rows(), r.key);
  }
  // Keep the pointer off the list, so that no row is drawn hovered.
  QCursor::setPos(w.screen()->geometry().bottomRight());
  w.move(40, 40);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(300);

  const double ratio = w.devicePixelRatio();
  EXPECT_DOUBLE_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
  // The layout in logical pixels, as on a plain screen.
  // The designed height; a width that shows every column (the path at its
  // designed width beside the room for a scroll bar), or all the screen
  // has.
  EXPECT_EQ(w.height(), 369 + w.menuBar()->sizeHint().height());
  const int available = w.screen()->availableGeometry().width();
  if (w.width() < available) {
    const QHeaderView* header = w.list()->header();
    EXPECT_LE(header->sectionViewportPosition(kFieldFullPath) + 67 + w.list()->verticalScrollBar()->sizeHint().width(),
              w.list()->viewport()->width());
  } else {
    EXPECT_EQ(w.width(), available);
  }
  EXPECT_EQ(w.minimumSize(), QSize(480, 320));
  EXPECT_EQ(w.list()->geometry().topLeft(), QPoint(7, 7));
  EXPECT_EQ(w.list()->iconSize(), QSize(16, 16));

  // What the X server shows, in its own (device) pixels.
  const QPixmap grabbed = w.screen()->grabWindow(w.winId());
  ASSERT_EQ(grabbed.size(), w.size() * ratio);
  const QImage shot = grabbed.toImage().convertToFormat(QImage::Format_ARGB32);
  const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/scaled_list_%1.png").arg(scaleName(ratio))));

  const QWidget* viewport = w.list()->viewport();
  for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row) {
    const ShownRow& r = kRows[static_cast<std::size_t>(row)];
    SCOPED_TRACE(std::string(rowKindName(r.key)));
    const QRect cell = w.list()->visualRect(w.list()->model()->index(row, 0));
    const QRect logical(viewport->mapTo(&w, cell.topLeft()), cell.size());
    const QRect area(QPointF(logical.topLeft() * ratio).toPoint(), QPointF(logical.bottomRight() * ratio).toPoint());

    const QImage drawn = rowIcon(r.key, r.ghosted).pixmap(QSize(16, 16), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), QSize(16, 16) * ratio);
    const std::optional<QPoint> at = find(shot, area, drawn);
    ASSERT_TRUE(at.has_value()) << "the picture drawn at " << ratio << " is not on screen";

    const QImage plain = rowIcon(r.key, r.ghosted).pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    if (ratio == 1.0) continue;
    const QImage enlarged = plain.scaled(drawn.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_FALSE(find(shot, area, enlarged).has_value()) << "the 16-pixel picture shows enlarged";

    // On screen, as in the picture: the outline is one device pixel wide
    // and meets the list's ground without a blurred seam.
    if (r.key == RowKind::Ordinary || r.key == RowKind::Empty || r.key == RowKind::Large) {
      const QImage icon = shot.copy(QRect(*at, drawn.size()));
      const QRgb ground = shot.pixel(area.right(), area.center().y());
      const test::LeftEdge edge = test::medianLeftEdge(
          icon, [&](QRgb p) { return nearColour(p, ground); }, [&](QRgb p) { return test::outlineGrey(p); });
      EXPECT_EQ(edge.ramp, 0);
      EXPECT_EQ(edge.line, 1);
    }
  }
}

}  // namespace
}  // namespace orvane
