#include "platform/folder_move.h"

namespace orvane {

Result<void> moveFolderNoReplace(const Folder& /*folder*/, const std::string& /*destinationDir*/) {
  return Error(ErrorCode::PathFileAccess);
}

}  // namespace orvane
