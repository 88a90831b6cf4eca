#pragma once
// Keeps the application painting and answering the window system while a
// long operation runs, without dispatching any user input.

#include <QObject>

namespace orvane {

// While one blocks, every user-input event (mouse, keyboard, wheel, touch,
// tablet, shortcuts, context menus, drags) is dropped before it reaches a
// widget. Everything else is dispatched as usual, the window manager's close
// request included: on X11 Qt counts that request as user input, so simply
// excluding user input from event processing would hold it back until the
// operation ends.
//
// Installed once for the life of its owner and blocking only inside a
// Blocking scope: installing and removing a filter around every size query
// would add a noticeable share to measuring a small folder.
class InputBlocker : public QObject {
  Q_OBJECT
 public:
  InputBlocker();
  ~InputBlocker() override;

  class Blocking {
   public:
    explicit Blocking(InputBlocker& blocker) : blocker_(blocker) { ++blocker_.depth_; }
    ~Blocking() { --blocker_.depth_; }
    Blocking(const Blocking&) = delete;
    Blocking& operator=(const Blocking&) = delete;

   private:
    InputBlocker& blocker_;
  };

  // Processes pending events once; user input is dropped if inside a
  // Blocking scope.
  static void pump();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int depth_ = 0;
};

}  // namespace orvane
