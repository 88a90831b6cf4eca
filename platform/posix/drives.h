#pragma once
// The drives the destination picker offers: on Linux, the mounted real file
// systems, each named by its mount point. Paths are native bytes.
// Thread: any but the window's; each mount's size may block (the picker asks
// each on a thread of its own, with a deadline).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvane {

// File systems smaller than this are sandbox and helper mounts, not places
// to keep folders.
inline constexpr std::uint64_t kMinDriveBytes = 64ull * 1024 * 1024;

// The drives in a /proc/self/mountinfo text: mount points of real file
// systems, "/" first (always), the rest in byte order, each once. Pseudo and
// memory file systems are left out, and so is every mount whose total size
// is below kMinDriveBytes. totalBytes gives the size of the file system at a
// mount point, or nullopt when the mount point is no directory or cannot be
// examined (a bind-mounted file, say); such mounts are left out too.
std::vector<std::string> parseMountInfo(
    std::string_view mountInfo, const std::function<std::optional<std::uint64_t>(const std::string&)>& totalBytes);

// Where the picker's drives and folders come from.
class DriveSource {
 public:
  virtual ~DriveSource() = default;
  // The drives, root first. Can take a while (each mount is asked its size;
  // the machine's leaves out a mount that does not answer within two
  // seconds), so the picker asks on a thread of its own; must be safe to
  // call there while the other calls are made elsewhere.
  virtual std::vector<std::string> drives() = 0;
  // The process's current directory.
  virtual std::string currentDirectory() = 0;
  // The names of the directories directly inside dir (symlinks to
  // directories included), or why dir cannot be opened (an error about
  // dir).
  virtual Result<std::vector<std::string>> subdirectories(const std::string& dir) = 0;
};

// The machine's mounts and directories.
std::unique_ptr<DriveSource> makePosixDriveSource();

// The drive a path lies on: the longest mount point that contains it.
std::string driveOfPath(const std::vector<std::string>& drives, const std::string& path);

// A path's directories from the root down, the path itself last:
// "/a/b" gives "/", "/a", "/a/b".
std::vector<std::string> pathChain(const std::string& root, const std::string& path);

// Each drive's current directory: the one last opened on it in this run,
// else the process's current directory for the drive that holds it, else
// the drive's mount point.
class DriveDirectories {
 public:
  DriveDirectories(std::vector<std::string> drives, std::string currentDirectory);
  const std::vector<std::string>& drives() const { return drives_; }
  const std::string& startDrive() const { return startDrive_; }
  std::string currentDirectoryOf(const std::string& drive) const;
  void remember(const std::string& drive, const std::string& directory);

 private:
  std::vector<std::string> drives_;
  std::string startDrive_;
  std::map<std::string, std::string> current_;
};

}  // namespace orvane
