#pragma once
// Moving a folder into a destination folder without ever replacing anything.

#include <atomic>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane {

// Moves folder to destinationDir + folder.name (destinationDir ends in "/").
// An existing entry of that name fails with EEXIST and nothing is
// replaced. A symbolic link at folder.path (the folder service opens a link
// to a folder as that folder) is not moved: MoveRefused, nothing changes.
// Within one file system the folder is renamed.
//
// Across file systems it is copied, then the source removed, in this order:
//  0. A destination inside the folder fails with EINVAL's error, as rename
//     fails it on one file system: one below the folder as the destination's
//     ".." climbs, and one met in the folder's tree by its device and inode
//     (a bind mount can show a subfolder elsewhere, where rename answers
//     EXDEV). The copy never enters the destination nor itself either.
//  1. A check of the whole tree (checkMovable in move_check.h): a folder
//     holding a mount, or one whose tree could not be removed once copied
//     (immutable or append-only entries, folders without write and search
//     permission, other owners' entries in sticky folders), is refused with
//     MoveRefused before anything is copied; one that could not be taken
//     out of its parent fails as rename would (EACCES or EPERM; EBUSY's
//     error for a mount point).
//  2. The copy, under a temporary name in the destination (kMoveTemporary
//     and the process id, a hidden name no real folder has), with
//     extended attributes, ACLs (exactly the source's, none inherited),
//     owners where allowed, times, hard links, holes of sparse files.
//  3. The copy is synced to its disk, then renamed to its real name without
//     replacing (an entry that took the name meanwhile fails with
//     EEXIST), then synced again.
//  4. The source is removed, only what was copied: a file or folder made or
//     changed in it since stops the removal and stays with the folders above
//     it, and the move fails with MoveRefused (both sides stay, the copy
//     whole), so that the folder is not counted as moved.
// A failure in steps 1 to 3 removes the temporary copy and leaves the
// source as it was; so does a stop request (the folder in hand is undone):
// with `stop` set before the copy takes its real name, the move fails with
// Interrupted within a moment and the source is untouched; from then on
// (the fsync of step 3 and the removal) the move finishes. A move killed
// outright (SIGKILL) leaves at most the temporary copy, never anything under
// the real name, and the source whole. Every step holds a bounded number of
// descriptors and no recursion, however deep the tree.
Result<void> moveFolderNoReplace(const Folder& folder, const std::string& destinationDir,
                                 const std::atomic<bool>* stop = nullptr);

// How the name of a copy in the making starts: ".orvane-moving-<pid>-<n>-"
// and the folder's name, shortened to fit.
inline constexpr std::string_view kMoveTemporary = ".orvane-moving-";

// True for the name of a copy in the making (or left by a move killed
// outright).
bool isMoveTemporary(std::string_view name);

}  // namespace orvane
