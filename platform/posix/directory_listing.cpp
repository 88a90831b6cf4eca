#include "platform/posix/directory_listing.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

Result<std::vector<DirectoryEntry>> listDirectory(int dirFd) {
  // Through a duplicate, which closedir may close; it shares dirFd's read
  // position, so the listing starts from the top.
  UniqueFd copy(::dup(dirFd));
  if (!copy) return Error::fromErrno(errno);
  DIR* dir = nullptr;
  for (int tries = 1; !dir; ++tries) {
    dir = ::fdopendir(copy.get());  // it asks fstat whether this is a folder
    if (!dir && (errno != EINTR || tries == kInterruptedTries)) return Error::fromErrno(errno);
  }
  copy.release();  // closedir closes it from here on
  ::rewinddir(dir);
  std::vector<DirectoryEntry> entries;
  int err = 0;
  int interrupted = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    // readdir keeps its place when the read under it fails, so the next
    // call asks again for the same entries.
    if (!e && errno == EINTR && ++interrupted < kInterruptedTries) continue;
    if (!e) {
      err = errno;
      break;
    }
    interrupted = 0;
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      entries.push_back({e->d_name, e->d_type});
    }
  }
  ::closedir(dir);
  if (err != 0) return Error::fromErrno(err);
  return entries;
}

Result<std::vector<std::string>> listNames(int dirFd) {
  auto entries = listDirectory(dirFd);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  names.reserve(entries.value().size());
  for (DirectoryEntry& e : entries.value()) names.push_back(std::move(e.name));
  return names;
}

}  // namespace orvane
