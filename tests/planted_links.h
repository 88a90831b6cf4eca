#pragma once
// Links another user plants in a sticky, world-writable folder such as /tmp,
// and the kernel's setting that decides whether they are followed:
// fs.protected_symlinks, 1 by Debian's default, under which the kernel
// follows a link there only for its owner or the folder's.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include "fs_fixture.h"

namespace orvane::test {

// Sets fs.protected_symlinks while it lives and then puts back the value it
// found. The setting is the machine's: the lock (flock on the setting's own
// file) keeps two tests from changing it under each other, and restoring
// what one of them set. A test sets 1 last, so that one that dies leaves
// the safer value.
class ProtectedSymlinks {
 public:
  ProtectedSymlinks() : fd_(::open(kFile, O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) return;
    char value = 0;
    if (::pread(fd_, &value, 1, 0) == 1) old_ = value;
  }
  ~ProtectedSymlinks() {
    if (old_ != 0) std::ignore = ::pwrite(fd_, &old_, 1, 0);
    if (fd_ >= 0) ::close(fd_);  // and the lock with it
  }
  ProtectedSymlinks(const ProtectedSymlinks&) = delete;
  ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;

  // "" once set to value (0 or 1), else why not: it takes root.
  std::string set(int value) {
    const char wanted = static_cast<char>('0' + value);
    char now = 0;
    if (old_ == 0 || ::pwrite(fd_, &wanted, 1, 0) != 1 || ::pread(fd_, &now, 1, 0) != 1 || now != wanted) {
      return std::string("fs.protected_symlinks=") + wanted + " could not be set (it takes root): " +
             std::strerror(errno);
    }
    return {};
  }

 private:
  static constexpr const char* kFile = "/proc/sys/fs/protected_symlinks";
  int fd_;
  char old_ = 0;  // the value found; 0 when it could not be read
};

// What each link in the sticky folder is: planted by user 65534, or the
// test's user's own; what it says, and the file it leads to at the end
// (below the root); whether the kernel refuses it under
// fs.protected_symlinks=1.
struct PlantedLink {
  const char* name;
  bool planted;
  const char* to;
  const char* file;
  bool refused;
};
inline constexpr PlantedLink kPlantedLinks[] = {
    {"planted.csv", true, "../mine/list.csv", "mine/list.csv", true},  // to a file of the user's
    {"nowhere.csv", true, "../mine/new.csv", "mine/new.csv", true},    // to where no file is yet
    {"own.csv", false, "../mine/list.csv", "mine/list.csv", false},    // followed either way
    {"through.csv", false, "planted.csv", "mine/list.csv", true},      // the user's, to a planted one
};

// Below root: "sticky" (mode 1777, the test user's) holding the links, and
// "mine" (the test user's, not writable by others) where they lead. "" or
// what failed.
inline std::string makePlantedLinks(const std::string& root) {
  makeDir(root + "/sticky", 01777);
  makeDir(root + "/mine", 0755);
  for (const PlantedLink& link : kPlantedLinks) {
    const std::string at = root + "/sticky/" + link.name;
    const auto plant = [&] { return ::symlink(link.to, at.c_str()) == 0 ? "" : std::string(std::strerror(errno)); };
    const std::string failed = link.planted ? reportFromChild(true, plant) : plant();
    if (!failed.empty()) return at + ": " + failed;
  }
  return {};
}

// Whether the kernel follows the link at path for this process, as an open
// by the shell's ">" would (with O_PATH, so that nothing is written).
inline bool kernelFollows(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || errno == ENOENT;
}

}  // namespace orvane::test
