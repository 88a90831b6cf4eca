#include "platform/posix/tree_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <vector>

#include "platform/posix/directory_listing.h"
#include "platform/posix/folder_stack.h"

namespace orvane {

namespace {

Error lastError() { return Error::fromErrno(errno); }

// Depth first, a folder's entries before the folder. With `copied`, only
// what it holds; without, everything (a copy of the move's own).
class TreeRemover {
 public:
  TreeRemover(int parent, const CopiedTree* copied) : stack_(parent), copied_(copied) {}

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
  // What stops the removal: an entry the copy did not take.
  Error notCopied() const { return copied_ ? Error(ErrorCode::MoveRefused) : Error::fromErrno(ENOTEMPTY); }

  Result<void> enter(const std::string& name) {
    // A mode that cannot be changed shows as a failure of the removal below.
    if (!copied_) std::ignore = ::fchmodat(stack_.top(), name.c_str(), 0700, 0);
    if (auto r = stack_.push(name); !r) return r;
    const struct stat& st = stack_.topStat();
    if (stack_.depth() == 1) device_ = st.st_dev;
    // Something mounted after the check before copying is not emptied.
    if (st.st_dev != device_) return copied_ ? Error(ErrorCode::MoveRefused) : Error::fromErrno(EXDEV);
    if (copied_ && !copied_->hasFolder(st)) return notCopied();
    auto names = listNames(stack_.top());
    if (!names) return names.error();
    pending_.push_back(std::move(names).value());
    return {};
  }

  Result<void> leave() {
    const std::string name = stack_.topName();
    auto fd = stack_.pop();
    if (!fd) return fd.error();
    fd.value().reset();
    pending_.pop_back();
    if (::unlinkat(stack_.top(), name.c_str(), AT_REMOVEDIR) == 0) return {};
    if (errno == ENOTEMPTY || errno == EEXIST) return notCopied();  // an entry arrived after the listing
    return lastError();
  }

  Result<void> removeEntry(const std::string& name) {
    struct stat st {};
    if (::fstatat(stack_.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Result<void>() : lastError();
    }
    if (S_ISDIR(st.st_mode)) return enter(name);
    if (copied_ && !copied_->hasFile(st)) return notCopied();
    if (::unlinkat(stack_.top(), name.c_str(), 0) == 0 || errno == ENOENT) return {};
    return lastError();
  }

  FolderStack stack_;
  const CopiedTree* copied_;
  dev_t device_ = 0;
  std::vector<std::vector<std::string>> pending_;  // per level, the entries not yet removed
};

}  // namespace

Result<void> removeCopiedSource(int parent, const std::string& name, const CopiedTree& copied) {
  return TreeRemover(parent, &copied).run(name);
}

Result<void> removeOwnCopy(int parent, const std::string& name) { return TreeRemover(parent, nullptr).run(name); }

}  // namespace orvane
