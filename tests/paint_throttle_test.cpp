// Yields during a drop: what the program posts itself runs at the very next
// yield, timers (and so window-system news) within a few milliseconds, and
// the window paints at most ten times a second however often it yields, and
// on time when the yields stop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/qt/paint_throttle.h"

namespace orvane {
namespace {

class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

struct Shown {
  PaintCounter window;
  Shown() {
    window.resize(200, 100);
    window.show();
    QCoreApplication::processEvents();
    window.paints = 0;
  }
};

TEST(PaintThrottle, PostedCallsRunAtTheNextYieldAndTimersSoonAfter) {
  Shown shown;
  PaintThrottle throttle(&shown.window, nullptr);
  throttle.yield();  // has just asked the window system

  bool queuedRan = false;
  QMetaObject::invokeMethod(&shown.window, [&] { queuedRan = true; }, Qt::QueuedConnection);
  throttle.yield();
  EXPECT_TRUE(queuedRan);

  bool timerFired = false;
  QTimer::singleShot(0, &shown.window, [&] { timerFired = true; });
  QElapsedTimer clock;
  clock.start();
  while (!timerFired && clock.elapsed() < 1000) throttle.yield();
  EXPECT_TRUE(timerFired);
}

TEST(PaintThrottle, PaintsAtMostTenTimesASecondAndNothingIsLost) {
  Shown shown;
  int yields = 0;
  int beforePaints = 0;
  QElapsedTimer clock;
  {
    // The work before a paint (showing new rows) at most every 200 ms.
    PaintThrottle throttle(&shown.window, [&] { ++beforePaints; }, 100, 200);
    clock.start();
    while (clock.elapsed() < 450) {
      shown.window.update();
      throttle.yield();
      ++yields;
    }
    EXPECT_GE(shown.window.paints, 1);
    EXPECT_LE(shown.window.paints, clock.elapsed() / 100 + 2);
    EXPECT_GE(beforePaints, 1);
    EXPECT_LE(beforePaints, clock.elapsed() / 200 + 1);
    EXPECT_GT(yields, 1000);
    beforePaints = 0;
    shown.window.paints = 0;
    shown.window.update();
    throttle.yield();
  }
  // The request held back at the end is painted once the throttle is gone,
  // after the work before a paint.
  EXPECT_EQ(beforePaints, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.window.paints, 1);
}

TEST(PaintThrottle, HeldRepaintIsPaintedOnTimeWhenTheYieldsStop) {
  // A yield holds the repaint, then a long size query only pumps events.
  Shown shown;
  int beforePaints = 0;
  PaintThrottle throttle(&shown.window, [&] { ++beforePaints; }, 100, 200);
  shown.window.update();
  throttle.yield();
  EXPECT_EQ(shown.window.paints, 0);
  QElapsedTimer clock;
  clock.start();
  while (shown.window.paints == 0 && clock.elapsed() < 2000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_EQ(shown.window.paints, 1);
  // The work before a paint was not due yet at the first interval; its
  // own interval is kept too.
  EXPECT_EQ(beforePaints, 0);
  // Later repaints inside the query are not held.
  shown.window.update();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.window.paints, 2);
}

}  // namespace
}  // namespace orvane
