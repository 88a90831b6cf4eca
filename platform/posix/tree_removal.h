#pragma once
// Removing a folder with everything below it, the last step of a move
// across file systems (the source, once copied) and its undoing (a copy of
// the move's own). Both stay on the file system of the folder they start
// at and hold a bounded number of descriptors however deep the tree.

#include <string>

#include "platform/error.h"
#include "platform/posix/tree_copy.h"

namespace orvane {

// Removes the folder `name` in parent, taking only what `copied` holds:
// every file and folder met must be one the copy took, as it was then. The
// first entry that is not (made, changed or put back since it was copied, a
// folder as well as a file) stops the removal with MoveRefused and stays
// where it is, with the folders above it; so does a folder that will not
// empty because an entry arrived in it meanwhile. An entry gone meanwhile is
// passed over. Other failures are reported as they come. Errors carry the
// path of the entry concerned, from parentPath (where parent is).
Result<void> removeCopiedSource(int parent, const std::string& name, const CopiedTree& copied,
                                const std::string& parentPath = {});

// Removes a copy the move made itself, all of it: its folders are made
// writable first, as a copied read-only mode would bar the removal.
Result<void> removeOwnCopy(int parent, const std::string& name, const std::string& parentPath = {});

// A removal that fails with EINTR is made again only while the entry is
// still the one it was asked to remove (the try that answered EINTR may
// have removed it, and something else taken the name since); an entry
// found gone by then counts as removed.

}  // namespace orvane
