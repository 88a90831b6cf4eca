#include "platform/paint_throttle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace orvane {

namespace {
constexpr qint64 kPollIntervalNs = 5'000'000;
}

PaintThrottle::PaintThrottle(QWidget* window, std::function<void()> beforePaint, int intervalMs,
                             int beforePaintIntervalMs)
    : window_(window),
      beforePaint_(std::move(beforePaint)),
      intervalMs_(intervalMs),
      beforePaintIntervalMs_(beforePaintIntervalMs) {
  sincePaint_.start();
  sinceBeforePaint_.start();
  window_->installEventFilter(this);
}

PaintThrottle::~PaintThrottle() {
  if (window_) window_->removeEventFilter(this);
  releaseHeldPaint();
}

void PaintThrottle::yield() {
  if (sincePaint_.elapsed() >= intervalMs_) {
    releaseHeldPaint(sinceBeforePaint_.elapsed() >= beforePaintIntervalMs_);
    sincePaint_.restart();
    sincePoll_.start();
    QCoreApplication::processEvents();
    return;
  }
  holding_ = true;
  yieldLoopLevel_ = QThread::currentThread()->loopLevel();
  if (sincePoll_.isValid() && sincePoll_.nsecsElapsed() < kPollIntervalNs) {
    QCoreApplication::sendPostedEvents();
  } else {
    sincePoll_.start();
    QCoreApplication::processEvents();
  }
  holding_ = false;
}

bool PaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || !holding_) return false;
  if (QThread::currentThread()->loopLevel() > yieldLoopLevel_) {
    // A command run in this yield opened a dialog: the window must paint
    // normally behind it.
    holding_ = false;
    releaseHeldPaint();
    return false;
  }
  if (event->type() == QEvent::UpdateRequest) {
    // The dirty region stays recorded; only the painting waits.
    held_ = true;
    return true;
  }
  return false;
}

void PaintThrottle::releaseHeldPaint(bool runBeforePaint) {
  if (runBeforePaint && beforePaint_) {
    beforePaint_();
    sinceBeforePaint_.restart();
  }
  if (!held_ || !window_) return;
  held_ = false;
  // The window already counts a request as sent and asks for no other one
  // until it has painted: post the one that was held back.
  QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace orvane
