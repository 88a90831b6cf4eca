#pragma once
// Waiting for what the main window does across turns of its event loop.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "folder_list/main_window.h"

namespace orvane::test {

// Runs the event loop until the window has no job in hand (within
// timeoutMs), a drop's queued handling and the writes of an export
// included. False when it still has one. (QTest::qWaitFor would sleep
// between its looks, at every folder of a drop.)
inline bool waitForJobs(MainWindow& window, int timeoutMs = 10000) {
  QCoreApplication::processEvents();
  if (window.idle()) return true;
  QEventLoop loop;
  QObject::connect(&window, &MainWindow::jobsEnded, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return window.idle();
}

}  // namespace orvane::test
