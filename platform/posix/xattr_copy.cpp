#include "platform/posix/xattr_copy.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/posix/interrupted.h"

namespace orvane {

namespace {

// The attribute calls on one side: f* on a descriptor, l* on an entry by
// way of its directory's descriptor in /proc (there is no *at form).
class Side {
 public:
  explicit Side(const XattrEnd& end)
      : fd_(end.fd),
        procPath_(end.name.empty() ? "" : "/proc/self/fd/" + std::to_string(end.fd) + "/" + end.name),
        path_(end.path) {}

  ssize_t list(char* buffer, std::size_t size) const {
    return retryInterrupted(
        [&] { return byPath() ? ::llistxattr(procPath_.c_str(), buffer, size) : ::flistxattr(fd_, buffer, size); });
  }
  ssize_t get(const char* name, char* buffer, std::size_t size) const {
    return retryInterrupted([&] {
      return byPath() ? ::lgetxattr(procPath_.c_str(), name, buffer, size) : ::fgetxattr(fd_, name, buffer, size);
    });
  }
  int set(const char* name, const std::vector<char>& value) const {
    return retryInterrupted([&] {
      return byPath() ? ::lsetxattr(procPath_.c_str(), name, value.data(), value.size(), 0)
                      : ::fsetxattr(fd_, name, value.data(), value.size(), 0);
    });
  }
  // After an interrupted try ENODATA may mean removed by it: the caller
  // takes ENODATA as done either way.
  int remove(const char* name) const {
    return retryInterrupted(
        [&] { return byPath() ? ::lremovexattr(procPath_.c_str(), name) : ::fremovexattr(fd_, name); });
  }
  // The failure just seen, about this side.
  Error failure() const { return Error::fromErrno(errno, path_); }

 private:
  bool byPath() const { return !procPath_.empty(); }
  int fd_;
  std::string procPath_;
  std::string path_;
};

// Reads a value of unknown size: asks for the size, then reads, and asks
// again when it grew in between (ERANGE). Fails with errno set.
std::optional<std::vector<char>> readSized(const std::function<ssize_t(char*, std::size_t)>& call) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (size == 0) return buffer;
    const ssize_t n = call(buffer.data(), buffer.size());
    if (n >= 0) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

bool isSecurity(const char* name) { return std::strncmp(name, "security.", 9) == 0; }

// The attribute names of one side, each ending in a NUL; none where the file
// system keeps none.
std::optional<std::vector<char>> namesOf(const Side& side) {
  auto names = readSized([&](char* b, std::size_t n) { return side.list(b, n); });
  if (!names && errno == ENOTSUP) return std::vector<char>();
  return names;
}

bool holds(const std::vector<char>& names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view one(names.data() + at);
    if (one == name) return true;
    at += one.size() + 1;
  }
  return false;
}

// A copy made in a folder with a default ACL is given ACLs of its own from
// it: those the source does not have go again.
Result<void> dropInheritedAcls(const std::vector<char>& sourceNames, const Side& target) {
  auto targetNames = namesOf(target);
  if (!targetNames) return target.failure();
  for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"}) {
    if (holds(sourceNames, acl) || !holds(*targetNames, acl)) continue;
    if (target.remove(acl) != 0 && errno != ENODATA && errno != ENOTSUP) return target.failure();
  }
  return {};
}

}  // namespace

Result<void> copyExtendedAttributes(const XattrEnd& from, const XattrEnd& to) {
  const Side source(from);
  const Side target(to);
  auto names = namesOf(source);
  if (!names) return source.failure();
  // The list is names one after another, each ending in a NUL.
  for (std::size_t at = 0; at < names->size();) {
    const char* name = names->data() + at;
    at += std::strlen(name) + 1;
    auto value = readSized([&](char* b, std::size_t n) { return source.get(name, b, n); });
    if (!value) {
      if (errno == ENODATA) continue;  // removed since the list was read
      return source.failure();
    }
    if (target.set(name, *value) == 0) continue;
    if (errno == ENOTSUP || (errno == EPERM && isSecurity(name))) continue;
    return target.failure();
  }
  return dropInheritedAcls(*names, target);
}

}  // namespace orvane
