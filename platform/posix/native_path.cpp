#include "platform/posix/native_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

namespace {

// Where the rest of a path too long for one system call starts, and the
// folder it is relative to: the leading pieces opened one after another.
struct PathAnchor {
  int base = AT_FDCWD;  // what a relative path starts from
  UniqueFd dir;  // not open: the path is short and used as it is
  std::size_t rest = 0;
  int fd() const { return dir ? dir.get() : base; }
};

// False with errno set when a leading piece does not open.
bool openLeadingPieces(const std::string& path, PathAnchor& anchor) {
  std::size_t pos = 0;
  while (path.size() - pos >= PATH_MAX) {
    const std::size_t cut = path.rfind('/', pos + PATH_MAX - 2);
    if (cut == std::string::npos || cut < pos || (cut == pos && pos != 0)) {
      errno = ENAMETOOLONG;  // one name alone is too long
      return false;
    }
    const std::string piece = cut == 0 ? std::string("/") : path.substr(pos, cut - pos);
    UniqueFd next(retryInterrupted([&] { return ::openat(anchor.fd(), piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!next) return false;
    anchor.dir = std::move(next);
    pos = cut + 1;
  }
  anchor.rest = pos;
  return true;
}

}  // namespace

Result<std::string> absoluteCleanPath(const std::string& path) {
  if (path.empty()) return Error::fromErrno(ENOENT);  // as the kernel answers ""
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

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  appendToPath(path, name);
  return path;
}

void appendToPath(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

int openAnyLength(const std::string& path, int flags, int base) {
  PathAnchor anchor;
  anchor.base = base;
  if (!openLeadingPieces(path, anchor)) return -1;
  return retryInterrupted([&] { return ::openat(anchor.fd(), path.c_str() + anchor.rest, flags); });
}

int statAnyLength(const std::string& path, struct stat* st) {
  PathAnchor anchor;
  if (!openLeadingPieces(path, anchor)) return -1;
  return retryInterrupted([&] { return ::fstatat(anchor.fd(), path.c_str() + anchor.rest, st, 0); });
}

Result<UniqueFd> openPathAnyLength(const std::string& path, int flags) {
  UniqueFd fd(openAnyLength(path, flags));
  if (!fd) return Error::fromErrno(errno, path);
  return fd;
}

}  // namespace orvane
