// The POSIX folder service on real trees made in temporary folders: what the
// size query counts, how paths are cleaned, permission refusals (checked in
// an unprivileged child, since the tests run as root), cancel and pumping.
// Deep trees and descriptors: deep_tree_test.cpp.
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

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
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
#include "walk_fixture.h"

namespace orvane {
namespace {

// --- Fixtures ---------------------------------------------------------------

using test::check;
using test::makeDeepTree;
using test::measure;
using test::openFdCount;
using test::sizeOf;
using test::TempTree;
using test::Watched;
using test::watchWalk;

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

// What a child process reports of one size query.
struct ChildResult {
  bool ok = false;
  int number = 0;  // error number, or -1 when the child could not run as asked
  ByteCount size;
};

// Runs query in a forked child, as user and group 65534 with no
// supplementary groups when this process is root (root reads everything),
// and optionally in a private mount namespace where prepare may mount.
ChildResult inChild(const std::function<Result<FolderSize>()>& query, bool unprivileged,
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
      r.number = result.ok() ? 0 : messageNumber(result.error());
      r.size = result.ok() ? result.value().bytes : ByteCount{};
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
  const FolderSize measured = measure(*service, t.root(), &control);
  EXPECT_EQ(measured.bytes, 100u + 200 + 300 + 50 + 200'000'000'000u);
  EXPECT_EQ(measured.files, 5u);  // a.txt, b, c, h1, sparse
  EXPECT_EQ(control.files.load(), 5u);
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
    EXPECT_EQ(size.value().bytes, expected) << threads << " threads";
  }
  EXPECT_EQ(sizeOf(*service, t.root()), expected);
}

// Sparse files of exbibytes on tmpfs: totals past 2^64 bytes are summed
// whole, never wrapped round, on one thread and on many (the threads' own
// counts, the hard-linked files counted at the end, the counts merged).
TEST_F(FolderServiceTest, TotalsBeyond64BitsDoNotWrapRound) {
  constexpr std::int64_t k4EiB = std::int64_t{1} << 62;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();  // 2^63 - 1
  {
    TempTree t("/dev/shm");
    for (const char* name : {"a", "b", "c", "d"}) t.sparse(name, k4EiB);
    SizeQueryControl control;
    const FolderSize m = measure(*service, t.root(), &control);
    EXPECT_EQ(m.bytes, ByteCount::fromHalves(1, 0));  // 2^64
    EXPECT_EQ(m.files, 4u);
    EXPECT_EQ(control.bytes.load(), std::numeric_limits<std::uint64_t>::max());  // the running count's top
  }
  {
    TempTree t("/dev/shm");
    for (const char* name : {"a", "b", "c"}) t.sparse(name, kLargest);
    EXPECT_EQ(sizeOf(*service, t.root()), ByteCount::fromHalves(1, 9223372036854775805u));  // 3 * (2^63 - 1)
  }

  TempTree t("/dev/shm");
  generateTree(t, 5, 800, 12000);
  ByteCount expected = referenceTotal(t.root());
  t.dir("big1");
  t.dir("big2");
  t.dir("big2/deeper");
  t.sparse("big1/a", k4EiB);
  t.sparse("big1/b", k4EiB);
  t.sparse("big2/deeper/c", kLargest);
  t.sparse("big2/linked", k4EiB);
  t.hardLink("big2/linked", "big1/linked-again");  // counted once
  for (const std::int64_t size : {k4EiB, k4EiB, kLargest, k4EiB}) expected += static_cast<std::uint64_t>(size);
  for (const unsigned threads : {1u, 2u, 8u, 0u}) {
    // The running count never goes down while the walk goes on.
    std::vector<std::uint64_t> seen;
    const Watched w = watchWalk(t.root(), threads, [&](SizeQueryControl& c) { seen.push_back(c.bytes.load()); });
    ASSERT_TRUE(w.result.ok()) << threads << " threads";
    EXPECT_EQ(w.result.value().bytes, expected) << threads << " threads";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << threads << " threads";
  }
}

// A magic number as statfs hands it over on this architecture: f_type is a
// signed word, so on 32-bit targets one above 2^31 arrives negative.
long asFsType(std::uint32_t magic) { return static_cast<long>(static_cast<decltype(statfs::f_type)>(magic)); }

// Both the sign-extended and the positive form of each number are tried, so
// that every architecture's form is checked on every architecture.
TEST(FileSystemKinds, MagicNumbersMeanTheSameSignedOrUnsigned) {
  struct Case {
    const char* name;
    std::uint32_t magic;
    bool pseudo, waits;
  };
  const Case cases[] = {
      {"proc", PROC_SUPER_MAGIC, true, false},      {"sysfs", SYSFS_MAGIC, true, false},
      {"cgroup2", CGROUP2_SUPER_MAGIC, true, false}, {"debugfs", DEBUGFS_MAGIC, true, false},
      {"bpf", BPF_FS_MAGIC, true, false},           {"hugetlbfs", HUGETLBFS_MAGIC, true, false},
      {"efivarfs", EFIVARFS_MAGIC, true, false},     {"selinuxfs", SELINUX_MAGIC, true, false},
      {"ext4", EXT4_SUPER_MAGIC, false, false},      {"tmpfs", TMPFS_MAGIC, false, false},
      {"btrfs", BTRFS_SUPER_MAGIC, false, false},    {"xfs", XFS_SUPER_MAGIC, false, false},
      {"nfs", NFS_SUPER_MAGIC, false, true},         {"fuse", 0x65735546, false, true},
      {"cifs", 0xFF534D42, false, true},             {"smb2", 0xFE534D42, false, true},
  };
  for (const Case& c : cases) {
    for (const long type : {static_cast<long>(static_cast<std::int32_t>(c.magic)), static_cast<long>(c.magic),
                            asFsType(c.magic)}) {
      EXPECT_EQ(isPseudoFileSystem(type), c.pseudo) << c.name << " as " << type;
      EXPECT_EQ(waitsOnOthers(type), c.waits) << c.name << " as " << type;
    }
  }
}

TEST_F(FolderServiceTest, PseudoFileSystemsAreNotEntered) {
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
    EXPECT_FALSE(f.error().isPermissionDenied()) << p;
  }
  EXPECT_EQ(service->getFolder(t.at("file")).error().systemErrno(), ENOTDIR);
  EXPECT_EQ(service->getFolder(t.at("missing")).error().systemErrno(), ENOENT);

