#include "platform/posix/move_check.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/folder_stack.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

namespace {

// The entry `name` in dirFd, at `path` for the error.
Result<struct statx> statEntry(int dirFd, const std::string& name, const std::string& path, int flags = 0) {
  struct statx sx {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID;
  const int at = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | flags;
  if (retryInterrupted([&] { return ::statx(dirFd, name.c_str(), at, kWanted, &sx); }) != 0) {
    return Error::fromErrno(errno, path);
  }
  return sx;
}

// True when the kernel marks the entry as the root of a mount (it does since
// Linux 5.8; before, this is never true).
bool isMountRoot(const struct statx& sx) {
  return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Immutable or append-only (chattr +i, +a): neither it nor, for a folder,
// its entries can be removed, by root neither. statx tells where the file
// system reports these; elsewhere the inode flags of a file or folder do.
bool isSealed(int dirFd, const std::string& name, const struct statx& sx) {
  constexpr auto kBits = static_cast<std::uint64_t>(STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
  if ((sx.stx_attributes_mask & kBits) == kBits) return (sx.stx_attributes & kBits) != 0;
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return false;
  UniqueFd fd(retryInterrupted(
      [&] { return ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  int flags = 0;
  // Not readable: the copy reports it.
  if (!fd || retryInterrupted([&] { return ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags); }) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool hasEffectiveCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return ((data[capability / 32].effective >> (capability % 32)) & 1u) != 0;
}

class MoveChecker {
 public:
  MoveChecker(int parent, const struct stat& destination, const std::string& destinationPath,
              const std::atomic<bool>* stop, const std::string& parentPath)
      : parent_(parent),
        parentPath_(parentPath),
        destination_(destination),
        destinationPath_(destinationPath),
        stack_(parent, parentPath),
        stop_(stop) {}

  Result<void> run(const std::string& name) {
    if (auto r = checkTop(name); !r) return r;
    if (auto r = enter(name); !r) return r;
    device_ = stack_.topStat().st_dev;
    while (!pending_.empty()) {
      if (stop_ && stop_->load(std::memory_order_relaxed)) return Error(ErrorKind::Interrupted);
      std::vector<std::string>& names = pending_.back();
      if (names.empty()) {
        pending_.pop_back();
        if (auto fd = stack_.pop(); !fd) return fd.error();
        continue;
      }
      const std::string child = std::move(names.back());
      names.pop_back();
      if (auto r = checkEntry(child); !r) return r;
    }
    return {};
  }

 private:
  // In a sticky folder only the folder's owner, the entry's owner and a
  // holder of CAP_FOWNER may remove an entry.
  bool mayRemoveFrom(mode_t folderMode, uid_t folderOwner, uid_t entryOwner) const {
    return !(folderMode & S_ISVTX) || fowner_ || euid_ == folderOwner || euid_ == entryOwner;
  }

  // May the entry `name` of dir be written and searched? 0, or -1 with
  // errno set.
  static int accessible(int dir, const char* name) {
    return retryInterrupted([&] { return ::faccessat(dir, name, W_OK | X_OK, AT_EACCESS); });
  }

  Result<void> checkTop(const std::string& name) {
    const std::string path = joinPath(parentPath_, name);
    auto top = statEntry(parent_, name, path);
    if (!top) return top.error();
    if (isMountRoot(top.value())) return Error::fromErrno(EBUSY, path);
    auto up = statEntry(parent_, "", parentPath_, AT_EMPTY_PATH);
    if (!up) return up.error();
    if (isSealed(parent_, ".", up.value())) return Error::fromErrno(EPERM, parentPath_);
    if (isSealed(parent_, name, top.value())) return Error::fromErrno(EPERM, path);
    if (!mayRemoveFrom(up.value().stx_mode, up.value().stx_uid, top.value().stx_uid)) return Error::fromErrno(EPERM, path);
    if (accessible(parent_, ".") != 0) return Error::fromErrno(errno, parentPath_);
    if (accessible(parent_, name.c_str()) != 0) return Error::fromErrno(errno, path);
    return {};
  }

  Result<void> checkEntry(const std::string& name) {
    auto entry = statEntry(stack_.top(), name, stack_.pathOf(name));
    if (!entry) return entry.error().systemErrno() == ENOENT ? Result<void>() : entry.error();
    const struct statx& sx = entry.value();
    const struct stat& folder = stack_.topStat();
    if (isMountRoot(sx)) return Error(ErrorKind::MoveRefused, stack_.pathOf(name));
    if (isSealed(stack_.top(), name, sx) || !mayRemoveFrom(folder.st_mode, folder.st_uid, sx.stx_uid)) {
      return Error(ErrorKind::MoveRefused, stack_.pathOf(name), EPERM);
    }
    if (!S_ISDIR(sx.stx_mode)) return {};
    if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != device_) {
      return Error(ErrorKind::MoveRefused, stack_.pathOf(name));
    }
    return enter(name);
  }

  // Opens a folder of the tree and lists it: one that cannot be read fails
  // here as it would fail the copy. A folder below the top must also let its
  // entries be removed.
  Result<void> enter(const std::string& name) {
    if (auto r = stack_.push(name); !r) return r;
    // The destination met in the tree, by inode: the copy would go into it
    // and copy itself without end.
    const struct stat& opened = stack_.topStat();
    if (opened.st_dev == destination_.st_dev && opened.st_ino == destination_.st_ino) {
      return Error::fromErrno(EINVAL, destinationPath_);
    }
    if (stack_.depth() > 1 && accessible(stack_.top(), ".") != 0) {
      if (errno == EACCES || errno == EPERM) return Error(ErrorKind::MoveRefused, stack_.pathOf(), errno);
      return Error::fromErrno(errno, stack_.pathOf());
    }
    auto names = listNames(stack_.top());
    if (!names) return names.error().withPath(stack_.pathOf());
    pending_.push_back(std::move(names).value());
    return {};
  }

  int parent_;
  std::string parentPath_;
  const struct stat& destination_;
  const std::string& destinationPath_;
  FolderStack stack_;
  const std::atomic<bool>* stop_;
  const uid_t euid_ = ::geteuid();
  const bool fowner_ = hasEffectiveCapability(CAP_FOWNER);
  dev_t device_ = 0;
  std::vector<std::vector<std::string>> pending_;  // per level, the entries not yet checked
};

}  // namespace

Result<void> checkMovable(int parent, const std::string& name, const struct stat& destination,
                          const std::string& destinationPath, const std::atomic<bool>* stop,
                          const std::string& parentPath) {
  return MoveChecker(parent, destination, destinationPath, stop, parentPath).run(name);
}

}  // namespace orvane
