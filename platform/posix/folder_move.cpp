#include "platform/posix/folder_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/native_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/xattr_copy.h"

namespace orvane {

namespace {

Error lastError() { return Error::fromErrno(errno); }

// The names in an open directory, read in full (see listDirectory).
Result<std::vector<std::string>> listNames(int dirFd) {
  auto entries = listDirectory(dirFd);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  names.reserve(entries.value().size());
  for (DirectoryEntry& e : entries.value()) names.push_back(std::move(e.name));
  return names;
}

// What identifies a file as the one that was copied: the same inode with
// the same size and modification time.
using CopiedKey = std::tuple<dev_t, ino_t, off_t, time_t, long>;
CopiedKey copiedKey(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Removes the entry `name` in parentFd with everything below it. With
// forceWritable the directories are first made writable: used on our own
// half-made copy, whose directories may already carry a read-only mode.
// With onlyCopied, a file that is not in that set (it came or changed after
// it was copied) is not removed and fails the removal, so that nothing that
// exists only in the source goes. The removal stays on the file system of
// the entry it starts at.
Result<void> removeTree(int parentFd, const std::string& name, bool forceWritable,
                        const std::set<CopiedKey>* onlyCopied = nullptr, std::optional<dev_t> device = {}) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
  if (!device) device = st.st_dev;
  if (S_ISDIR(st.st_mode)) {
    // Something mounted after the check before copying is not emptied.
    if (st.st_dev != *device) return Error::fromErrno(EXDEV);
    // A mode that cannot be changed shows as a failure of the removal below.
    if (forceWritable) std::ignore = ::fchmodat(parentFd, name.c_str(), 0700, 0);
    UniqueFd dir(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.ok()) return lastError();
    auto names = listNames(dir.get());
    if (!names) return names.error();
    for (const std::string& child : names.value()) {
      if (auto r = removeTree(dir.get(), child, forceWritable, onlyCopied, device); !r) return r;
    }
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) return lastError();
    return {};
  }
  if (onlyCopied && !onlyCopied->count(copiedKey(st))) return Error::fromErrno(EAGAIN);
  if (::unlinkat(parentFd, name.c_str(), 0) != 0) return lastError();
  return {};
}

// Copies a tree the way mv does across file systems: contents, symlinks,
// special files, modes, times, owners where allowed, extended attributes
// and ACLs, and hard links within the tree. Creates nothing over an
// existing entry. While it walks it also checks that every source directory
// could be emptied afterwards, so that the removal of the source does not
// stop half way on a directory it cannot write.
class TreeCopier {
 public:
  // sourceDevice: the file system of the source folder; the copy never
  // leaves it.
  TreeCopier(int destinationRootFd, dev_t sourceDevice)
      : destinationRoot_(destinationRootFd), sourceDevice_(sourceDevice) {}

  // Copies the folder srcName in srcDir, whose lstat is st, to dstName in
  // the destination root.
  Result<void> copyFolder(int srcDir, const std::string& srcName, const struct stat& st, const std::string& dstName) {
    return copyDirectory(srcDir, srcName, st, destinationRoot_, dstName, dstName);
  }

  // True once the top entry of the copy exists, made by us.
  bool madeTop() const { return madeTop_; }
  // Every file (not directory) copied, as it was when copied.
  const std::set<CopiedKey>& copied() const { return copied_; }

