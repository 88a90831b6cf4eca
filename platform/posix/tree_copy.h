#pragma once
// The copy half of a move across file systems, and the record of what it
// copied, which is all the removal of the source may take away.

#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <tuple>

#include "platform/error.h"

namespace orvane {

// Every entry a copy took, as it was when taken.
struct CopiedTree {
  // A file, link or special file: the same inode with the same size and
  // modification time (a change after the copy gives it a new time).
  using FileKey = std::tuple<dev_t, ino_t, off_t, time_t, long>;
  // A folder: the same inode with the change time it had once listed; an
  // entry made or removed in it since changes that time, and a folder made
  // later on a reused inode has a time of its own.
  using FolderKey = std::tuple<dev_t, ino_t, time_t, long>;

  static FileKey fileKey(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
  static FolderKey folderKey(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  }
  bool hasFile(const struct stat& st) const { return files.count(fileKey(st)) != 0; }
  bool hasFolder(const struct stat& st) const { return folders.count(folderKey(st)) != 0; }

  std::set<FileKey> files;
  std::set<FolderKey> folders;
};

// Copies the folder sourceName in sourceParent, with everything below it,
// into the empty folder copyName in destination (made by the caller), the
// way mv does across file systems: contents with their holes, symbolic
// links, special files, modes, times, owners where allowed, extended
// attributes and ACLs (no more than the source's: none inherited from the
// destination), and hard links within the tree. copyName itself takes the
// source folder's mode, times, owner and attributes last. Never leaves the
// source's file system: a folder on another device fails with MoveRefused.
// Never enters destination or the copy: a folder of the source that is one
// of them (by device and inode) fails with EINVAL's error and
// destinationPath.
// A set stop request ends the copy within a moment with Interrupted. Holds
// a bounded number of descriptors however deep the tree. On failure what
// was copied stays for the caller to remove; the error carries the path
// of the entry it concerns, on the side where the call failed, from
// sourceParentPath or destinationPath (where the two descriptors are).
// Calls failing with EINTR are made again.
Result<void> copyTree(int sourceParent, const std::string& sourceName, int destination, const std::string& copyName,
                      const std::atomic<bool>* stop, CopiedTree& copied, const std::string& sourceParentPath = {},
                      const std::string& destinationPath = {});

}  // namespace orvane
