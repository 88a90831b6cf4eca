#pragma once
// Small seams to the window system that the commands use: message boxes and
// the alert sound. The commands see only these interfaces; tests answer them.

#include <string>

namespace orvane {

// Message box styles by their values: which icon the box shows.
enum class MessageStyle : int {
  NoIcon = 0,
  Critical = 16,
  Information = 64,
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal, one OK button, the program's title as caption. Text is UTF-8.
  virtual void show(const std::string& text, MessageStyle style) = 0;
};

class Alert {
 public:
  virtual ~Alert() = default;
  // The window system's default alert sound.
  virtual void beep() = 0;
};

}  // namespace orvane
