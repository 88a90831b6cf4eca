#pragma once
// Trees for the size-walk tests, made in temporary folders, a walk watched
// from its pump, and a size asked of the folder service.

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "byte_count_print.h"
#include "platform/folder_service.h"
#include "platform/posix/folder_walker.h"

namespace orvane::test {

inline void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

inline void runCommand(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A temporary folder, readable by everyone so that an unprivileged walker
// is refused only where a test means it to be. Removed with everything in
// it, however deep.
class TempTree {
 public:
  // base: where the folder is made; /dev/shm is tmpfs, which takes files of
  // exbibytes.
  explicit TempTree(const std::string& base = "/tmp") {
    std::string tmpl = base + "/orvane-walk-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    root_ = tmpl;
    check(::chmod(root_.c_str(), 0755) == 0, "chmod");
  }
  ~TempTree() {
    runCommand({"chmod", "-R", "u+rwx", root_});
    runCommand({"rm", "-rf", "--", root_});
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string at(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  void dir(const std::string& rel, mode_t mode = 0755) const {
    check(::mkdir(at(rel).c_str(), mode) == 0 || errno == EEXIST, "mkdir " + rel);
    check(::chmod(at(rel).c_str(), mode) == 0, "chmod " + rel);
  }
  void file(const std::string& rel, std::size_t size) const { writeFile(at(rel), size); }
  static void writeFile(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + path);
    const std::string bytes(size, 'x');
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write " + path);
    ::close(fd);
  }
  void sparse(const std::string& rel, std::int64_t size) const {
    const int fd = ::open(at(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0, "ftruncate " + rel);
    ::close(fd);
  }
  void hardLink(const std::string& existing, const std::string& rel) const {
    check(::link(at(existing).c_str(), at(rel).c_str()) == 0, "link " + rel);
  }
  void symLink(const std::string& target, const std::string& rel) const {
    check(::symlink(target.c_str(), at(rel).c_str()) == 0, "symlink " + rel);
  }
  void fifo(const std::string& rel) const { check(::mkfifo(at(rel).c_str(), 0644) == 0, "mkfifo " + rel); }
  void socket(const std::string& rel) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = at(rel);
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    check(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind " + rel);
    ::close(fd);
  }

 private:
  std::string root_;
};

inline int openFdCount() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n - 1;  // the one opendir holds
}

// The open descriptors once a walk's threads have left it: a cancelled walk
// returns at once, and its threads close what they held as they leave, soon
// after. Waits up to a few seconds for the count to come down to `expected`.
inline int openFdCountAfterWalk(int expected) {
  int n = openFdCount();
  for (int i = 0; i < 300 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = openFdCount();
  }
  return n;
}

// levels nested folders "d", each holding a one-byte file "f" and, when
// withLeaves, a sibling folder "l" holding another one-byte file.
inline std::string makeDeepTree(const TempTree& t, int levels, bool withLeaves) {
  int fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = t.root();
  for (int i = 0; i < levels; ++i) {
    check(::mkdirat(fd, "d", 0755) == 0, "mkdirat");
    const int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(f >= 0 && ::write(f, "x", 1) == 1, "write");
    ::close(f);
    if (withLeaves) {
      check(::mkdirat(fd, "l", 0755) == 0, "mkdirat");
      const int f2 = ::openat(fd, "l/f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      check(f2 >= 0 && ::write(f2, "x", 1) == 1, "write");
      ::close(f2);
    }
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/d";
  }
  ::close(fd);
  return path;
}

// Runs a query and watches it from its pump: which thread pumps, how many
// descriptors are open at most.
struct Watched {
  Result<FolderSize> result{Error(ErrorKind::Interrupted)};  // until the query answers
  int pumps = 0;
  bool pumpedElsewhere = false;
  int peakFds = 0;
};

inline Watched watchWalk(const std::string& path, unsigned threads, const std::function<void(SizeQueryControl&)>& onPump = {}) {
  Watched w;
  SizeQueryControl control;
  control.pumpInterval = std::chrono::milliseconds(1);
  const auto caller = std::this_thread::get_id();
  control.pump = [&] {
    ++w.pumps;
    if (std::this_thread::get_id() != caller) w.pumpedElsewhere = true;
    w.peakFds = std::max(w.peakFds, openFdCount());
    if (onPump) onPump(control);
  };
  w.result = walkFolderSize(path, &control, WalkOptions{threads});
  return w;
}

// What the service measures of the folder at path, failing the test where
// it does not open or measure.
inline FolderSize measure(FolderService& service, const std::string& path, SizeQueryControl* control = nullptr) {
  auto folder = service.getFolder(path);
  EXPECT_TRUE(folder.ok()) << path;
  if (!folder) return {};
  auto size = service.size(folder.value(), control);
  EXPECT_TRUE(size.ok()) << path << ": " << (size ? "" : size.error().message());
  return size ? size.value() : FolderSize{};
}

// The byte total of that.
inline ByteCount sizeOf(FolderService& service, const std::string& path, SizeQueryControl* control = nullptr) {
  return measure(service, path, control).bytes;
}

}  // namespace orvane::test
