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
#include "platform/posix/unique_fd.h"
#include "platform/posix/xattr_copy.h"

namespace orvane {

namespace {

Error lastError() { return Error::fromErrno(errno); }

// Longest piece of a path given to one call when the first copy of a hard
// link is opened again, however deep it lies.
constexpr std::size_t kPieceBytes = 2048;
// How much the kernel copies in one call: small enough that a stop request
// is seen within a moment.
constexpr std::size_t kKernelChunk = std::size_t{64} << 20;
constexpr std::size_t kBufferBytes = std::size_t{128} << 10;

// Owner, extended attributes, mode and times of a copied file or folder,
// from the source `from`. The attributes come after the owner, as changing
// the owner drops a file's capabilities, and a folder's after its contents,
// so that its default ACL is not inherited by copies whose originals do not
// carry it.
Result<void> finishFd(const XattrEnd& from, int fd, const struct stat& st) {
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

Result<void> finishAt(const XattrEnd& from, int dir, const std::string& name, const struct stat& st) {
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

// Walks the source and the copy side by side, a folder at a time, depth
// first.
class TreeCopier {
 public:
  TreeCopier(int sourceParent, int destination, const std::atomic<bool>* stop, CopiedTree& copied)
      : source_(sourceParent), copy_(destination), destination_(destination), stop_(stop), copied_(copied) {}

  Result<void> run(const std::string& sourceName, const std::string& copyName) {
    if (auto r = source_.push(sourceName); !r) return r;
    device_ = source_.topStat().st_dev;
    if (auto r = copy_.push(copyName); !r) return r;
    if (auto r = enterFolder(); !r) return r;
    while (!levels_.empty()) {
      if (stopped()) return Error(ErrorCode::Interrupted);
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

  // Lists the folder just opened on both sides. It is recorded as listed
  // after the listing, so that an entry made before counts as copied.
  Result<void> enterFolder() {
    auto names = listNames(source_.top());
    if (!names) return names.error();
    struct stat st {};
    if (::fstat(source_.top(), &st) != 0) return lastError();
    copied_.folders.insert(CopiedTree::folderKey(st));
    levels_.push_back({std::move(names).value()});
    return {};
  }

  Result<void> leaveFolder() {
    const struct stat st = source_.topStat();
    auto source = source_.pop();
    if (!source) return source.error();
    auto copy = copy_.pop();
    if (!copy) return copy.error();
    levels_.pop_back();
    return finishFd({source.value().get(), {}}, copy.value().get(), st);
  }

  Result<void> copyEntry(const std::string& name) {
    struct stat st {};
    if (::fstatat(source_.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) {
      // Mounted after the check before copying: refused like one found there.
      if (st.st_dev != device_) return Error(ErrorCode::MoveRefused);
      // Private until its contents are in; the source's mode comes last, as
      // a read-only mode would bar the copy itself.
      if (::mkdirat(copy_.top(), name.c_str(), 0700) != 0) return lastError();
      if (auto r = source_.push(name); !r) return r;
      if (source_.topStat().st_dev != device_) return Error(ErrorCode::MoveRefused);
      if (auto r = copy_.push(name); !r) return r;
      return enterFolder();
    }
    if (st.st_nlink > 1) {
      const auto inode = std::make_pair(st.st_dev, st.st_ino);
      if (auto it = links_.find(inode); it != links_.end()) return linkToFirstCopy(it->second, name);
      links_.emplace(inode, pathFromDestination(name));
    }
    if (S_ISREG(st.st_mode)) return copyFile(name);
    copied_.files.insert(CopiedTree::fileKey(st));
    if (S_ISLNK(st.st_mode)) return copySymlink(name, st);
    // FIFOs, sockets and device nodes: a new node of the same kind.
    if (::mknodat(copy_.top(), name.c_str(), st.st_mode & (S_IFMT | 0700), st.st_rdev) != 0) return lastError();
    return finishAt({source_.top(), name}, copy_.top(), name, st);
  }

  Result<void> copyFile(const std::string& name) {
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, its
    // opening must not wait for a writer.
    UniqueFd src(::openat(source_.top(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!src) return lastError();
    struct stat st {};
    if (::fstat(src.get(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return Error::fromErrno(EAGAIN);
    if (::fcntl(src.get(), F_SETFL, O_RDONLY) != 0) return lastError();
    // What the copy holds is the file as this saw it: a write from now on
    // gives it another modification time, and the removal then leaves it.
    copied_.files.insert(CopiedTree::fileKey(st));
    UniqueFd dst(::openat(copy_.top(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!dst) return lastError();
    if (auto r = copyContents(src.get(), dst.get(), st.st_size); !r) return r;
    if (auto r = finishFd({src.get(), {}}, dst.get(), st); !r) return r;
    if (dst.close() != 0) return lastError();
    return {};
  }

  // The data of the file, hole for hole: only what SEEK_DATA finds is
  // copied, and the size is set at the end, so a sparse file stays sparse
  // (copy_file_range between two file systems is refused, and reads and
  // writes alone would fill the holes).
  Result<void> copyContents(int src, int dst, off_t size) {
    off_t at = 0;
    off_t written = 0;
    while (at < size) {
      off_t data = ::lseek(src, at, SEEK_DATA);
      off_t hole = size;
      if (data < 0) {
        if (errno == ENXIO) break;  // nothing but a hole from here on
        if (errno != EINVAL) return lastError();
        data = at;  // no word on holes: all of it is data
      } else {
        hole = ::lseek(src, data, SEEK_HOLE);
        if (hole < 0) return lastError();
      }
      if (data >= size) break;
      hole = std::min(hole, size);
      if (auto r = copyRange(src, dst, data, hole - data); !r) return r;
      written = hole;
      at = hole;
    }
    if (written < size && ::ftruncate(dst, size) != 0) return lastError();
    return {};
  }

  Result<void> copyRange(int src, int dst, off_t at, off_t length) {
    while (length > 0) {
      if (stopped()) return Error(ErrorCode::Interrupted);
      if (kernelCopy_) {
        // The kernel copies (or shares extents) without the data passing
        // through here; some pairs of file systems refuse it, and from then
        // on plain reads and writes do for the whole move.
        loff_t in = at;
        loff_t out = at;
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, kKernelChunk));
        const ssize_t n = ::copy_file_range(src, &in, dst, &out, chunk, 0);
        if (n > 0) {
          at += n;
          length -= n;
          continue;
        }
        if (n == 0) return {};  // the file is shorter by now
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return lastError();
        kernelCopy_ = false;
      }
      if (buffer_.empty()) buffer_.resize(kBufferBytes);
      const auto chunk = static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer_.size())));
      const ssize_t n = ::pread(src, buffer_.data(), chunk, at);
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(dst, buffer_.data() + done, static_cast<std::size_t>(n - done), at + done);
        if (w < 0) {
          if (errno == EINTR) continue;
          return lastError();
        }
        done += w;
      }
      at += n;
      length -= n;
    }
    return {};
  }

  Result<void> copySymlink(const std::string& name, const struct stat& st) {
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(source_.top(), name.c_str(), target.data(), target.size());
      if (n < 0) return lastError();
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    const int dir = copy_.top();
    if (::symlinkat(target.c_str(), dir, name.c_str()) != 0) return lastError();
    // The owner kept as mv keeps it, where allowed: only root may give a link
    // to another user.
    std::ignore = ::fchownat(dir, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    if (auto r = copyExtendedAttributes({source_.top(), name}, {dir, name}); !r) return r;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    return {};
  }

  // Where `name` in the folder being copied goes, from the destination.
  std::string pathFromDestination(const std::string& name) const {
    std::string path;
    for (std::size_t i = 0; i < copy_.depth(); ++i) path += copy_.nameAt(i) + "/";
    return path + name;
  }

  // A further name of a hard-linked file already copied: a link to its copy,
  // reached a few kilobytes of path at a time.
  Result<void> linkToFirstCopy(const std::string& firstCopy, const std::string& name) {
    const std::size_t slash = firstCopy.rfind('/');
    const std::string folders = slash == std::string::npos ? std::string() : firstCopy.substr(0, slash);
    const std::string leaf = firstCopy.substr(slash == std::string::npos ? 0 : slash + 1);
    UniqueFd dir;  // not open while still at the destination
    for (std::size_t at = 0; at < folders.size();) {
      std::size_t end = folders.size();
      if (end - at > kPieceBytes) {
        end = folders.rfind('/', at + kPieceBytes);
        if (end == std::string::npos || end <= at) end = std::min(folders.find('/', at), folders.size());
      }
      const std::string piece = folders.substr(at, end - at);
      UniqueFd next(::openat(dir ? dir.get() : destination_, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!next) return lastError();
      dir = std::move(next);
      at = end + 1;
    }
    if (::linkat(dir ? dir.get() : destination_, leaf.c_str(), copy_.top(), name.c_str(), 0) != 0) return lastError();
    return {};
  }

  FolderStack source_;
  FolderStack copy_;
  int destination_;
  const std::atomic<bool>* stop_;
  CopiedTree& copied_;
  dev_t device_ = 0;
  std::vector<Level> levels_;
  std::map<std::pair<dev_t, ino_t>, std::string> links_;  // first copy of each hard-linked inode
  bool kernelCopy_ = true;
  std::vector<char> buffer_;
};

}  // namespace

Result<void> copyTree(int sourceParent, const std::string& sourceName, int destination, const std::string& copyName,
                      const std::atomic<bool>* stop, CopiedTree& copied) {
  TreeCopier copier(sourceParent, destination, stop, copied);
  return copier.run(sourceName, copyName);
}

}  // namespace orvane
