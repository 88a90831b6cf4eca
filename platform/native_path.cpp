#include "platform/native_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

// Opens the leading pieces of a path too long for one system call and
// returns the directory the rest is relative to (AT_FDCWD for a short path)
// and, in *rest, where that rest starts. The caller closes the descriptor
// when it is not AT_FDCWD.
int openLeadingPieces(const std::string& path, std::size_t* rest) {
  int dirFd = AT_FDCWD;
  std::size_t pos = 0;
  while (path.size() - pos >= PATH_MAX) {
    const std::size_t cut = path.rfind('/', pos + PATH_MAX - 2);
    if (cut == std::string::npos || cut < pos || (cut == pos && pos != 0)) {
      if (dirFd != AT_FDCWD) ::close(dirFd);
      errno = ENAMETOOLONG;  // one name alone is too long
      return -1;
    }
    const std::string piece = cut == 0 ? std::string("/") : path.substr(pos, cut - pos);
    const int next = ::openat(dirFd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int err = errno;
    if (dirFd != AT_FDCWD) ::close(dirFd);
    if (next < 0) {
      errno = err;
      return -1;
    }
    dirFd = next;
    pos = cut + 1;
  }
  *rest = pos;
  return dirFd;
}

}  // namespace

Result<std::string> absoluteCleanPath(const std::string& path) {
  if (path.empty()) return Error(ErrorCode::FileNotFound);
  std::string full;
  if (path.front() == '/') {
    full = path;
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return Error::fromErrno(errno);
    full = std::string(cwd) + "/" + path;
    std::free(cwd);
  }

  std::vector<std::string_view> parts;
  const std::string_view all(full);
  std::size_t pos = 0;
  while (pos <= all.size()) {
    std::size_t end = all.find('/', pos);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view part = all.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }

  if (parts.empty()) return std::string("/");
  std::string clean;
  clean.reserve(full.size());
  for (const std::string_view part : parts) {
    clean += '/';
    clean += part;
  }
  return clean;
}

std::string lastPathComponent(const std::string& cleanPath) {
  if (cleanPath == "/") return cleanPath;
  return cleanPath.substr(cleanPath.rfind('/') + 1);
}

int openAnyLength(const std::string& path, int flags) {
  std::size_t rest = 0;
  const int dirFd = openLeadingPieces(path, &rest);
  if (dirFd == -1) return -1;
  const int fd = ::openat(dirFd, path.c_str() + rest, flags);
  const int err = errno;
  if (dirFd != AT_FDCWD) ::close(dirFd);
  errno = err;
  return fd;
}

int statAnyLength(const std::string& path, struct stat* st) {
  std::size_t rest = 0;
  const int dirFd = openLeadingPieces(path, &rest);
  if (dirFd == -1) return -1;
  const int rc = ::fstatat(dirFd, path.c_str() + rest, st, 0);
  const int err = errno;
  if (dirFd != AT_FDCWD) ::close(dirFd);
  errno = err;
  return rc;
}

}  // namespace orvane
