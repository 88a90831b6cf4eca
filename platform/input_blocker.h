#pragma once
// Keeps the application painting and answering the window system while a
// long operation runs, without dispatching any user input.

#include <QObject>

namespace orvane {

// While one exists, every user-input event (mouse, keyboard, wheel, touch,
// tablet, shortcuts, context menus, drags) is dropped before it reaches a
// widget. Everything else is dispatched as usual, the window manager's close
// request included: on X11 Qt counts that request as user input, so simply
// excluding user input from event processing would hold it back until the
// operation ends.
class InputBlocker : public QObject {
  Q_OBJECT
 public:
  InputBlocker();
  ~InputBlocker() override;

  // Processes pending events once, user input dropped.
  static void pump();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace orvane
