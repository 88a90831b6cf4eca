#include "platform/posix/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/folder_stack.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/xattr_copy.h"

namespace orvane {

namespace {

// How much the kernel copies in one call: small enough that a stop request
// is seen within a moment.
constexpr std::size_t kKernelChunk = std::size_t{64} << 20;
constexpr std::size_t kBufferBytes = std::size_t{128} << 10;

Error failureAt(const std::string& path) { return Error::fromErrno(errno, path); }

// Owner, extended attributes, mode and times of a copied file or folder
// open as to.fd, from the source `from`. The attributes come after the
// owner, as changing the owner drops a file's capabilities, and a folder's
// after its contents, so that its default ACL is not inherited by copies
// whose originals do not carry it.
Result<void> finishFd(const XattrEnd& from, const XattrEnd& to, const struct stat& st) {
  mode_t mode = st.st_mode & 07777;
  // Where the owner cannot be kept, set-id bits would hand the new owner
  // rights it never had: drop them, as cp and mv do.
  if (retryInterrupted([&] { return ::fchown(to.fd, st.st_uid, st.st_gid); }) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (auto r = copyExtendedAttributes(from, to); !r) return r;
  if (retryInterrupted([&] { return ::fchmod(to.fd, mode); }) != 0) return failureAt(to.path);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (retryInterrupted([&] { return ::futimens(to.fd, times); }) != 0) return failureAt(to.path);
  return {};
}

// The same for the entry to.name in the folder open as to.fd.
Result<void> finishAt(const XattrEnd& from, const XattrEnd& to, const struct stat& st) {
  mode_t mode = st.st_mode & 07777;
  const char* name = to.name.c_str();
  if (retryInterrupted([&] { return ::fchownat(to.fd, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW); }) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (auto r = copyExtendedAttributes(from, to); !r) return r;
  if (retryInterrupted([&] { return ::fchmodat(to.fd, name, mode, 0); }) != 0) return failureAt(to.path);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (retryInterrupted([&] { return ::utimensat(to.fd, name, times, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return failureAt(to.path);
  }
  return {};
}

// Walks the source and the copy side by side, a folder at a time, depth
// first.
class TreeCopier {
 public:
  TreeCopier(int sourceParent, int destination, const std::atomic<bool>* stop, CopiedTree& copied,
             const std::string& sourceParentPath, const std::string& destinationPath)
      : source_(sourceParent, sourceParentPath),
        copy_(destination, destinationPath),
        destination_(destination),
        destinationPath_(destinationPath),
        stop_(stop),
        copied_(copied) {}

  Result<void> run(const std::string& sourceName, const std::string& copyName) {
    if (retryInterrupted([&] { return ::fstat(destination_, &destinationStat_); }) != 0) {
      return failureAt(destinationPath_);
    }
    if (auto r = source_.push(sourceName); !r) return r;
    device_ = source_.topStat().st_dev;
    if (auto r = copy_.push(copyName); !r) return r;
    copyStat_ = copy_.topStat();
    if (auto r = mayEnter(source_.topStat(), source_.pathOf()); !r) return r;
    if (auto r = enterFolder(); !r) return r;
    while (!levels_.empty()) {
      if (stopped()) return Error(ErrorKind::Interrupted);
      Level& level = levels_.back();
      if (level.next == level.names.size()) {
        if (auto r = leaveFolder(); !r) return r;
        continue;
      }
      const std::string name = std::move(level.names[level.next++]);
      if (auto r = copyEntry(name); !r) return r;
    }
    return {};
  }

 private:
  // A folder being copied: the entries it had when listed.
  struct Level {
    std::vector<std::string> names;
    std::size_t next = 0;
  };

  bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  // Whether the copy may go into the source's folder at path, seen as st:
  // not into another file system (mounted after the check before copying:
  // refused like one found there), nor into the destination or the copy
  // itself, where it would copy itself without end (refused as rename
  // refuses a move into the folder's own tree).
  Result<void> mayEnter(const struct stat& st, const std::string& path) const {
    if (st.st_dev != device_) return Error(ErrorKind::MoveRefused, path);
    const auto same = [&st](const struct stat& other) {
      return st.st_dev == other.st_dev && st.st_ino == other.st_ino;
    };
    if (same(destinationStat_) || same(copyStat_)) return Error::fromErrno(EINVAL, destinationPath_);
    return {};
  }

  // The failure just seen, about the entry `name` of the folder in hand
  // (the folder itself without a name) on either side.
  Error sourceFailure(const std::string& name = {}) const { return failureAt(source_.pathOf(name)); }
  Error copyFailure(const std::string& name = {}) const { return failureAt(copy_.pathOf(name)); }

  // Makes the entry `name`, of the file type `kind`, in the copy's folder
  // in hand. That folder is the move's own and the name comes from a
  // listing, so an entry of that name and kind found after a try that
  // answered EINTR is the one that try made.
  template <class Make>
  int makeEntry(const std::string& name, mode_t kind, Make&& make) {
    return makeRetryingInterrupted(make, [&] {
      struct stat st {};
      return retryInterrupted([&] { return ::fstatat(copy_.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
             (st.st_mode & S_IFMT) == kind;
    });
  }

  // Lists the folder just opened on both sides. It is recorded as listed
  // after the listing, so that an entry made before counts as copied.
  Result<void> enterFolder() {
    auto names = listNames(source_.top());
    if (!names) return names.error().withPath(source_.pathOf());
    struct stat st {};
    if (retryInterrupted([&] { return ::fstat(source_.top(), &st); }) != 0) return sourceFailure();
    copied_.folders.insert(CopiedTree::folderKey(st));
    levels_.push_back({std::move(names).value()});
    return {};
  }

  Result<void> leaveFolder() {
    const struct stat st = source_.topStat();
    std::string sourcePath = source_.pathOf();
    std::string copyPath = copy_.pathOf();
    auto source = source_.pop();
    if (!source) return source.error();
    auto copy = copy_.pop();
    if (!copy) return copy.error();
    levels_.pop_back();
    return finishFd({source.value().get(), {}, std::move(sourcePath)}, {copy.value().get(), {}, std::move(copyPath)},
                    st);
  }

  Result<void> copyEntry(const std::string& name) {
    struct stat st {};
    if (retryInterrupted([&] { return ::fstatat(source_.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
      return sourceFailure(name);
    }
    if (S_ISDIR(st.st_mode)) {
      if (auto r = mayEnter(st, source_.pathOf(name)); !r) return r;
      // Private until its contents are in; the source's mode comes last, as
      // a read-only mode would bar the copy itself.
      if (makeEntry(name, S_IFDIR, [&] { return ::mkdirat(copy_.top(), name.c_str(), 0700); }) != 0) {
        return copyFailure(name);
      }
      if (auto r = source_.push(name); !r) return r;
      if (auto r = mayEnter(source_.topStat(), source_.pathOf()); !r) return r;
      if (auto r = copy_.push(name); !r) return r;
      return enterFolder();
    }
    if (st.st_nlink > 1) {
      const auto inode = std::make_pair(st.st_dev, st.st_ino);
      if (auto it = links_.find(inode); it != links_.end()) return linkToFirstCopy(it->second, name, st.st_mode & S_IFMT);
      links_.emplace(inode, pathFromDestination(name));
    }
    if (S_ISREG(st.st_mode)) return copyFile(name);
    copied_.files.insert(CopiedTree::fileKey(st));
    if (S_ISLNK(st.st_mode)) return copySymlink(name, st);
    // FIFOs, sockets and device nodes: a new node of the same kind.
    const auto made = makeEntry(name, st.st_mode & S_IFMT, [&] {
      return ::mknodat(copy_.top(), name.c_str(), st.st_mode & (S_IFMT | 0700), st.st_rdev);
    });
    if (made != 0) return copyFailure(name);
    return finishAt({source_.top(), name, source_.pathOf(name)}, {copy_.top(), name, copy_.pathOf(name)}, st);
  }

  Result<void> copyFile(const std::string& name) {
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, its
    // opening must not wait for a writer.
    UniqueFd src(retryInterrupted(
        [&] { return ::openat(source_.top(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!src) return sourceFailure(name);
    struct stat st {};
    if (retryInterrupted([&] { return ::fstat(src.get(), &st); }) != 0) return sourceFailure(name);
    if (!S_ISREG(st.st_mode)) return Error::fromErrno(EAGAIN, source_.pathOf(name));
    if (::fcntl(src.get(), F_SETFL, O_RDONLY) != 0) return sourceFailure(name);
    // What the copy holds is the file as this saw it: a write from now on
    // gives it another modification time, and the removal then leaves it.
    copied_.files.insert(CopiedTree::fileKey(st));
    // What may stand at the name after an interrupted create is only the
    // move's own: the folder is one this copy made itself, under its
    // temporary name and mode 0700 until its contents are in, and the name
    // comes from the source's listing. No user's file is ever opened here,
    // and nothing found is truncated: createNewFile takes only the empty
    // regular file such a try makes.
    UniqueFd dst = createNewFile(copy_.top(), name, 0600);
    if (!dst) return copyFailure(name);
    if (auto r = copyContents(src.get(), dst.get(), st.st_size, name); !r) return r;
    if (auto r = finishFd({src.get(), {}, source_.pathOf(name)}, {dst.get(), {}, copy_.pathOf(name)}, st); !r) return r;
    if (dst.close() != 0) return copyFailure(name);
    return {};
  }

  // The data of the file `name`, hole for hole: only what SEEK_DATA finds
  // is copied, and the size is set at the end, so a sparse file stays
  // sparse (copy_file_range between two file systems is refused, and reads
  // and writes alone would fill the holes).
  Result<void> copyContents(int src, int dst, off_t size, const std::string& name) {
    off_t at = 0;
    off_t written = 0;
    while (at < size) {
      off_t data = retryInterrupted([&] { return ::lseek(src, at, SEEK_DATA); });
      off_t hole = size;
      if (data < 0) {
        if (errno == ENXIO) break;  // nothing but a hole from here on
        if (errno != EINVAL) return sourceFailure(name);
        data = at;  // no word on holes: all of it is data
      } else {
        hole = retryInterrupted([&] { return ::lseek(src, data, SEEK_HOLE); });
        if (hole < 0) return sourceFailure(name);
      }
      if (data >= size) break;
      hole = std::min(hole, size);
      if (auto r = copyRange(src, dst, data, hole - data, name); !r) return r;
      written = hole;
      at = hole;
    }
    if (written < size && retryInterrupted([&] { return ::ftruncate(dst, size); }) != 0) return copyFailure(name);
    return {};
  }

  Result<void> copyRange(int src, int dst, off_t at, off_t length, const std::string& name) {
    while (length > 0) {
      if (stopped()) return Error(ErrorKind::Interrupted);
      if (kernelCopy_) {
        // The kernel copies (or shares extents) without the data passing
        // through here; some pairs of file systems refuse it, and from then
        // on plain reads and writes do for the whole move.
        loff_t in = at;
        loff_t out = at;
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, kKernelChunk));
        const ssize_t n = retryInterrupted([&] { return ::copy_file_range(src, &in, dst, &out, chunk, 0); });
        if (n > 0) {
          at += n;
          length -= n;
          continue;
        }
        if (n == 0) return {};  // the file is shorter by now
        // Told as the copy's: what fails here is mostly the destination
        // (full, over its quota, a file too large for it).
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return copyFailure(name);
        kernelCopy_ = false;
      }
      if (buffer_.empty()) buffer_.resize(kBufferBytes);
      const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer_.size())));
      const ssize_t n = retryInterrupted([&] { return ::pread(src, buffer_.data(), chunk, at); });
      if (n == 0) return {};
      if (n < 0) return sourceFailure(name);
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = retryInterrupted(
            [&] { return ::pwrite(dst, buffer_.data() + done, static_cast<std::size_t>(n - done), at + done); });
        if (w < 0) return copyFailure(name);
        done += w;
      }
      at += n;
      length -= n;
    }
    return {};
  }

  // The link is copied as a link, never followed: its text is read to be
  // written again at the copy.
  Result<void> copySymlink(const std::string& name, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n =
          retryInterrupted([&] { return ::readlinkat(source_.top(), name.c_str(), target.data(), target.size()); });
      if (n < 0) return sourceFailure(name);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    const int dir = copy_.top();
    if (makeEntry(name, S_IFLNK, [&] { return ::symlinkat(target.c_str(), dir, name.c_str()); }) != 0) {
      return copyFailure(name);
    }
    // The owner kept as mv keeps it, where allowed: only root may give a link
    // to another user.
    std::ignore = retryInterrupted([&] { return ::fchownat(dir, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW); });
    const std::string copyPath = copy_.pathOf(name);
    if (auto r = copyExtendedAttributes({source_.top(), name, source_.pathOf(name)}, {dir, name, copyPath}); !r) return r;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (retryInterrupted([&] { return ::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW); }) != 0) {
      return failureAt(copyPath);
    }
    return {};
  }

  // Where `name` in the folder being copied goes, from the destination.
  std::string pathFromDestination(const std::string& name) const {
    std::string path;
    for (std::size_t i = 0; i < copy_.depth(); ++i) path += copy_.nameAt(i) + "/";
    return path + name;
  }

  // A further name of a hard-linked file already copied, of the file type
  // `kind`: a link to its copy, however deep that lies.
  Result<void> linkToFirstCopy(const std::string& firstCopy, const std::string& name, mode_t kind) {
    const std::size_t slash = firstCopy.rfind('/');
    const std::string leaf = firstCopy.substr(slash == std::string::npos ? 0 : slash + 1);
    UniqueFd dir;  // not open while the first copy lies in the destination itself
    if (slash != std::string::npos) {
      const std::string folders = firstCopy.substr(0, slash);
      dir.reset(openAnyLength(folders, O_PATH | O_DIRECTORY | O_CLOEXEC, destination_));
      if (!dir) return failureAt(joinPath(destinationPath_, folders));
    }
    const int from = dir ? dir.get() : destination_;
    if (makeEntry(name, kind, [&] { return ::linkat(from, leaf.c_str(), copy_.top(), name.c_str(), 0); }) != 0) {
      return copyFailure(name);
    }
    return {};
  }

  FolderStack source_;
  FolderStack copy_;
  int destination_;
  std::string destinationPath_;
  const std::atomic<bool>* stop_;
  CopiedTree& copied_;
  dev_t device_ = 0;
  struct stat destinationStat_ {};
  struct stat copyStat_ {};  // the folder copyName, the top of the copy
  std::vector<Level> levels_;
  std::map<std::pair<dev_t, ino_t>, std::string> links_;  // first copy of each hard-linked inode
  bool kernelCopy_ = true;
  std::vector<char> buffer_;
};

}  // namespace

Result<void> copyTree(int sourceParent, const std::string& sourceName, int destination, const std::string& copyName,
                      const std::atomic<bool>* stop, CopiedTree& copied, const std::string& sourceParentPath,
                      const std::string& destinationPath) {
  TreeCopier copier(sourceParent, destination, stop, copied, sourceParentPath, destinationPath);
  return copier.run(sourceName, copyName);
}

}  // namespace orvane
