#pragma once
// Qt implementations of the window-system seams.

#include <QString>

#include "platform/ui_seams.h"

class QWidget;

namespace orvane {

// Display form of native bytes: valid UTF-8 decoded, every byte that does
// not decode shown as U+FFFD.
QString displayText(const std::string& bytes);

class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* owner) : owner_(owner) {}
  void show(const std::string& text, MessageStyle style) override;
  bool ask(const std::string& text) override;

 private:
  QWidget* owner_;
};

class QtAlert : public Alert {
 public:
  void beep() override;
};

}  // namespace orvane
