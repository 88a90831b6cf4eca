#pragma once
// How every window of the program looks: the list's Japanese gothic for
// every text, and menus that show their items' texts whole.

class QApplication;

namespace orvane {

// Called once, before the first window is made.
void useProgramLook(QApplication& app);

}  // namespace orvane
