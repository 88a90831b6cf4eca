#pragma once
// What the list's commands ask of the main window.
//
// Every command has one shape: it takes the rows and a struct of its seams,
// all references: the window first, then the platform seams it works with
// (folder services, dialogs, message boxes, the file manager). The window
// passes itself and its seams; the tests pass fakes.

namespace orvane {

class ListWindow {
 public:
  virtual ~ListWindow() = default;
  // The busy toggle: busy disables the list and shows the wait pointer, not
  // busy the reverse. Calls do not nest: the last one wins.
  virtual void setBusy(bool busy) = 0;
};

}  // namespace orvane
