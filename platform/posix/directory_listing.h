#pragma once
// Listing an open folder.

#include <string>
#include <vector>

#include "platform/error.h"

namespace orvane {

struct DirectoryEntry {
  std::string name;
  // The entry's type as the listing gives it (DT_DIR, DT_LNK, DT_REG ...);
  // DT_UNKNOWN where the file system does not say, and then only a stat
  // tells.
  unsigned char type;
};

// Every entry of the folder open as dirFd, "." and ".." left out, in the
// order the file system gives them. Read in full before returning, so that a
// walk down a deep tree holds one descriptor per level rather than one open
// listing per level. dirFd stays open and is not moved.
Result<std::vector<DirectoryEntry>> listDirectory(int dirFd);

// The names alone, read in full the same way.
Result<std::vector<std::string>> listNames(int dirFd);

}  // namespace orvane
