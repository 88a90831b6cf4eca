/*
 * Steps down and up a tree by descriptor: push opens a child relative to the deepest level and
 * records its stat, which pop compares when it has to reopen that level on the way back.
 */
#include "platform/posix/folder_stack.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"

namespace orvane {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::string FolderStack::pathOf(std::size_t depth, std::string_view name) const {
  std::string path = basePath_;
  for (std::size_t i = 0; i < depth; ++i) appendToPath(path, levels_[i].name);
  if (!name.empty()) appendToPath(path, name);
  return path;
}

Result<void> FolderStack::push(const std::string& name) {
  UniqueFd fd(retryInterrupted([&] { return ::openat(top(), name.c_str(), kOpenFlags); }));
  struct stat st {};
  if (!fd || retryInterrupted([&] { return ::fstat(fd.get(), &st); }) != 0) return Error::fromErrno(errno, pathOf(name));
  levels_.push_back({std::move(fd), st, name});
  // With nine levels the index is 9 - 1 - 8 = 0, so the first closes; after a pop and another push
  // it is closed already.
  if (levels_.size() > kOpenLevels) levels_[levels_.size() - 1 - kOpenLevels].fd.reset();
  return {};
}

// Needs a non-empty stack. On failure the deepest level is already gone and the one above has no
// descriptor, so the pass cannot continue.
Result<UniqueFd> FolderStack::pop() {
  UniqueFd popped = std::move(levels_.back().fd);
  levels_.pop_back();
  if (!levels_.empty() && !levels_.back().fd) {
    Level& up = levels_.back();
    UniqueFd fd(retryInterrupted([&] { return ::openat(popped.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    struct stat st {};
    if (!fd || retryInterrupted([&] { return ::fstat(fd.get(), &st); }) != 0) return Error::fromErrno(errno, pathOf());
    // ".." leads to the popped folder's present parent, which is another folder if it was moved.
    if (st.st_dev != up.st.st_dev || st.st_ino != up.st.st_ino) return Error::fromErrno(ESTALE, pathOf());
    up.fd = std::move(fd);
  }
  return popped;
}

}  // namespace orvane
