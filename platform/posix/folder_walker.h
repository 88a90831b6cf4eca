#pragma once
// The size walk behind FolderService::size: every regular file below a
// folder, at every depth, on all cores.

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane {

// What one walk did, for benchmarks and tests.
struct WalkStats {
  unsigned threads = 0;           // threads the walk was running with when it ended
  std::uint64_t reopenCalls = 0;  // calls spent reopening folders closed to save descriptors
};

struct WalkOptions {
  // Threads that walk once the calling thread has handed the walk over. 0
  // lets the walker choose: one per core while the threads keep busy, more
  // while they wait (on a disk, a network, a FUSE daemon) and more of them
  // walk faster.
  unsigned threads = 0;
  WalkStats* stats = nullptr;  // filled in when the walk ends, if given
};

// The total st_size and the number of the regular files below the
// directory at path (a symlink given as path is followed), with the rules of
// FolderService::size: symlinks not followed, a hard-linked inode counted
// once, pseudo file systems and folders that are their own ancestors again
// (loops) not entered, any permission refusal failing the whole walk with
// EACCES or EPERM, entries that vanish meanwhile skipped.
Result<FolderSize> walkFolderSize(const std::string& path, SizeQueryControl* control,
                                  const WalkOptions& options = {});

}  // namespace orvane
