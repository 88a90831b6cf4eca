#pragma once
// The list a start shows once it knows it has no list to hand its folders
// to: what main does before it runs the event loop.

#include <memory>
#include <string>
#include <vector>

#include "app/session_list.h"

namespace orvane {

class MainWindow;

// Adds `folders` (native paths) to the window exactly as if they had been
// dropped on it, once the event loop runs, so the window paints first. The
// one place start-up hands folders to the window.
void addFoldersToWindow(MainWindow& window, std::vector<std::string> folders);

// Shows the list with `folders` added, after session.claim() gave `role`
// (Primary or Alone); the session's primary list takes the folders of later
// starts.
std::unique_ptr<MainWindow> showList(SessionList& session, SessionList::Role role, std::vector<std::string> folders);

}  // namespace orvane
