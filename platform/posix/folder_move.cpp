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

#include "platform/posix/interrupted.h"
#include "platform/posix/move_check.h"
#include "platform/posix/native_path.h"
#include "platform/posix/tree_copy.h"
#include "platform/posix/tree_removal.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

namespace {

Error failureAt(const std::string& path) { return Error::fromErrno(errno, path); }

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The ends of one move: the folders holding the source and receiving it,
// open, and where they are.
struct MoveEnds {
  int srcParent;
  std::string srcParentPath;
  std::string sourceName;
  int dst;
  std::string dstPath;
  std::string name;  // the folder's name in the destination

  std::string sourcePath() const { return joinPath(srcParentPath, sourceName); }
  std::string targetPath() const { return joinPath(dstPath, name); }
};

// True when the directory open as dirFd is the entry (dev, ino) or lies
// below it; walks up through "..". Errors carry path, where dirFd is.
Result<bool> isInside(int dirFd, const std::string& path, dev_t dev, ino_t ino) {
  UniqueFd current(::dup(dirFd));
  if (!current.ok()) return failureAt(path);
  for (;;) {
    struct stat st {};
    if (retryInterrupted([&] { return ::fstat(current.get(), &st); }) != 0) return failureAt(path);
    if (st.st_dev == dev && st.st_ino == ino) return true;
    // O_PATH: an ancestor may be searchable without being readable.
    UniqueFd parent(retryInterrupted([&] { return ::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!parent.ok()) return failureAt(path);
    struct stat up {};
    if (retryInterrupted([&] { return ::fstat(parent.get(), &up); }) != 0) return failureAt(path);
    if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) return false;  // reached "/"
    current = std::move(parent);
  }
}

// What moving the source fails with when it is not a directory: a symbolic
// link (its folder would stay behind while the row went) is refused;
// anything else is no folder.
Error notAFolder(const MoveEnds& ends) {
  struct stat st {};
  if (retryInterrupted([&] { return ::fstatat(ends.srcParent, ends.sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return failureAt(ends.sourcePath());
  }
  if (S_ISLNK(st.st_mode)) return Error(ErrorKind::MoveRefused, ends.sourcePath());
  return Error::fromErrno(ENOTDIR, ends.sourcePath());
}

// renameat2 without replacing, of the entry `from` in fromDir that was
// `was`, to `to` in toDir. A try that answers EINTR may have renamed it
// all the same (a FUSE server may answer so after the work), and the next
// try would then fail with ENOENT or EEXIST: the rename counts as done when
// `to` is that entry by then. 0, or -1 with errno set.
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, const struct stat* was) {
  bool interrupted = false;
  if (retryInterrupted([&] { return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE); },
                       interrupted) == 0) {
    return 0;
  }
  const int err = errno;
  if (interrupted && was && (err == ENOENT || err == EEXIST)) {
    struct stat now {};
    if (retryInterrupted([&] { return ::fstatat(toDir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        sameInode(now, *was)) {
      return 0;
    }
  }
  errno = err;
  return -1;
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
// killed earlier left behind. A name is looked at before it is made, so
// that when the mkdir answers EINTR and its next try finds the name taken,
// what took it is the try that answered (a FUSE server may answer so after
// the work): nothing else makes names with this process's mark.
Result<std::string> makeTemporaryFolder(const MoveEnds& ends) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string temporary = temporaryName(ends.name, attempt);
    const std::string path = joinPath(ends.dstPath, temporary);
    struct stat st {};
    if (retryInterrupted([&] { return ::fstatat(ends.dst, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0) continue;
    if (errno != ENOENT) return failureAt(path);
    const int made = makeRetryingInterrupted([&] { return ::mkdirat(ends.dst, temporary.c_str(), 0700); }, [&] {
      return retryInterrupted([&] { return ::fstatat(ends.dst, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
             S_ISDIR(st.st_mode);
    });
    if (made == 0) return temporary;
    if (errno != EEXIST) return failureAt(path);
  }
  return Error::fromErrno(EEXIST, ends.targetPath());
}

// Puts the entries of the folder open as dir (O_PATH) on disk: an fsync of
// the folder where it can be read, else of its whole file system (by way of
// inFolder, an entry of it). Errors carry path, where dir is.
Result<void> syncFolder(int dir, int inFolder, const std::string& path) {
  UniqueFd readable(retryInterrupted([&] { return ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  const int synced = retryInterrupted([&] { return readable ? ::fsync(readable.get()) : ::syncfs(inFolder); });
  if (synced != 0) return failureAt(path);
  return {};
}

// Copies the source into the temporary folder, syncs the copy and gives it
// its real name. copy: the temporary folder, opened while it was still
// ours alone to read.
Result<void> placeCopy(const MoveEnds& ends, const std::string& temporary, int copy, const std::atomic<bool>* stop,
                       CopiedTree& copied) {
  if (auto r = copyTree(ends.srcParent, ends.sourceName, ends.dst, temporary, stop, copied, ends.srcParentPath,
                        ends.dstPath);
      !r) {
    return r;
  }
  // On its disk before it takes the real name, so that a power loss leaves
  // the source whole, and the copy whole or under its temporary name.
  if (retryInterrupted([&] { return ::syncfs(copy); }) != 0) return failureAt(joinPath(ends.dstPath, temporary));
  if (stopped(stop)) return Error(ErrorKind::Interrupted);
  struct stat st {};
  if (retryInterrupted([&] { return ::fstat(copy, &st); }) != 0) return failureAt(joinPath(ends.dstPath, temporary));
  if (renameNoReplace(ends.dst, temporary, ends.dst, ends.name, &st) != 0) return failureAt(ends.targetPath());
  return {};
}

// The move across file systems, step by step as the header tells.
Result<void> copyThenRemove(const MoveEnds& ends, const std::atomic<bool>* stop) {
  struct stat st {};
  if (retryInterrupted([&] { return ::fstatat(ends.srcParent, ends.sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return failureAt(ends.sourcePath());
  }
  // The copy opens the source with O_NOFOLLOW | O_DIRECTORY, so a link put
  // in its place after this check fails the copy and is not copied.
  if (!S_ISDIR(st.st_mode)) return notAFolder(ends);
  // A mount inside the folder can make its own subfolder look like another
  // file system; rename refuses that move with EINVAL, and so do we. This
  // climb finds a destination below such a mount; the check of the tree
  // finds one that a bind mount shows elsewhere.
  auto inside = isInside(ends.dst, ends.dstPath, st.st_dev, st.st_ino);
  if (!inside) return inside.error();
  if (inside.value()) return Error::fromErrno(EINVAL, ends.dstPath);
  struct stat taken {};
  if (retryInterrupted([&] { return ::fstatat(ends.dst, ends.name.c_str(), &taken, AT_SYMLINK_NOFOLLOW); }) == 0) {
    return Error::fromErrno(EEXIST, ends.targetPath());
  }
  if (errno != ENOENT) return failureAt(ends.targetPath());
  struct stat destination {};
  if (retryInterrupted([&] { return ::fstat(ends.dst, &destination); }) != 0) return failureAt(ends.dstPath);
  if (auto r = checkMovable(ends.srcParent, ends.sourceName, destination, ends.dstPath, stop, ends.srcParentPath); !r) {
    return r;
  }

  auto temporary = makeTemporaryFolder(ends);
  if (!temporary) return temporary.error();
  UniqueFd copy(retryInterrupted([&] {
    return ::openat(ends.dst, temporary.value().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  CopiedTree copied;
  auto placed = copy ? placeCopy(ends, temporary.value(), copy.get(), stop, copied)
                     : Result<void>(failureAt(joinPath(ends.dstPath, temporary.value())));
  if (!placed) {
    std::ignore = removeOwnCopy(ends.dst, temporary.value(), ends.dstPath);
    return placed.error();
  }
  // From here on the copy stays: the source begins to go once the new name
  // is on disk too.
  if (auto r = syncFolder(ends.dst, copy.get(), ends.dstPath); !r) return r;
  return removeCopiedSource(ends.srcParent, ends.sourceName, copied, ends.srcParentPath);
}

}  // namespace

bool isMoveTemporary(std::string_view name) { return name.starts_with(kMoveTemporary); }

Result<void> moveFolderNoReplace(const Folder& folder, const std::string& destinationDir,
                                 const std::atomic<bool>* stop) {
  const auto slash = folder.path.rfind('/');
  if (slash == std::string::npos) return Error::fromErrno(EINVAL, folder.path);
  const std::string sourceName = folder.path.substr(slash + 1);
  if (sourceName.empty()) return Error::fromErrno(EBUSY, folder.path);  // the root
  // Both ends are opened a piece at a time, so folders whose paths are too
  // long for the kernel in one piece move too. O_PATH: they are only bases
  // for the *at calls, which need no read permission.
  const std::string srcParentPath = slash == 0 ? "/" : folder.path.substr(0, slash);
  auto srcParent = openPathAnyLength(srcParentPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!srcParent) return srcParent.error();
  std::string dstPath = destinationDir;
  if (dstPath.size() > 1 && dstPath.back() == '/') dstPath.pop_back();
  auto dst = openPathAnyLength(destinationDir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!dst) return dst.error().withPath(dstPath);
  const MoveEnds ends{srcParent.value().get(), srcParentPath, sourceName, dst.value().get(), std::move(dstPath),
                      folder.name};

  // RENAME_NOREPLACE: plain rename would silently replace an empty folder
  // of the same name. The trailing "/" makes the kernel refuse, in the
  // rename itself, to move anything but a directory: a symbolic link in the
  // folder's place (the listed path may be one) stays where it is. The
  // source is looked at first, so that a rename that answered EINTR after
  // the work is known by its inode at the new name.
  struct stat source {};
  const bool known =
      retryInterrupted([&] { return ::fstatat(ends.srcParent, sourceName.c_str(), &source, AT_SYMLINK_NOFOLLOW); }) == 0;
  if (renameNoReplace(ends.srcParent, sourceName + "/", ends.dst, ends.name, known ? &source : nullptr) == 0) return {};
  if (errno == ENOTDIR) return notAFolder(ends);
  if (errno == EEXIST || errno == ENOTEMPTY) return failureAt(ends.targetPath());
  // Decided on the errno alone: overlay file systems refuse renames inside
  // one mount too.
  if (errno != EXDEV) return failureAt(ends.sourcePath());
  return copyThenRemove(ends, stop);
}

}  // namespace orvane
