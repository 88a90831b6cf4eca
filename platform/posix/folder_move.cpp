#include "platform/posix/folder_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <string>
#include <tuple>
#include <utility>

#include "platform/posix/move_check.h"
#include "platform/posix/native_path.h"
#include "platform/posix/tree_copy.h"
#include "platform/posix/tree_removal.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

namespace {

Error lastError() { return Error::fromErrno(errno); }

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// True when the directory open as dirFd is the entry (dev, ino) or lies
// below it; walks up through "..".
Result<bool> isInside(int dirFd, dev_t dev, ino_t ino) {
  UniqueFd current(::dup(dirFd));
  if (!current.ok()) return lastError();
  for (;;) {
    struct stat st {};
    if (::fstat(current.get(), &st) != 0) return lastError();
    if (st.st_dev == dev && st.st_ino == ino) return true;
    // O_PATH: an ancestor may be searchable without being readable.
    UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.ok()) return lastError();
    struct stat up {};
    if (::fstat(parent.get(), &up) != 0) return lastError();
    if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) return false;  // reached "/"
    current = std::move(parent);
  }
}

// What moving the entry `name` in parentFd fails with when it is not a
// directory: a symbolic link (its folder would stay behind while the row
// went) is refused; anything else is no folder.
Error notAFolder(int parentFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  if (S_ISLNK(st.st_mode)) return Error(ErrorCode::MoveRefused);
  return Error::fromErrno(ENOTDIR);
}

// The name of a copy in the making: the mark, the process id, a number
// that makes it new, and as much of the folder's name as fits, cut where no
// UTF-8 character is split.
std::string temporaryName(const std::string& name, unsigned attempt) {
  const std::string mark =
      std::string(kMoveTemporary) + std::to_string(::getpid()) + "-" + std::to_string(attempt) + "-";
  std::size_t keep = std::min(name.size(), static_cast<std::size_t>(NAME_MAX) - mark.size());
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return mark + name.substr(0, keep);
}

// Makes the folder the copy goes into, passing over names that a move
// killed earlier left behind.
Result<std::string> makeTemporaryFolder(int dst, const std::string& name) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = temporaryName(name, attempt);
    if (::mkdirat(dst, temporary.c_str(), 0700) == 0) return temporary;
    if (errno != EEXIST) return lastError();
  }
  return Error::fromErrno(EEXIST);
}

// Puts the entries of the folder open as dir (O_PATH) on disk: an fsync of
// the folder where it can be read, else of its whole file system (by way of
// inFolder, an entry of it).
Result<void> syncFolder(int dir, int inFolder) {
  UniqueFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int synced = readable ? ::fsync(readable.get()) : ::syncfs(inFolder);
  if (synced != 0) return lastError();
  return {};
}

// Copies the source into the temporary folder, syncs the copy and gives it
// its real name. copy: the temporary folder, opened while it was still
// ours alone to read.
Result<void> placeCopy(int srcParent, const std::string& sourceName, int dst, const std::string& temporary,
                       int copy, const std::string& name, const std::atomic<bool>* stop, CopiedTree& copied) {
  if (auto r = copyTree(srcParent, sourceName, dst, temporary, stop, copied); !r) return r;
  // On its disk before it takes the real name, so that a power loss leaves
  // the source whole, and the copy whole or under its temporary name.
  if (::syncfs(copy) != 0) return lastError();
  if (stopped(stop)) return Error(ErrorCode::Interrupted);
  if (::renameat2(dst, temporary.c_str(), dst, name.c_str(), RENAME_NOREPLACE) != 0) return lastError();
  return {};
}

// The move across file systems, step by step as the header tells. srcParent
// and dst are the folders holding the source and receiving it.
Result<void> copyThenRemove(int srcParent, const std::string& sourceName, int dst, const std::string& name,
                            const std::atomic<bool>* stop) {
  struct stat st {};
  if (::fstatat(srcParent, sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  // The copy opens the source with O_NOFOLLOW | O_DIRECTORY, so a link put
  // in its place after this check fails the copy and is not copied.
  if (!S_ISDIR(st.st_mode)) return notAFolder(srcParent, sourceName);
  // A mount inside the folder can make its own subfolder look like another
  // file system; rename refuses that move with EINVAL, and so do we.
  auto inside = isInside(dst, st.st_dev, st.st_ino);
  if (!inside) return inside.error();
  if (inside.value()) return Error::fromErrno(EINVAL);
  struct stat taken {};
  if (::fstatat(dst, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return Error(ErrorCode::FileAlreadyExists);
  if (errno != ENOENT) return lastError();
  if (auto r = checkMovable(srcParent, sourceName, stop); !r) return r;

  auto temporary = makeTemporaryFolder(dst, name);
  if (!temporary) return temporary.error();
  UniqueFd copy(::openat(dst, temporary.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  CopiedTree copied;
  auto placed = copy ? placeCopy(srcParent, sourceName, dst, temporary.value(), copy.get(), name, stop, copied)
                     : Result<void>(lastError());
  if (!placed) {
    std::ignore = removeOwnCopy(dst, temporary.value());
    return placed.error();
  }
  // From here on the copy stays: the source begins to go once the new name
  // is on disk too.
  if (auto r = syncFolder(dst, copy.get()); !r) return r;
  return removeCopiedSource(srcParent, sourceName, copied);
}

}  // namespace

bool isMoveTemporary(std::string_view name) { return name.starts_with(kMoveTemporary); }

Result<void> moveFolderNoReplace(const Folder& folder, const std::string& destinationDir,
                                 const std::atomic<bool>* stop) {
  const auto slash = folder.path.rfind('/');
  if (slash == std::string::npos) return Error::fromErrno(EINVAL);
  const std::string sourceName = folder.path.substr(slash + 1);
  if (sourceName.empty()) return Error::fromErrno(EBUSY);  // the root
  // Both ends are opened a piece at a time, so folders whose paths are too
  // long for the kernel in one piece move too. O_PATH: they are only bases
  // for the *at calls, which need no read permission.
  UniqueFd srcParent(openAnyLength(slash == 0 ? "/" : folder.path.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!srcParent.ok()) return lastError();
  UniqueFd dst(openAnyLength(destinationDir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dst.ok()) return lastError();

  // RENAME_NOREPLACE: plain rename would silently replace an empty folder
  // of the same name. The trailing "/" makes the kernel refuse, in the
  // rename itself, to move anything but a directory: a symbolic link in the
  // folder's place (the listed path may be one) stays where it is.
  const std::string sourceAsFolder = sourceName + "/";
  if (::renameat2(srcParent.get(), sourceAsFolder.c_str(), dst.get(), folder.name.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno == ENOTDIR) return notAFolder(srcParent.get(), sourceName);
  // Decided on the errno alone: overlay file systems refuse renames inside
  // one mount too.
  if (errno != EXDEV) return lastError();
  return copyThenRemove(srcParent.get(), sourceName, dst.get(), folder.name, stop);
}

}  // namespace orvane
