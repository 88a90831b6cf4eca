#pragma once
// Lets a window repaint ten times a second while a loop yields to
// the event loop far more often than that.

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace orvane {

// While one exists, yield() processes all pending events, but the window's
// repaints are held back unless the last one is more than an interval ago.
// Painting a list after every small folder of a drop would cost far more
// than measuring the folders. Held repaints are not lost: the window paints
// everything outstanding at the next interval, when the throttle ends, and
// at once when a dialog's own event loop starts inside a yield. "At the next
// interval" holds also when the yields stop: a size query that takes long
// pumps events but does not yield, and a timer then lets the held repaint
// through, so the window shows the query from its start.
//
// Asking the window system for news costs some ten microseconds, half of
// what measuring a small folder takes, so a yield that comes within 5 ms
// of the last one that asked dispatches only the events the program has
// posted itself (queued commands among them); news from the window system
// (input, the close request) waits those milliseconds, well under a frame.
class PaintThrottle : public QObject {
  Q_OBJECT
 public:
  // beforePaint (which may make much of the window dirty, such as showing
  // the rows added meanwhile) runs before a repaint the throttle lets
  // through if it last ran beforePaintIntervalMs ago or more, and always at
  // the end and before a dialog's loop.
  PaintThrottle(QWidget* window, std::function<void()> beforePaint, int intervalMs = 100,
                int beforePaintIntervalMs = 0);
  ~PaintThrottle() override;

  void yield();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void releaseHeldPaint(bool runBeforePaint = true);

  QPointer<QWidget> window_;
  std::function<void()> beforePaint_;
  const int intervalMs_;
  const int beforePaintIntervalMs_;
  // Deadlines on one clock, so that a yield reads the time once: a drop
  // yields once per folder, some tens of thousands of times a second.
  QElapsedTimer clock_;
  qint64 nextPaintNs_ = 0;
  qint64 nextBeforePaintNs_ = 0;
  qint64 nextPollNs_ = 0;  // until then the window system is not asked
  bool holding_ = false;   // inside a yield that must not paint
  bool held_ = false;      // a repaint request was held back
  bool released_ = false;  // the request posted on release is let through
  QBasicTimer due_;        // lets a held request through at the interval
  int yieldLoopLevel_ = 0;
};

}  // namespace orvane
