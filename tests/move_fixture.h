#pragma once
// Helpers of the move tests: the folder a move is given, the entries of a
// destination, trees of many or deeply nested empty entries, waiting for a
// copy in the making, and a child process whose result is an error number.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fs_fixture.h"
#include "platform/folder_service.h"
#include "platform/posix/folder_move.h"

namespace orvane::test {

inline Folder folderAt(const std::string& path) { return Folder{path.substr(path.rfind('/') + 1), path}; }

// The names in a folder ("." and ".." left out), sorted.
inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name of the copy in the making in dir, or "" while there is none.
inline std::string temporaryIn(const std::string& dir) {
  for (const std::string& name : namesIn(dir)) {
    if (isMoveTemporary(name)) return name;
  }
  return "";
}

// Waits (up to 20 s) until the copy in the making in dir holds at least
// `entries` entries at its top; returns its name, or "" when none came.
inline std::string awaitTemporary(const std::string& dir, std::size_t entries) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    const std::string name = temporaryIn(dir);
    if (!name.empty() && namesIn(dir + "/" + name).size() >= entries) return name;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return "";
}

// A zero-byte tree: `folders` folders s0, s1 ... each holding `files` empty
// files.
inline void makeWideTree(const std::string& root, int folders, int files) {
  makeDir(root);
  for (int d = 0; d < folders; ++d) {
    const std::string dir = root + "/s" + std::to_string(d);
    ::mkdir(dir.c_str(), 0755);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int f = 0; f < files; ++f) ::close(::openat(fd, ("f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ::close(fd);
  }
}

// `levels` nested empty folders "d" below root (root made too).
inline void makeChain(const std::string& root, int levels) {
  makeDir(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels; ++i) {
    ::mkdirat(fd, "d", 0755);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

// How many nested "d" levels lie below root, walked a descriptor at a time;
// -1 when something else than a chain of empty folders is found.
inline int chainDepth(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int levels = 0;
  while (fd >= 0) {
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
    if (fd >= 0) ++levels;
  }
  return levels;
}

// Removes a tree however deep (the TempDir fixture walks with a descriptor
// a level).
inline void removeDeep(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A move's outcome as a child's exit code: 0 for success, else the number
// its message shows.
inline int exitCodeOf(const Result<void>& r) { return r ? 0 : messageNumber(r.error()); }

}  // namespace orvane::test
