#include "platform/posix/buffered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

Result<void> BufferedFile::create(const std::string& path) {
  fd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd_) return Error::fromErrno(errno);
  buffer_.clear();
  return {};
}

Result<void> BufferedFile::append(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) return flush();
  return {};
}

Result<void> BufferedFile::close() {
  if (auto flushed = flush(); !flushed) return flushed;
  // EINTR from close still releases the descriptor on Linux, and nothing
  // written is lost by it.
  if (fd_.close() != 0 && errno != EINTR) return Error::fromErrno(errno);
  return {};
}

Result<void> BufferedFile::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::fromErrno(errno);
    if (n == 0) return Error::fromErrno(ENOSPC);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

}  // namespace orvane
