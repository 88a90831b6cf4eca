#pragma once
// The folder service: opens folders by path, measures their total size and
// moves them. Paths and names are native bytes (Linux file names need not be
// UTF-8); nothing here decodes them.
// Thread: any but the window's. Every call but making the service may block on
// the file system (a mount that never answers): the jobs call them on their threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/byte_count.h"
#include "platform/error.h"

namespace orvane {

// An opened folder.
struct Folder {
  std::string name;  // last component of path; "/" for the root
  std::string path;  // absolute, lexically cleaned, symlinks not resolved
};

// What a size query measured.
struct FolderSize {
  ByteCount bytes = 0;      // the sum of the regular files' sizes
  std::uint64_t files = 0;  // how many regular files were counted
};

// How a caller watches and steers one size query.
struct SizeQueryControl {
  // Set from any thread to stop the walk; the query then fails with
  // ErrorKind::Interrupted as soon as the walkers notice (well within 100 ms).
  std::atomic<bool> cancel{false};
  // Counted while the walk runs, readable from any thread. The bytes stay
  // at 2^64 - 1 once they reach it; the query's result holds the whole sum.
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> bytes{0};
  // Called on the thread that called size(), about every pumpInterval, for as
  // long as the walk runs (the windowless run reports progress so). Never
  // called for a walk that ends before the first interval.
  std::function<void()> pump;
  std::chrono::milliseconds pumpInterval{20};
};

// Every failure carries the errno behind it and the path it concerns where
// these are known (for a size query, the folder's when the walk does not
// name a folder below it).
class FolderService {
 public:
  virtual ~FolderService() = default;

  // Opens an existing directory. A symlink given as the path itself is
  // followed. A file fails with ENOTDIR, a path that does not exist with
  // ENOENT: neither is a permission error.
  virtual Result<Folder> getFolder(const std::string& path) = 0;

  // Sum of st_size of all regular files below the folder, at every depth,
  // and their number.
  // Symlinks are not followed; a hard-linked inode counts once per query;
  // pseudo filesystems (proc, sysfs ...) are not entered, nor is a folder
  // with the device and inode of one of its ancestors (a loop, which a bind
  // mount or a FUSE file system can make: what it holds is counted as the
  // ancestor's, and it makes nothing unreadable). Any folder that cannot be
  // read for lack of permission fails the whole query with a permission
  // error (isPermissionDenied); entries that vanish during the walk are
  // skipped.
  virtual Result<FolderSize> size(const Folder& folder, SizeQueryControl* control = nullptr) = 0;

  // Moves the folder into destinationDir (an existing directory whose path
  // ends in "/") as destinationDir + folder.name. Never replaces anything:
  // an existing entry of that name fails with EEXIST or ENOTEMPTY. A move that
  // would not move the folder alone (the path is by now a symbolic link, or
  // a copy to another file system would reach into file systems mounted
  // inside it, or could not remove the source's tree once copied) fails
  // with MoveRefused and changes nothing. MoveRefused also ends a move across
  // file systems whose source got entries during the copy: they stay in the
  // source, the copy stays whole in the destination, and the folder is not
  // moved. A set `stop` asks the move to finish or undo the folder and end:
  // Interrupted when it was undone.
  virtual Result<void> move(const Folder& folder, const std::string& destinationDir,
                            const std::atomic<bool>* stop = nullptr) = 0;
};

// Makes a folder service for one command's run; may fail, and then no
// folder opens.
using FolderServiceFactory = std::function<Result<std::unique_ptr<FolderService>>()>;

}  // namespace orvane
