#pragma once
// Small seams to the window system that the commands use: message boxes, a
// question, and the alert sound. The commands see only these interfaces;
// tests answer them.
// Thread: the window's only; never touches a file system.

#include <string>

namespace orvane {

// Which icon a message box shows.
enum class MessageStyle {
  NoIcon,
  Critical,
  Information,
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal, one OK button, the program's title as caption. Text is UTF-8.
  virtual void show(const std::string& text, MessageStyle style) = 0;
  // Modal, Yes and No, the program's title as caption: true only for Yes.
  // No is the default button, and Escape or closing the box answers No, so
  // that nothing that cannot be taken back happens unless the user says
  // so. A box that cannot ask answers No.
  virtual bool ask(const std::string& text) {
    static_cast<void>(text);
    return false;
  }
};

class Alert {
 public:
  virtual ~Alert() = default;
  // The window system's default alert sound.
  virtual void beep() = 0;
};

}  // namespace orvane
