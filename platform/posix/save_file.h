#pragma once
// A file replaced whole or not at all.
// Thread: any but the window's; every call may block on the file system
// (the export writes on its job's thread).

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

// Writes a new file under a temporary name in the folder of its target and
// renames it over the target only once every byte is written and synced.
// Any failure before that, and a SaveFile dropped without commit(), leaves
// the target as it was and removes the temporary file.
//
// The target, if it exists, must be a regular file the caller may write to;
// anything else (a folder, a FIFO, a device) is refused without being
// opened. A symbolic link is followed, as editors follow it, where the
// kernel would follow it: the file it leads to is replaced (or made) and
// the link stays. One another user planted in a sticky folder such as /tmp
// is refused with EACCES, as the kernel refuses it (fs.protected_symlinks).
// The new file keeps the replaced file's mode and, where permitted, its
// owner and group; a new file gets 0666 less the umask (or the folder's
// default ACL). A replaced file's hard links, extended attributes and ACLs
// are not carried over.
//
// Every failure carries the path it concerns: the folder when that does not
// open, else the target (as reached through links; the temporary file is
// the target's stand-in).
//
// Small appends gather in a buffer that goes to the file in large pieces (a
// write call per line of a big export costs more than making the lines).
class SaveFile {
 public:
  SaveFile() = default;
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  ~SaveFile();

  // Checks the target and creates the temporary file beside it.
  Result<void> open(const std::string& path);
  Result<void> append(std::string_view bytes);
  // Writes what is buffered, syncs and closes the temporary file and renames
  // it over the target. On failure the target is as it was.
  Result<void> commit();

 private:
  struct Target;
  // Follows name in dir to the entry replaced and sets dir_, name_ and
  // path_; current is the path of name, for errors.
  Result<void> findTarget(UniqueFd dir, std::string name, std::string current, bool syncable, Target& target);
  Result<void> createTemporary(const Target& target);
  // A new file `name` in dir_; an invalid descriptor with errno set
  // (EEXIST when the name is taken).
  UniqueFd createNew(const std::string& name, mode_t mode);
  Result<void> flush();
  Result<void> fail(Result<void> failure);
  void discard();

  UniqueFd dir_;  // the folder of the target
  bool dirSyncable_ = false;  // opened for reading, so it can be synced
  std::string name_;       // the target's name in dir_
  std::string path_;       // the target's path, for errors
  std::string temporary_;  // the temporary file's name in dir_; empty when there is none
  UniqueFd fd_;
  std::string buffer_;
};

}  // namespace orvane
