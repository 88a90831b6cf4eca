#pragma once
// Real folders for tests: temporary directories, small trees, snapshots to
// compare trees by, and running a step as an unprivileged user or in a
// private mount namespace.

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {

inline constexpr uid_t kNobody = 65534;

// A temporary directory under base, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "/tmp") {
    std::string pattern = base + "/orvane-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    // Make every directory writable first: tests leave read-only ones.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::filesystem::path fsPath() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void makeDir(const std::string& path, mode_t mode = 0755) {
  std::filesystem::create_directories(path);
  ::chmod(path.c_str(), mode);
}

inline void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << contents;
  ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void setTimes(const std::string& path, time_t mtime) {
  const timespec times[2] = {{mtime - 100, 0}, {mtime, 123456789}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

// Everything below root: per relative path its kind, mode, modification
// time (files, directories and links), contents or link target, and for
// hard-linked files which other entry shares the inode.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::map<ino_t, std::string> firstOfInode;  // the least path of each hard-linked inode
  std::vector<std::pair<std::string, ino_t>> linked;
  std::error_code ec;
  std::vector<std::string> paths{root};
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    paths.push_back(it->path().string());
  }
  for (const std::string& path : paths) {
    const std::string rel = path.substr(root.size());
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::ostringstream d;
    d << std::oct << (st.st_mode & 0177777) << std::dec << " mtime " << st.st_mtim.tv_sec << "."
      << st.st_mtim.tv_nsec << " uid " << st.st_uid;
    if (S_ISREG(st.st_mode)) {
      d << " data " << readFile(path);
      if (st.st_nlink > 1) {
        auto [pos, fresh] = firstOfInode.emplace(st.st_ino, rel);
        if (!fresh && rel < pos->second) pos->second = rel;
        linked.emplace_back(rel, st.st_ino);
      }
    }
    if (S_ISLNK(st.st_mode)) d << " -> " << std::filesystem::read_symlink(path, ec).string();
    out[rel] = d.str();
  }
  for (const auto& [rel, ino] : linked) out[rel] += " linked-with " + firstOfInode[ino];
  return out;
}

inline void chownTree(const std::string& root, uid_t uid) {
  ::lchown(root.c_str(), uid, uid);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::lchown(it->path().c_str(), uid, uid);
  }
}

// Runs body in a forked child; returns its exit code (or -1 when it died).
inline int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives this process a private mount namespace, where root can mount tmpfs
// without touching the machine: call it in a forked child only.
inline bool enterPrivateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs body as root in a private mount namespace; the child's exit code is
// returned.
inline int inPrivateMounts(const std::function<int()>& body) {
  return inChild([&] {
    if (!enterPrivateMounts()) return 100;
    return body();
  });
}

// Drops to the unprivileged user 65534 (root ignores file modes); false
// when that is not possible.
inline bool becomeNobody() {
  if (::geteuid() != 0) return true;  // already without root's overrides
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs fn in a forked child and returns what it returned. With
// `unprivileged`, the child first drops to uid and gid 65534 with no
// supplementary groups, so permissions hold even when the tests run as root.
inline std::string reportFromChild(bool unprivileged, const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    if (unprivileged && !becomeNobody()) {
      report = std::string("could not drop privileges: ") + std::strerror(errno);
    } else {
      report = fn();
    }
    const char* p = report.data();
    std::size_t left = report.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return got;
}

}  // namespace orvane::test
