#pragma once
// The folder service on POSIX file systems.

#include <memory>

#include "platform/folder_service.h"

namespace orvane {

std::unique_ptr<FolderService> makePosixFolderService();

}  // namespace orvane
