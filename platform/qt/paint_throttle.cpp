#include "platform/qt/paint_throttle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>
#include <algorithm>

namespace orvane {

namespace {
constexpr qint64 kPollIntervalNs = 5'000'000;
constexpr qint64 msToNs(int ms) { return static_cast<qint64>(ms) * 1'000'000; }
}  // namespace

PaintThrottle::PaintThrottle(QWidget* window, std::function<void()> beforePaint, int intervalMs,
                             int beforePaintIntervalMs)
    : window_(window),
      beforePaint_(std::move(beforePaint)),
      intervalMs_(intervalMs),
      beforePaintIntervalMs_(beforePaintIntervalMs) {
  clock_.start();
  nextPaintNs_ = msToNs(intervalMs_);
  nextBeforePaintNs_ = msToNs(beforePaintIntervalMs_);
  window_->installEventFilter(this);
}

PaintThrottle::~PaintThrottle() {
  if (window_) window_->removeEventFilter(this);
  releaseHeldPaint();
}

void PaintThrottle::yield() {
  const qint64 now = clock_.nsecsElapsed();
  if (now >= nextPaintNs_) {
    releaseHeldPaint(now >= nextBeforePaintNs_);
    nextPaintNs_ = now + msToNs(intervalMs_);
    nextPollNs_ = now + kPollIntervalNs;
    QCoreApplication::processEvents();
    return;
  }
  holding_ = true;
  yieldLoopLevel_ = QThread::currentThread()->loopLevel();
  if (now < nextPollNs_) {
    QCoreApplication::sendPostedEvents();
  } else {
    nextPollNs_ = now + kPollIntervalNs;
    QCoreApplication::processEvents();
  }
  holding_ = false;
}

bool PaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (released_ && event->type() == QEvent::UpdateRequest) {
    released_ = false;
    return false;
  }
  if (!holding_) return false;
  if (QThread::currentThread()->loopLevel() > yieldLoopLevel_) {
    // A command run in this yield opened a dialog: the window must paint
    // normally behind it.
    holding_ = false;
    releaseHeldPaint();
    return false;
  }
  if (event->type() == QEvent::UpdateRequest) {
    // The dirty region stays recorded; only the painting waits, until the
    // next yield past the interval or, if none comes by then, the timer.
    held_ = true;
    if (!due_.isActive()) {
      const qint64 waitNs = std::max<qint64>(0, nextPaintNs_ - clock_.nsecsElapsed());
      due_.start(static_cast<int>((waitNs + 999'999) / 1'000'000), Qt::PreciseTimer, this);
    }
    return true;
  }
  return false;
}

void PaintThrottle::timerEvent(QTimerEvent* event) {
  if (event->timerId() != due_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  const qint64 now = clock_.nsecsElapsed();
  nextPaintNs_ = now + msToNs(intervalMs_);
  releaseHeldPaint(now >= nextBeforePaintNs_);
}

void PaintThrottle::releaseHeldPaint(bool runBeforePaint) {
  if (runBeforePaint && beforePaint_) {
    beforePaint_();
    nextBeforePaintNs_ = clock_.nsecsElapsed() + msToNs(beforePaintIntervalMs_);
  }
  due_.stop();
  if (!held_ || !window_) return;
  held_ = false;
  // The window already counts a request as sent and asks for no other one
  // until it has painted: post the one that was held back. It may arrive
  // inside a later yield, which must not hold it again.
  released_ = true;
  QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace orvane
