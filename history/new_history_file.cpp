#include "history/new_history_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvane {
namespace {

// "<name>.new-<pid>", and SQLite's "-wal" and "-shm" beside it.
std::string temporaryPrefix(const std::string& file) { return file.substr(file.rfind('/') + 1) + ".new-"; }

void removeLeftovers(const std::string& file) {
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::string prefix = temporaryPrefix(file);
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    // Only a maker that is gone: another may be making its file right now.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

void removeTemporary(const std::string& temporary) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temporary + suffix).c_str());
}

// Moves without replacing: 0, EEXIST, or another errno.
int placeWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a link fails just as well on
  // an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

int makeParentFolders(const std::string& file) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string dir = file.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  const std::string parent = file.substr(0, file.rfind('/'));
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) return errno;
  return parent.empty() || S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int makeNewFile(const std::string& file, const std::function<bool(const std::string&)>& make) {
  removeLeftovers(file);
  const std::string temporary =
      file.substr(0, file.rfind('/') + 1) + temporaryPrefix(file) + std::to_string(::getpid());
  removeTemporary(temporary);
  if (!make(temporary)) {
    removeTemporary(temporary);
    return EIO;
  }
  const int err = placeWithoutReplacing(temporary, file);
  removeTemporary(temporary);
  return err == EEXIST ? 0 : err;
}

}  // namespace orvane
