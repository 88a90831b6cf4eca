#include "folder_list/move_plan.h"

#include <cerrno>

namespace orvane {

FolderMoveOutcome moveListedFolder(FolderService& service, const std::string& path, const std::string& destination,
                                   const std::atomic<bool>* stop) {
  auto folder = service.getFolder(path);
  if (!folder) {
    const int err = folder.error().systemErrno();
    const bool gone = err == ENOENT || err == ENOTDIR;
    return {folder.error(), gone};
  }
  return {service.move(folder.value(), destination, stop)};
}

}  // namespace orvane
