#pragma once
// The file manager seam on the desktop.

#include <memory>

#include "platform/file_manager.h"

namespace orvane {

// The desktop's handler for folders, started through xdg-open.
std::unique_ptr<FileManager> makeDesktopFileManager();

}  // namespace orvane
