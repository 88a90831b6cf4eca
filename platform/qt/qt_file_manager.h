#pragma once
// The file manager seam on the desktop.
// Thread: the window's. open() returns at once; the look-up (xdg-mime, gio)
// and the start run on a thread of its own, the answer queued back.

#include <memory>

#include "platform/file_manager.h"

class QObject;

namespace orvane {

// The desktop's handler for folders, started through xdg-open, or where
// that would start Orvane itself, the first other program registered for
// folders (a file manager if there is one), through gio launch. Which one
// is worked out off the calling thread; its answer is handed back on
// owner's thread, from its event loop, while owner and the seam live.
std::unique_ptr<FileManager> makeDesktopFileManager(QObject& owner);

}  // namespace orvane
