// The main window as a Wayland client (run by wayland_test.sh under a
// headless weston): it shows with its caption and minimum size, is exposed
// and painted, and closing it ends the event loop. Prints the frame Qt
// reports around the client area, which on Wayland is Qt's own decoration.
#include <QApplication>
#include <QDir>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <iostream>

#include "folder_list/main_window.h"

namespace orvane {
namespace {

int distinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

TEST(WaylandWindow, ShowsWithItsCaptionAndMinimumSizeAndCloses) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland")) << "run by wayland_test.sh";
  bool lastClosed = false;
  QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&lastClosed] { lastClosed = true; });

  FrmM w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QWindow* window = w.windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), QStringLiteral("Orvane - Directory Size View"));
  EXPECT_EQ(window->minimumSize(), QSize(480, 320));
  EXPECT_TRUE(window->isExposed());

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
  const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(shot.save(dir + QStringLiteral("/wayland_client_grab.png")));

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
