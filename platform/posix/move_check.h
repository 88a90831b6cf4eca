#pragma once
// What a move across file systems checks before it copies anything: that
// the folder holds no other file system and that the whole tree could be
// removed once copied, so that a move it cannot finish is refused as a
// whole rather than left with the source half removed.

#include <sys/stat.h>

#include <atomic>
#include <string>

#include "platform/error.h"

namespace orvane {

// Checks the folder `name` in parent, in one walk with a bounded number of
// descriptors however deep the tree.
//
// The folder itself is judged as rename judges it on one file system: a
// mount point fails with EBUSY's error, and one that could not be taken
// out of parent (parent without write and search permission, immutable or
// append-only; the folder itself immutable, append-only or without write
// permission; a sticky parent and a folder of another owner) with
// EACCES or EPERM, as rename would.
//
// Below it, what only a copy and a removal meet is refused with MoveRefused:
// a mount (another device, or any entry the kernel marks as a mount root,
// which finds a bind mount of the same file system or of a single file too),
// an immutable or append-only entry, a folder without write and search
// permission, an entry of another owner in a sticky folder of another owner
// (without CAP_FOWNER). A folder that cannot be read fails as its opening
// fails (EACCES). A set stop request ends the check with
// Interrupted. Errors carry the path of the entry concerned, from
// parentPath (where parent is).
//
// A folder of the tree that is the destination (its device and inode as
// `destination` gives them) fails with EINVAL's error and destinationPath,
// as rename refuses a move into the folder's own tree. This walk is what
// finds a destination shown elsewhere by a bind mount of a folder of the
// tree: climbing ".." from there passes the mount's root by its mount point
// and never meets the source.
Result<void> checkMovable(int parent, const std::string& name, const struct stat& destination,
                          const std::string& destinationPath, const std::atomic<bool>* stop,
                          const std::string& parentPath = {});

}  // namespace orvane
