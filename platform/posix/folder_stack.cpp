#include "platform/posix/folder_stack.h"

#include <fcntl.h>

#include <cerrno>

namespace orvane {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Result<void> FolderStack::push(const std::string& name) {
  UniqueFd fd(::openat(top(), name.c_str(), kOpenFlags));
  if (!fd) return Error::fromErrno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error::fromErrno(errno);
  levels_.push_back({std::move(fd), st, name});
  if (levels_.size() > kOpenLevels) levels_[levels_.size() - 1 - kOpenLevels].fd.reset();
  return {};
}

Result<UniqueFd> FolderStack::pop() {
  UniqueFd popped = std::move(levels_.back().fd);
  levels_.pop_back();
  if (!levels_.empty() && !levels_.back().fd) {
    Level& up = levels_.back();
    UniqueFd fd(::openat(popped.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error::fromErrno(errno);
    if (st.st_dev != up.st.st_dev || st.st_ino != up.st.st_ino) return Error::fromErrno(ESTALE);
    up.fd = std::move(fd);
  }
  return popped;
}

}  // namespace orvane
