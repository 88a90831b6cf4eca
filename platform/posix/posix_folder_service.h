#pragma once
// The folder service on POSIX file systems.
// Thread: any but the window's; its calls block on the file system.

#include <memory>

#include "platform/folder_service.h"

namespace orvane {

std::unique_ptr<FolderService> makePosixFolderService();

}  // namespace orvane
