#pragma once
// The file manager seam on the desktop.

#include <chrono>
#include <memory>

#include "platform/file_manager.h"

namespace orvane {

// The desktop's handler for folders, started through xdg-open, or where
// that would start Orvane itself, the first other program registered for
// folders (a file manager if there is one), through gio launch. Which one
// is worked out off the calling thread; open() waits at most patience for
// the answer, and past it takes the folder as being opened.
std::unique_ptr<FileManager> makeDesktopFileManager(
    std::chrono::milliseconds patience = std::chrono::seconds(2));

}  // namespace orvane
