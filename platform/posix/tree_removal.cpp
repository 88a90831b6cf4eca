#include "platform/posix/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/folder_stack.h"
#include "platform/posix/interrupted.h"

namespace orvane {

namespace {

// unlinkat for the entry `name` in dir that was `was` when looked at. A try
// that answers EINTR may have removed it all the same (a FUSE server may
// answer so after the work), so the entry is looked at again: gone, it
// counts as removed; still the same inode, it is tried again; another entry
// under the name, made since, is not touched and fails with EEXIST.
int unlinkSame(int dir, const std::string& name, int flags, const struct stat& was) {
  for (int tries = 1;; ++tries) {
    if (::unlinkat(dir, name.c_str(), flags) == 0) return 0;
    if (errno != EINTR || tries == kInterruptedTries) return -1;
    struct stat now {};
    if (retryInterrupted([&] { return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) != 0) {
      return errno == ENOENT ? 0 : -1;
    }
    if (now.st_dev != was.st_dev || now.st_ino != was.st_ino) {
      errno = EEXIST;
      return -1;
    }
  }
}

// Depth first, a folder's entries before the folder. With `copied`, only
// what it holds; without, everything (a copy of the move's own).
class TreeRemover {
 public:
  TreeRemover(int parent, const CopiedTree* copied, const std::string& parentPath)
      : stack_(parent, parentPath), copied_(copied) {}

  Result<void> run(const std::string& name) {
    if (auto r = enter(name); !r) return r;
    while (!pending_.empty()) {
      std::vector<std::string>& names = pending_.back();
      if (names.empty()) {
        if (auto r = leave(); !r) return r;
        continue;
      }
      const std::string child = std::move(names.back());
      names.pop_back();
      if (auto r = removeEntry(child); !r) return r;
    }
    return {};
  }

 private:
  // What stops the removal: the entry `name` of the folder in hand (the
  // folder itself without a name), which the copy did not take.
  Error notCopied(const std::string& name = {}) const {
    return copied_ ? Error(ErrorKind::MoveRefused, stack_.pathOf(name))
                   : Error::fromErrno(ENOTEMPTY, stack_.pathOf(name));
  }
  Error failure(const std::string& name = {}) const { return Error::fromErrno(errno, stack_.pathOf(name)); }

  Result<void> enter(const std::string& name) {
    // A mode that cannot be changed shows as a failure of the removal below.
    if (!copied_) std::ignore = retryInterrupted([&] { return ::fchmodat(stack_.top(), name.c_str(), 0700, 0); });
    if (auto r = stack_.push(name); !r) return r;
    const struct stat& st = stack_.topStat();
    if (stack_.depth() == 1) device_ = st.st_dev;
    // Something mounted after the check before copying is not emptied.
    if (st.st_dev != device_) {
      return copied_ ? Error(ErrorKind::MoveRefused, stack_.pathOf()) : Error::fromErrno(EXDEV, stack_.pathOf());
    }
    if (copied_ && !copied_->hasFolder(st)) return notCopied();
    auto names = listNames(stack_.top());
    if (!names) return names.error().withPath(stack_.pathOf());
    pending_.push_back(std::move(names).value());
    return {};
  }

  Result<void> leave() {
    const std::string name = stack_.topName();
    const struct stat st = stack_.topStat();
    auto fd = stack_.pop();
    if (!fd) return fd.error();
    fd.value().reset();
    pending_.pop_back();
    if (unlinkSame(stack_.top(), name, AT_REMOVEDIR, st) == 0) return {};
    if (errno == ENOTEMPTY || errno == EEXIST) return notCopied(name);  // an entry arrived after the listing
    return failure(name);
  }

  Result<void> removeEntry(const std::string& name) {
    struct stat st {};
    if (retryInterrupted([&] { return ::fstatat(stack_.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
      return errno == ENOENT ? Result<void>() : failure(name);
    }
    if (S_ISDIR(st.st_mode)) return enter(name);
    if (copied_ && !copied_->hasFile(st)) return notCopied(name);
    if (unlinkSame(stack_.top(), name, 0, st) == 0 || errno == ENOENT) return {};
    if (errno == EEXIST) return notCopied(name);  // put in its place since it was looked at
    return failure(name);
  }

  FolderStack stack_;
  const CopiedTree* copied_;
  dev_t device_ = 0;
  std::vector<std::vector<std::string>> pending_;  // per level, the entries not yet removed
};

}  // namespace

Result<void> removeCopiedSource(int parent, const std::string& name, const CopiedTree& copied,
                                const std::string& parentPath) {
  return TreeRemover(parent, &copied, parentPath).run(name);
}

Result<void> removeOwnCopy(int parent, const std::string& name, const std::string& parentPath) {
  return TreeRemover(parent, nullptr, parentPath).run(name);
}

}  // namespace orvane
