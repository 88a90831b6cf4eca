// The POSIX folder service on real trees made in temporary folders: what the
// size query counts, how paths are cleaned, permission refusals (checked in
// an unprivileged child, since the tests run as root), deep trees and long
// paths with bounded descriptors, cancel and pumping.
#include "platform/folder_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/file_system_kinds.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/posix_folder_service.h"

namespace orvane {
namespace {

// --- Fixtures ---------------------------------------------------------------

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void runCommand(const std::vector<std::string>& args) {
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
  TempTree() {
    char tmpl[] = "/tmp/orvane-walk-XXXXXX";
    check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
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
  void sparse(const std::string& rel, off_t size) const {
    const int fd = ::open(at(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0 && ::ftruncate(fd, size) == 0, "ftruncate " + rel);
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

// A tree of random shape, the same for the same seed: folders up to
// maxDepth deep, small files, some hard links across folders, symlinks.
void generateTree(const TempTree& t, unsigned seed, int folders, int files) {
  std::mt19937 rng(seed);
  std::vector<std::pair<std::string, int>> dirs{{"", 0}};
  for (int i = 0; i < folders; ++i) {
    const auto& [parent, depth] = dirs[rng() % dirs.size()];
    if (depth >= 6) continue;
    const std::string rel = (parent.empty() ? "" : parent + "/") + "d" + std::to_string(i);
    t.dir(rel);
    dirs.emplace_back(rel, depth + 1);
  }
  std::vector<std::string> made;
  for (int i = 0; i < files; ++i) {
    const std::string& d = dirs[rng() % dirs.size()].first;
    const std::string rel = (d.empty() ? "" : d + "/") + "f" + std::to_string(i);
    const unsigned kind = rng() % 100;
    if (kind < 3 && !made.empty()) {
      t.hardLink(made[rng() % made.size()], rel);
    } else if (kind < 5 && !made.empty()) {
      t.symLink(t.at(made[rng() % made.size()]), rel);
    } else {
      t.file(rel, rng() % 3000);
      made.push_back(rel);
    }
  }
}

// The size rules computed the plain way, path by path, to compare with.
std::uint64_t referenceTotal(const std::string& root) {
  static std::uint64_t total;
  static std::set<std::pair<dev_t, ino_t>>* seen;
  std::set<std::pair<dev_t, ino_t>> links;
  total = 0;
  seen = &links;
  ::nftw(
      root.c_str(),
      [](const char*, const struct stat* st, int type, FTW*) {
        if (type == FTW_F && S_ISREG(st->st_mode) && (st->st_nlink == 1 || seen->insert({st->st_dev, st->st_ino}).second))
          total += static_cast<std::uint64_t>(st->st_size);
        return 0;
      },
      64, FTW_PHYS);
  return total;
}

int openFdCount() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n - 1;  // the one opendir holds
}

// What a child process reports of one size query.
struct ChildResult {
  bool ok = false;
  int number = 0;  // error number, or -1 when the child could not run as asked
  std::uint64_t size = 0;
};

// Runs query in a forked child, as user and group 65534 with no
// supplementary groups when this process is root (root reads everything),
// and optionally in a private mount namespace where prepare may mount.
ChildResult inChild(const std::function<Result<std::uint64_t>()>& query, bool unprivileged,
                    const std::function<bool()>& prepare = nullptr) {
  int fds[2];
  check(::pipe(fds) == 0, "pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ChildResult r;
    r.number = -1;
    bool ready = !prepare || prepare();
    if (ready && unprivileged && ::geteuid() == 0) {
      ready = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
              ::setresuid(65534, 65534, 65534) == 0;
    }
    if (ready) {
      const auto result = query();
      r.ok = result.ok();
      r.number = result.ok() ? 0 : result.error().number();
      r.size = result.ok() ? result.value() : 0;
    }
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult r;
  r.number = -2;
  const bool got = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got) r.number = -2;
  return r;
}

std::uint64_t sizeOf(FolderService& service, const std::string& path, SizeQueryControl* control = nullptr) {
  auto folder = service.getFolder(path);
  EXPECT_TRUE(folder.ok()) << path;
  if (!folder) return 0;
  auto size = service.size(folder.value(), control);
  EXPECT_TRUE(size.ok()) << path << ": error " << (size ? 0 : size.error().number());
  return size ? size.value() : 0;
}

class FolderServiceTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderService> service = makePosixFolderService();
};

// --- What the size counts ----------------------------------------------------

TEST_F(FolderServiceTest, CountsEachRegularFileOnceAndNothingElse) {
  TempTree t;
  t.file("a.txt", 100);
  t.dir("sub");
  t.file("sub/b", 200);
  t.hardLink("sub/b", "sub/b-again");  // a link in the same folder
  t.dir("other");
  t.hardLink("sub/b", "other/b-elsewhere");  // and one in another folder
  t.dir("sub/deeper");
  t.file("sub/deeper/c", 300);
  t.dir("sub/deeper/empty");
  t.file("h1", 50);
  t.hardLink("h1", "h2");
  t.symLink("a.txt", "link-to-file");
  t.symLink("sub", "link-to-dir");
  t.symLink("loop2", "loop1");
  t.symLink("loop1", "loop2");
  t.symLink("nowhere", "dangling");
  t.sparse("sparse", 200'000'000'000);  // 200 GB apparent, almost nothing on disk
  t.fifo("fifo");
  t.socket("sock");

  SizeQueryControl control;
  EXPECT_EQ(sizeOf(*service, t.root(), &control), 100u + 200 + 300 + 50 + 200'000'000'000u);
  EXPECT_EQ(control.files.load(), 5u);  // a.txt, b, c, h1, sparse
  EXPECT_EQ(control.bytes.load(), 100u + 200 + 300 + 50 + 200'000'000'000u);

  // A symlink given as the folder itself is followed.
  EXPECT_EQ(sizeOf(*service, t.at("link-to-dir")), 200u + 300);
  EXPECT_EQ(sizeOf(*service, t.at("sub/deeper/empty")), 0u);
}

TEST_F(FolderServiceTest, ThreadCountsAgreeWithAPlainWalk) {
  TempTree t;
  generateTree(t, 7, 800, 12000);
  const std::uint64_t expected = referenceTotal(t.root());
  ASSERT_GT(expected, 0u);
  for (const unsigned threads : {1u, 2u, 8u, 64u, 0u}) {
    auto size = walkFolderSize(t.root(), nullptr, WalkOptions{threads});
    ASSERT_TRUE(size.ok()) << threads;
    EXPECT_EQ(size.value(), expected) << threads << " threads";
  }
  EXPECT_EQ(sizeOf(*service, t.root()), expected);
}

TEST_F(FolderServiceTest, PseudoFileSystemsAreNotEntered) {
  for (const long type : {long{PROC_SUPER_MAGIC}, long{SYSFS_MAGIC}, long{CGROUP2_SUPER_MAGIC}, long{DEBUGFS_MAGIC}})
    EXPECT_TRUE(isPseudoFileSystem(type)) << std::hex << type;
  for (const long type : {long{EXT4_SUPER_MAGIC}, long{TMPFS_MAGIC}, long{BTRFS_SUPER_MAGIC}})
    EXPECT_FALSE(isPseudoFileSystem(type)) << std::hex << type;

  struct statfs fs {};
  ASSERT_EQ(::statfs("/proc", &fs), 0);
  ASSERT_EQ(fs.f_type, PROC_SUPER_MAGIC);
  EXPECT_EQ(sizeOf(*service, "/proc"), 0u);  // /proc/kcore alone claims terabytes

  // proc and sysfs mounted inside a folder, in a mount namespace of a child.
  TempTree t;
  t.file("real", 1234);
  t.dir("proc");
  t.dir("sys");
  const std::string root = t.root();
  const ChildResult r = inChild([&] { return service->size(Folder{"x", root}); }, false, [&] {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("proc", t.at("proc").c_str(), "proc", 0, nullptr) == 0 &&
           ::mount("sysfs", t.at("sys").c_str(), "sysfs", 0, nullptr) == 0;
  });
  if (r.number == -1) GTEST_SKIP() << "no private mount namespace here; /proc itself was checked above";
  ASSERT_TRUE(r.ok) << r.number;
  EXPECT_EQ(r.size, 1234u);
}

// --- Opening folders ---------------------------------------------------------

TEST_F(FolderServiceTest, GetFolderCleansThePathLexically) {
  TempTree t;
  t.dir("sub");
  t.dir("sub/deeper");
  t.symLink(t.at("sub/deeper"), "link");
  const std::string bytes = "caf\xe9\xff";  // not UTF-8
  t.dir(bytes);
  const std::string r = t.root();

  struct Case {
    std::string given, path, name;
  };
  const std::vector<Case> cases = {
      {r + "/sub/", r + "/sub", "sub"},
      {r + "//sub//deeper", r + "/sub/deeper", "deeper"},
      {r + "/./sub/.", r + "/sub", "sub"},
      {r + "/sub/deeper/../../sub", r + "/sub", "sub"},
      {r + "/link", r + "/link", "link"},  // kept, not resolved
      {r + "/link/", r + "/link", "link"},
      {r + "/link/..", r, t.root().substr(5)},  // lexical: not the link target's parent
      {r + "/" + bytes, r + "/" + bytes, bytes},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"/../..", "/", "/"},
      {"/tmp/../tmp/", "/tmp", "tmp"},
  };
  for (const Case& c : cases) {
    auto f = service->getFolder(c.given);
    ASSERT_TRUE(f.ok()) << c.given;
    EXPECT_EQ(f.value().path, c.path) << c.given;
    EXPECT_EQ(f.value().name, c.name) << c.given;
  }

  // Relative paths are taken from the current directory.
  char* before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(t.at("sub").c_str()), 0);
  auto rel = service->getFolder("deeper");
  auto dot = service->getFolder(".");
  auto up = service->getFolder("../sub/deeper/");
  ASSERT_EQ(::chdir(before), 0);
  std::free(before);
  ASSERT_TRUE(rel.ok() && dot.ok() && up.ok());
  EXPECT_EQ(rel.value().path, r + "/sub/deeper");
  EXPECT_EQ(dot.value().path, r + "/sub");
  EXPECT_EQ(up.value().path, r + "/sub/deeper");
}

TEST_F(FolderServiceTest, WhatIsNotAFolderFailsWithoutDenial) {
  TempTree t;
  t.file("file", 10);
  t.symLink("missing", "dangling");
  t.symLink("loop2", "loop1");
  t.symLink("loop1", "loop2");
  for (const std::string& p : {t.at("file"), t.at("missing"), t.at("file/below"), t.at("dangling"),
                               t.at("loop1"), std::string()}) {
    auto f = service->getFolder(p);
    ASSERT_FALSE(f.ok()) << p;
    EXPECT_NE(f.error().code(), ErrorCode::PermissionDenied) << p;
  }
  EXPECT_EQ(service->getFolder(t.at("file")).error().code(), ErrorCode::PathNotFound);
  EXPECT_EQ(service->getFolder(t.at("missing")).error().code(), ErrorCode::FileNotFound);

  // Opened, then gone before its size is asked.
  t.dir("gone");
  auto gone = service->getFolder(t.at("gone"));
  ASSERT_TRUE(gone.ok());
  ASSERT_EQ(::rmdir(t.at("gone").c_str()), 0);
  auto size = service->size(gone.value());
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().code(), ErrorCode::FileNotFound);
}

TEST_F(FolderServiceTest, EntriesVanishingDuringTheWalkAreSkipped) {
  TempTree t;
  for (int d = 0; d < 60; ++d) {
    t.dir("d" + std::to_string(d));
    t.dir("d" + std::to_string(d) + "/inner");
    for (int f = 0; f < 80; ++f) t.file("d" + std::to_string(d) + "/inner/f" + std::to_string(f), 10);
  }
  std::atomic<bool> deleting{true};
  std::thread deleter([&] {
    for (int d = 0; d < 60; ++d) {
      const std::string dir = t.at("d" + std::to_string(d));
      for (int f = 0; f < 80; ++f) ::unlink((dir + "/inner/f" + std::to_string(f)).c_str());
      ::rmdir((dir + "/inner").c_str());
      ::rmdir(dir.c_str());
    }
    deleting = false;
  });
  int queries = 0;
  while (deleting || queries == 0) {
    auto size = walkFolderSize(t.root(), nullptr, WalkOptions{8});
    ASSERT_TRUE(size.ok()) << "error " << size.error().number();
    EXPECT_LE(size.value(), 60u * 80 * 10);
    ++queries;
  }
  deleter.join();
  EXPECT_EQ(sizeOf(*service, t.root()), 0u);
}

// --- Deep trees, long paths, descriptors ------------------------------------

// levels nested folders "d", each holding a one-byte file "f" and, when
// withLeaves, a sibling folder "l" holding another one-byte file.
std::string makeDeepTree(const TempTree& t, int levels, bool withLeaves) {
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
  Result<std::uint64_t> result{Error(ErrorCode::PathFileAccess)};
  int pumps = 0;
  bool pumpedElsewhere = false;
  int peakFds = 0;
};

Watched watchWalk(const std::string& path, unsigned threads, const std::function<void(SizeQueryControl&)>& onPump = {}) {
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

TEST_F(FolderServiceTest, TenThousandLevelsAndPathsBeyondPathMax) {
  TempTree t;
  constexpr int kLevels = 10000;
  const std::string deepest = makeDeepTree(t, kLevels, false);
  ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX) * 4);
  const int fdsBefore = openFdCount();

  for (const unsigned threads : {1u, 0u}) {
    const Watched w = watchWalk(t.root(), threads);
    ASSERT_TRUE(w.result.ok()) << w.result.error().number();
    EXPECT_EQ(w.result.value(), static_cast<std::uint64_t>(kLevels));
    EXPECT_GT(w.pumps, 0);
    EXPECT_FALSE(w.pumpedElsewhere);
    EXPECT_LT(w.peakFds - fdsBefore, 64) << threads << " threads";
  }
  EXPECT_EQ(openFdCount(), fdsBefore);

  // Folders whose own path is far longer than PATH_MAX open and measure.
  auto bottom = service->getFolder(deepest + "/");
  ASSERT_TRUE(bottom.ok()) << bottom.error().number();
  EXPECT_EQ(bottom.value().path, deepest);
  EXPECT_EQ(bottom.value().name, "d");
  EXPECT_EQ(service->size(bottom.value()).value(), 0u);  // the deepest "d" is empty
  const std::string middle = deepest.substr(0, t.root().size() + 2 * 6000);
  EXPECT_EQ(sizeOf(*service, middle), static_cast<std::uint64_t>(kLevels - 6000));
  EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(FolderServiceTest, DeepBranchingTreeKeepsDescriptorsBounded) {
  // Each level leaves a sibling to come back to, so a walker that kept every
  // ancestor open would hold about half the levels at once.
  TempTree t;
  constexpr int kLevels = 3000;
  makeDeepTree(t, kLevels, true);
  const int fdsBefore = openFdCount();
  for (const unsigned threads : {1u, 0u}) {
    const Watched w = watchWalk(t.root(), threads);
    ASSERT_TRUE(w.result.ok()) << w.result.error().number();
    EXPECT_EQ(w.result.value(), 2u * kLevels) << threads << " threads";
    EXPECT_LT(w.peakFds - fdsBefore, threads == 1 ? 300 : 700) << threads << " threads";
  }
  EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(FolderServiceTest, DeepTreeOnFewDescriptorsCostsFewReopensOnAnyThreadCount) {
  // With descriptors this short almost every level is closed before the
  // walk comes back to its leaf folder, on several threads in no set order.
  // Reopening each from the root, a level at a time, would cost millions of
  // calls here; from an ancestor kept nearby, a few per folder.
  TempTree t;
  constexpr int kLevels = 4000;
  constexpr rlim_t kOpenFiles = 64;
  makeDeepTree(t, kLevels, true);
  struct Report {
    bool ok;
    std::uint64_t size;
    std::uint64_t reopenCalls;
    int peakFds;
  };
  for (const unsigned threads : {1u, 2u, 4u}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit low{kOpenFiles, kOpenFiles};
      Report r{};
      if (::setrlimit(RLIMIT_NOFILE, &low) == 0) {
        WalkStats stats;
        SizeQueryControl control;
        control.pumpInterval = std::chrono::milliseconds(1);
        control.pump = [&] { r.peakFds = std::max(r.peakFds, openFdCount()); };
        const auto size = walkFolderSize(t.root(), &control, WalkOptions{threads, &stats});
        r = Report{size.ok(), size.ok() ? size.value() : 0, stats.reopenCalls, r.peakFds};
      }
      (void)!::write(fds[1], &r, sizeof r);
      ::_exit(0);
    }
    ::close(fds[1]);
    Report r{};
    const bool got = ::read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(got) << threads << " threads: the child died";
    ASSERT_TRUE(r.ok) << threads << " threads";
    EXPECT_EQ(r.size, 2u * kLevels) << threads << " threads";
    EXPECT_LT(r.peakFds, static_cast<int>(kOpenFiles)) << threads << " threads";
    EXPECT_LT(r.reopenCalls, 2u * 2 * kLevels) << threads << " threads";  // two folders a level
  }
}

// --- Refusals, cancel, pumping ----------------------------------------------

TEST_F(FolderServiceTest, AnyRefusalAtAnyDepthFailsTheWholeQuery) {
  // The pool already runs in this process: the children show that a forked
  // walker starts threads of its own.
  TempTree big;
  generateTree(big, 3, 300, 6000);
  ASSERT_TRUE(walkFolderSize(big.root(), nullptr, WalkOptions{4}).ok());

  struct Case {
    const char* what;
    std::function<void(const TempTree&)> make;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"all readable", [](const TempTree&) {}, false},
      {"mode 000 three levels down", [](const TempTree& t) { t.dir("a/b/c"); t.file("a/b/c/x", 5); t.dir("a/b/c", 0); }, true},
      {"mode 0444 holding a file", [](const TempTree& t) { t.dir("a/r"); t.file("a/r/x", 5); t.dir("a/r", 0444); }, true},
      {"mode 0444 holding a folder", [](const TempTree& t) { t.dir("a/r"); t.dir("a/r/s"); t.dir("a/r", 0444); }, true},
      {"mode 0111, searchable but not listable", [](const TempTree& t) { t.dir("a/x"); t.dir("a/x", 0111); }, true},
      {"mode 0444 and empty: nothing to refuse", [](const TempTree& t) { t.dir("a/e"); t.dir("a/e", 0444); }, false},
  };
  for (const Case& c : cases) {
    TempTree t;
    generateTree(t, 11, 200, 3000);  // enough work for the pool to join in
    t.dir("a");
    t.dir("a/b");
    c.make(t);
    const std::uint64_t expected = referenceTotal(t.root());
    const ChildResult r = inChild(
        [&]() -> Result<std::uint64_t> {
          auto f = service->getFolder(t.root());
          if (!f) return f.error();
          return service->size(f.value());
        },
        true);
    ASSERT_NE(r.number, -1) << c.what << ": could not drop privileges";
    ASSERT_NE(r.number, -2) << c.what << ": the child died";
    if (c.refused) {
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_EQ(r.number, static_cast<int>(ErrorCode::PermissionDenied)) << c.what;
    } else {
      EXPECT_TRUE(r.ok) << c.what << ": error " << r.number;
      EXPECT_EQ(r.size, expected) << c.what;
    }
  }
}

TEST_F(FolderServiceTest, CancelStopsTheWalkAndPumpRunsOnTheCallingThread) {
  TempTree t;
  makeDeepTree(t, 10000, false);
  const int fdsBefore = openFdCount();

  SizeQueryControl preset;
  preset.cancel = true;
  EXPECT_EQ(service->size(Folder{"t", t.root()}, &preset).error().code(), ErrorCode::Interrupted);

  const Watched w = watchWalk(t.root(), 0, [](SizeQueryControl& c) { c.cancel = true; });
  ASSERT_FALSE(w.result.ok());
  EXPECT_EQ(w.result.error().code(), ErrorCode::Interrupted);
  EXPECT_EQ(w.pumps, 1);
  EXPECT_FALSE(w.pumpedElsewhere);
  EXPECT_EQ(openFdCount(), fdsBefore);

  // Cancel from another thread, with no pump at all.
  SizeQueryControl control;
  std::thread canceller([&] {
    while (control.files.load() == 0) std::this_thread::yield();  // under way
    control.cancel = true;
  });
  auto cancelled = walkFolderSize(t.root(), &control);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code(), ErrorCode::Interrupted);

  // The walker is as good as new afterwards.
  EXPECT_EQ(sizeOf(*service, t.root()), 10000u);
  EXPECT_EQ(openFdCount(), fdsBefore);

  // A walk shorter than the pump interval never pumps.
  TempTree small;
  small.file("x", 3);
  SizeQueryControl quick;
  int pumps = 0;
  quick.pump = [&] { ++pumps; };
  quick.pumpInterval = std::chrono::milliseconds(60000);
  EXPECT_EQ(sizeOf(*service, small.root(), &quick), 3u);
  EXPECT_EQ(pumps, 0);
}

}  // namespace
}  // namespace orvane
