#pragma once
// Moving a folder into a destination folder without ever replacing anything.

#include <string>

#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane {

// Moves folder to destinationDir + folder.name (destinationDir ends in "/").
// An existing entry of that name fails with FileAlreadyExists and nothing is
// replaced. A symbolic link at folder.path (the folder service opens a link
// to a folder as that folder) is not moved: MoveRefused, nothing changes.
//
// Across file systems the tree is copied, extended attributes and ACLs
// with it, and the source removed only once the copy is whole; a failure
// part way removes the copy and leaves the source as it was. Should
// removing the source then fail, both stay (the copy whole) and the failure
// is reported. A folder that holds a mount anywhere below it is refused
// with MoveRefused before anything is copied; one that is itself a mount
// point fails as rename fails it (EBUSY).
Result<void> moveFolderNoReplace(const Folder& folder, const std::string& destinationDir);

}  // namespace orvane
