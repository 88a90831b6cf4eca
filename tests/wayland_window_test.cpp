// The main window as a Wayland client (run by wayland_test.sh under a
// headless weston, at the output scale ORVANE_TEST_OUTPUT_SCALE): it shows
// with its caption and minimum size at the output's scale, is exposed and
// painted with its row pictures drawn at that scale, and closing it ends
// the event loop. Prints the frame Qt reports around the client area, which
// on Wayland is Qt's own decoration.
#include <QApplication>
#include <QDir>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <iostream>

#include "app/window_seams.h"
#include "folder_list/main_window.h"
#include "row_kind_names.h"
#include "platform/qt/image_list.h"
#include "platform/qt/report_list.h"

namespace orvane {
namespace {

int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

// Whether the opaque pixels of picture appear somewhere in area.
bool contains(const QImage& area, const QImage& picture) {
  for (int y = 0; y + picture.height() <= area.height(); ++y)
    for (int x = 0; x + picture.width() <= area.width(); ++x) {
      bool all = true;
      for (int py = 0; all && py < picture.height(); ++py)
        for (int px = 0; all && px < picture.width(); ++px) {
          const QRgb p = picture.pixel(px, py);
          all = qAlpha(p) != 255 || p == area.pixel(x + px, y + py);
        }
      if (all) return true;
    }
  return false;
}

TEST(WaylandWindow, ShowsWithItsCaptionAndMinimumSizeAndCloses) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland")) << "run by wayland_test.sh";
  bool lastClosed = false;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&lastClosed] { lastClosed = true; });

  MainWindow w(desktopSeams());
  for (RowKind kind : kAllRowKinds) appendRowOfKind(w.rows(), kind);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWindow* window = w.windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), QStringLiteral("Orvane - Directory Size View"));
  EXPECT_EQ(window->minimumSize(), QSize(480, 320));
  EXPECT_TRUE(window->isExposed());
  const double scale = qEnvironmentVariable("ORVANE_TEST_OUTPUT_SCALE", QStringLiteral("1")).toDouble();
  EXPECT_DOUBLE_EQ(w.devicePixelRatio(), scale);

  const QMargins frame = window->frameMargins();
  std::cout << "client " << w.width() << "x" << w.height() << ", frame margins left " << frame.left() << " top "
            << frame.top() << " right " << frame.right() << " bottom " << frame.bottom() << ", outer "
            << w.frameGeometry().width() << "x" << w.frameGeometry().height() << "\n";
  // The minimum holds for the client area; the frame only adds to it.
  for (QSize asked : {QSize(300, 200), QSize(545, 400)}) {
    SCOPED_TRACE(asked.width());
    w.resize(asked);
    QTest::qWait(200);
    EXPECT_GE(w.width(), 480);
    EXPECT_GE(w.height(), 320);
    EXPECT_GE(w.frameGeometry().width(), 480);
    EXPECT_GE(w.frameGeometry().height(), 320);
  }

  // Painted: menus, header and list, not an empty buffer.
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.size(), w.size() * w.devicePixelRatio());
  EXPECT_GT(distinctColours(shot), 16);
  // The first row's picture, drawn at the output's scale, is in the picture.
  const QImage drawn = rowIcon(RowKind::Ordinary).pixmap(QSize(16, 16), scale).toImage().convertToFormat(QImage::Format_ARGB32);
  const QRect cell = w.list()->visualRect(w.list()->model()->index(0, 0));
  const QPoint origin = w.list()->viewport()->mapTo(&w, cell.topLeft()) * scale;
  const QImage area = shot.convertToFormat(QImage::Format_ARGB32).copy(QRect(origin, cell.size() * scale));
  EXPECT_TRUE(contains(area, drawn)) << "no row picture drawn at " << scale;
  const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/wayland_client_grab_%1x.png").arg(scale)));

  // Closed from the event loop, as a click on the close button is: the loop
  // ends, which is what ends the program.
  bool closed = false, timedOut = false;
  QTimer::singleShot(0, &w, [&] { closed = w.close(); });
  QTimer::singleShot(5000, qApp, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(lastClosed);
}

}  // namespace
}  // namespace orvane
