#pragma once
// Acting on a modal dialog from inside its own loop.

#include <QDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace orvane::test {

// Runs action inside the dialog's modal loop, once it is showing. A dialog
// that fails to close would hang the test, so the guard closes it after a
// while and the test fails on the missing result instead.
inline void whileShown(QDialog& dialog, std::function<void()> action) {
  QTimer::singleShot(0, &dialog, [&dialog, action] {
    if (dialog.isVisible()) action();
  });
  QTimer::singleShot(10000, &dialog, [&dialog] {
    if (dialog.isVisible()) {
      ADD_FAILURE() << "the dialog did not close";
      dialog.hide();
    }
  });
}

}  // namespace orvane::test