  // Copies srcName in srcDir to dstName in dstDir; relPath is the copy's path
  // relative to the destination root (used to make hard links).
  Result<void> copy(int srcDir, const std::string& srcName, int dstDir, const std::string& dstName,
                    const std::string& relPath) {
    struct stat st {};
    if (::fstatat(srcDir, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (!S_ISDIR(st.st_mode)) copied_.insert(copiedKey(st));

    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      const auto key = std::make_pair(st.st_dev, st.st_ino);
      if (auto it = links_.find(key); it != links_.end()) {
        if (::linkat(destinationRoot_, it->second.c_str(), dstDir, dstName.c_str(), 0) != 0) return lastError();
        noteCreated(dstDir);
        return {};
      }
      links_.emplace(key, relPath);
    }

    if (S_ISDIR(st.st_mode)) {
      // Mounted after the check before copying: refused like one found there.
      if (st.st_dev != sourceDevice_) return Error(ErrorCode::MoveRefused);
      return copyDirectory(srcDir, srcName, st, dstDir, dstName, relPath);
    }
    if (S_ISREG(st.st_mode)) return copyFile(srcDir, srcName, st, dstDir, dstName);
    if (S_ISLNK(st.st_mode)) return copySymlink(srcDir, srcName, st, dstDir, dstName);
    // FIFOs, sockets and device nodes: a new node of the same kind.
    if (::mknodat(dstDir, dstName.c_str(), st.st_mode & (S_IFMT | 0700), st.st_rdev) != 0) return lastError();
    noteCreated(dstDir);
    return finishAt({srcDir, srcName}, dstDir, dstName, st);
  }

 private:
  Result<void> copyDirectory(int srcDir, const std::string& srcName, const struct stat& st, int dstDir,
                             const std::string& dstName, const std::string& relPath) {
    UniqueFd src(::openat(srcDir, srcName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.ok()) return lastError();
    if (::faccessat(srcDir, srcName.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return lastError();
    // Private until its contents are in; the source's mode comes last, as a
    // read-only mode would bar the copy itself.
    if (::mkdirat(dstDir, dstName.c_str(), 0700) != 0) return lastError();
    noteCreated(dstDir);
    UniqueFd dst(::openat(dstDir, dstName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dst.ok()) return lastError();

    auto names = listNames(src.get());
    if (!names) return names.error();
    for (const std::string& name : names.value()) {
      if (auto r = copy(src.get(), name, dst.get(), name, relPath + "/" + name); !r) return r;
    }
    return finishFd({src.get(), {}}, dst.get(), st);
  }

  Result<void> copyFile(int srcDir, const std::string& srcName, const struct stat& st, int dstDir,
                        const std::string& dstName) {
    UniqueFd src(::openat(srcDir, srcName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.ok()) return lastError();
    UniqueFd dst(::openat(dstDir, dstName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!dst.ok()) return lastError();
    noteCreated(dstDir);
    if (auto r = copyContents(src.get(), dst.get()); !r) return r;
    if (auto r = finishFd({src.get(), {}}, dst.get(), st); !r) return r;
    if (dst.close() != 0) return lastError();
    return {};
  }

  static Result<void> copyContents(int src, int dst) {
    // copy_file_range lets the kernel copy (or share extents) without the
    // data passing through here; some pairs of file systems refuse it, and
    // then plain reads and writes do.
    bool kernelCopy = true;
    for (;;) {
      const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        kernelCopy = false;
        break;
      }
      return lastError();
    }
    if (kernelCopy) return {};
    // Nothing was written by copy_file_range before it refused (it refuses
    // on the first call), so start over from the beginning.
    if (::lseek(src, 0, SEEK_SET) < 0 || ::lseek(dst, 0, SEEK_SET) < 0) return lastError();
    std::vector<char> buffer(1 << 17);
    for (;;) {
      const ssize_t n = ::read(src, buffer.data(), buffer.size());
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(dst, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return lastError();
        }
        done += w;
      }
    }
  }

  Result<void> copySymlink(int srcDir, const std::string& srcName, const struct stat& st, int dstDir,
                           const std::string& dstName) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(srcDir, srcName.c_str(), target.data(), target.size());
      if (n < 0) return lastError();
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (::symlinkat(target.c_str(), dstDir, dstName.c_str()) != 0) return lastError();
    noteCreated(dstDir);
    // The owner kept as mv keeps it, where allowed: only root may give a link
    // to another user.
    std::ignore = ::fchownat(dstDir, dstName.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (auto r = copyExtendedAttributes({srcDir, srcName}, {dstDir, dstName}); !r) return r;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dstDir, dstName.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    return {};
  }

  // Owner, extended attributes, mode and times of a copied file or
  // directory, from the source `from`. The attributes come after the owner,
  // as changing the owner drops a file's capabilities, and a directory's
  // after its contents, so that its default ACL is not inherited by copies
  // whose originals do not carry it.
  static Result<void> finishFd(const XattrEnd& from, int fd, const struct stat& st) {
    mode_t mode = st.st_mode & 07777;
    // Where the owner cannot be kept, set-id bits would hand the new owner
    // rights it never had: drop them, as cp and mv do.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (auto r = copyExtendedAttributes(from, {fd, {}}); !r) return r;
    if (::fchmod(fd, mode) != 0) return lastError();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(fd, times) != 0) return lastError();
    return {};
  }

  static Result<void> finishAt(const XattrEnd& from, int dir, const std::string& name, const struct stat& st) {
    mode_t mode = st.st_mode & 07777;
    if (::fchownat(dir, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (auto r = copyExtendedAttributes(from, {dir, name}); !r) return r;
    if (::fchmodat(dir, name.c_str(), mode, 0) != 0) return lastError();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    return {};
  }

  void noteCreated(int dstDir) {
    if (dstDir == destinationRoot_) madeTop_ = true;
  }

  int destinationRoot_;
  dev_t sourceDevice_;
  bool madeTop_ = false;
  std::map<std::pair<dev_t, ino_t>, std::string> links_;  // first copy of each hard-linked inode
  std::set<CopiedKey> copied_;
};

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

// True when the kernel marks the entry as the root of a mount (it does since
// Linux 5.8; before, this is never true).
bool isMountRoot(const struct statx& sx) {
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

Result<struct statx> statEntry(int dirFd, const std::string& name) {
  struct statx sx {};
  if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) return lastError();
  return sx;
}

// Refuses a folder that holds another file system anywhere below it: a
// directory on another device, or any entry the kernel marks as a mount
// root (which also finds a bind mount of the same file system, or of a
// single file). A btrfs subvolume has a device of its own and is refused
// too. Copying would walk into such a mount and removing the source would
// empty it. Run before anything is copied, so that the refusal changes
// nothing.
Result<void> refuseMountsBelow(int dirFd, dev_t device) {
  auto names = listNames(dirFd);
  if (!names) return names.error();
  for (const std::string& name : names.value()) {
    auto sx = statEntry(dirFd, name);
    if (!sx) return sx.error();
    if (isMountRoot(sx.value())) return Error(ErrorCode::MoveRefused);
    if (!S_ISDIR(sx.value().stx_mode)) continue;
    if (makedev(sx.value().stx_dev_major, sx.value().stx_dev_minor) != device) return Error(ErrorCode::MoveRefused);
    UniqueFd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!child.ok()) return lastError();
    if (auto r = refuseMountsBelow(child.get(), device); !r) return r;
  }
  return {};
}

// The source folder as a whole: a mount point itself cannot be moved (rename
// says EBUSY), and one holding mounts is refused.
Result<void> refuseOtherFileSystems(int srcParent, const std::string& sourceName, const struct stat& st) {
  auto top = statEntry(srcParent, sourceName);
  if (!top) return top.error();
  if (isMountRoot(top.value())) return Error::fromErrno(EBUSY);
  UniqueFd dir(::openat(srcParent, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return lastError();
  return refuseMountsBelow(dir.get(), st.st_dev);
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

// The move across file systems: copy whole, then remove the source.
// srcParent and dst are the folders holding the source and receiving it.
Result<void> copyThenRemove(int srcParent, const std::string& sourceName, int dst, const std::string& name) {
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
  if (::faccessat(srcParent, ".", W_OK | X_OK, AT_EACCESS) != 0) return lastError();
  if (auto r = refuseOtherFileSystems(srcParent, sourceName, st); !r) return r;

  TreeCopier copier(dst, st.st_dev);
  if (auto r = copier.copyFolder(srcParent, sourceName, st, name); !r) {
    // Whatever we made goes; an entry that was there before is not ours.
    if (copier.madeTop()) removeTree(dst, name, true);
    return r;
  }
  // The copy is whole. A failure from here on leaves both: the copy is
  // never removed once the source has begun to go. A folder that would not
  // empty (something arrived in it) is no name clash: the run must stop.
  auto removed = removeTree(srcParent, sourceName, false, &copier.copied());
  if (!removed && removed.error().is(ErrorCode::FileAlreadyExists)) return Error(ErrorCode::PathFileAccess);
  return removed;
}

}  // namespace

Result<void> moveFolderNoReplace(const Folder& folder, const std::string& destinationDir) {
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
  return copyThenRemove(srcParent.get(), sourceName, dst.get(), folder.name);
}

}  // namespace orvane