  // Opened, then gone before its size is asked.
  t.dir("gone");
  auto gone = service->getFolder(t.at("gone"));
  ASSERT_TRUE(gone.ok());
  ASSERT_EQ(::rmdir(t.at("gone").c_str()), 0);
  auto size = service->size(gone.value());
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().systemErrno(), ENOENT);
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
    ASSERT_TRUE(size.ok()) << size.error().message();
    EXPECT_LE(size.value().bytes, 60u * 80 * 10);
    ++queries;
  }
  deleter.join();
  EXPECT_EQ(sizeOf(*service, t.root()), 0u);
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
        [&]() -> Result<FolderSize> {
          auto f = service->getFolder(t.root());
          if (!f) return f.error();
          return service->size(f.value());
        },
        true);
    ASSERT_NE(r.number, -1) << c.what << ": could not drop privileges";
    ASSERT_NE(r.number, -2) << c.what << ": the child died";
    if (c.refused) {
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_EQ(r.number, messageNumber(Error::fromErrno(EACCES))) << c.what;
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
  EXPECT_TRUE(service->size(Folder{"t", t.root()}, &preset).error().is(ErrorKind::Interrupted));

  const Watched w = watchWalk(t.root(), 0, [](SizeQueryControl& c) { c.cancel = true; });
  ASSERT_FALSE(w.result.ok());
  EXPECT_TRUE(w.result.error().is(ErrorKind::Interrupted));
  EXPECT_EQ(w.pumps, 1);
  EXPECT_FALSE(w.pumpedElsewhere);
  EXPECT_EQ(test::openFdCountAfterWalk(fdsBefore), fdsBefore);

  // Cancel from another thread, with no pump at all.
  SizeQueryControl control;
  std::thread canceller([&] {
    while (control.files.load() == 0) std::this_thread::yield();  // under way
    control.cancel = true;
  });
  auto cancelled = walkFolderSize(t.root(), &control);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is(ErrorKind::Interrupted));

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
