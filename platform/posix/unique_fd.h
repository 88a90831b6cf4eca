#pragma once
// The one owner of a file descriptor: it closes what it holds when it goes,
// so no raw descriptor is closed by hand or forgotten on an early return.

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace orvane {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool ok() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Gives up ownership without closing.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes what it holds and takes fd. errno is kept as it was, so an
  // owner going out of scope on a failure path leaves that failure's errno.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }
  // Closes now and returns close's own result: 0, or -1 with errno set (a
  // late write error on some file systems). Linux releases the descriptor
  // even when close fails, so it is never closed twice.
  int close() noexcept { return ::close(release()); }

 private:
  int fd_;
};

}  // namespace orvane
