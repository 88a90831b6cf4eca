#include "platform/posix/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/posix/directory_listing.h"
#include "platform/posix/file_system_kinds.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

namespace {

// How long the drive list waits for the mounts' sizes.
constexpr std::chrono::milliseconds kMountAnswerDeadline{2000};

// mountinfo writes space, tab, newline and backslash in a path as "\ooo".
std::string unescapeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool contains(const std::string& dir, const std::string& path) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::optional<std::uint64_t> totalBytesAt(const std::string& mountPoint) {
  struct stat st {};
  if (retryInterrupted([&] { return ::stat(mountPoint.c_str(), &st); }) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  struct statvfs vfs {};
  if (retryInterrupted([&] { return ::statvfs(mountPoint.c_str(), &vfs); }) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
}

// The sizes of the file systems at these mount points, each asked on a
// thread of its own: a mount whose server no longer answers (a stale
// network or FUSE mount) never answers stat or statvfs, and is left out
// once the others are in and the deadline has passed. Its thread is left
// behind.
std::map<std::string, std::optional<std::uint64_t>> totalBytesOf(const std::set<std::string>& mountPoints,
                                                                   std::chrono::milliseconds deadline) {
  struct Answers {
    std::mutex lock;
    std::condition_variable in;
    std::map<std::string, std::optional<std::uint64_t>> bytes;
  };
  auto answers = std::make_shared<Answers>();
  const auto ask = [answers](const std::string& m) {
    const auto bytes = totalBytesAt(m);
    const std::lock_guard hold(answers->lock);
    answers->bytes[m] = bytes;
    answers->in.notify_all();
  };
  for (const std::string& m : mountPoints) {
    try {
      std::thread(ask, m).detach();
    } catch (const std::system_error&) {
      ask(m);  // no thread to spare: asked here
    }
  }
  std::unique_lock hold(answers->lock);
  answers->in.wait_for(hold, deadline, [&] { return answers->bytes.size() == mountPoints.size(); });
  return answers->bytes;
}

class PosixDriveSource : public DriveSource {
 public:
  std::vector<std::string> drives() override {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    // Once to learn which mount points to examine, all at once, then again
    // with what they answered. Each once: a mount point mounted over is
    // listed twice, and the wait, counting answers by mount point, would
    // then always last to the deadline.
    std::set<std::string> examined;
    parseMountInfo(text.str(), [&](const std::string& mountPoint) -> std::optional<std::uint64_t> {
      examined.insert(mountPoint);
      return std::nullopt;
    });
    const auto bytes = totalBytesOf(examined, kMountAnswerDeadline);
    return parseMountInfo(text.str(), [&](const std::string& mountPoint) -> std::optional<std::uint64_t> {
      const auto it = bytes.find(mountPoint);
      return it == bytes.end() ? std::nullopt : it->second;
    });
  }

  std::string currentDirectory() override {
    std::string buffer(4096, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
      if (errno != ERANGE) return "/";  // a removed current directory
      buffer.resize(buffer.size() * 2);
    }
  }

  Result<std::vector<std::string>> subdirectories(const std::string& dir) override {
    const UniqueFd fd(retryInterrupted([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd) return Error::fromErrno(errno, dir);
    auto entries = listDirectory(fd.get());
    if (!entries) return entries.error().withPath(dir);
    std::vector<std::string> names;
    for (DirectoryEntry& e : entries.value()) {
      bool isDir = e.type == DT_DIR;
      if (e.type == DT_LNK || e.type == DT_UNKNOWN) {
        struct stat st {};
        isDir = retryInterrupted([&] { return ::fstatat(fd.get(), e.name.c_str(), &st, 0); }) == 0 && S_ISDIR(st.st_mode);
      }
      if (isDir) names.push_back(std::move(e.name));
    }
    return names;
  }
};

}  // namespace

std::vector<std::string> parseMountInfo(
    std::string_view mountInfo, const std::function<std::optional<std::uint64_t>(const std::string&)>& totalBytes) {
  // Later mounts on one mount point hide the earlier ones: the last decides.
  std::map<std::string, bool> byMountPoint;
  std::size_t pos = 0;
  while (pos < mountInfo.size()) {
    std::size_t end = mountInfo.find('\n', pos);
    if (end == std::string_view::npos) end = mountInfo.size();
    const auto fields = splitSpaces(mountInfo.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (fields.size() < 5 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 2) continue;
    const std::string mountPoint = unescapeMountField(fields[4]);
    const std::string_view type = *(dash + 1);
    bool real = !isPseudoMountType(type);
    if (real) {
      const auto bytes = totalBytes(mountPoint);
      real = bytes && *bytes >= kMinDriveBytes;
    }
    byMountPoint[mountPoint] = real;
  }
  std::vector<std::string> drives{"/"};
  for (const auto& [mountPoint, real] : byMountPoint) {
    if (real && mountPoint != "/") drives.push_back(mountPoint);
  }
  return drives;
}

std::unique_ptr<DriveSource> makePosixDriveSource() { return std::make_unique<PosixDriveSource>(); }

std::string driveOfPath(const std::vector<std::string>& drives, const std::string& path) {
  std::string best;
  for (const std::string& d : drives) {
    if (contains(d, path) && d.size() > best.size()) best = d;
  }
  return best.empty() ? std::string("/") : best;
}

std::vector<std::string> pathChain(const std::string& root, const std::string& path) {
  std::vector<std::string> chain{root};
  if (!contains(root, path)) return chain;
  std::size_t pos = root == "/" ? 1 : root.size() + 1;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) chain.push_back(path.substr(0, slash));
    pos = slash + 1;
  }
  return chain;
}

DriveDirectories::DriveDirectories(std::vector<std::string> drives, std::string currentDirectory)
    : drives_(std::move(drives)), startDrive_(driveOfPath(drives_, currentDirectory)) {
  current_[startDrive_] = std::move(currentDirectory);
}

std::string DriveDirectories::currentDirectoryOf(const std::string& drive) const {
  auto it = current_.find(drive);
  return it == current_.end() ? drive : it->second;
}

void DriveDirectories::remember(const std::string& drive, const std::string& directory) { current_[drive] = directory; }

}  // namespace orvane
