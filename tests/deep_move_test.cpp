// Trees as deep as the size walk measures them, moved across file systems
// on few descriptors: the check before copying, the copy, its undoing and
// the removal of the source each hold a bounded number however deep the
// tree, and none of them recurses.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <climits>

#include "move_fixture.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

constexpr rlim_t kFewDescriptors = 256;

// Runs body in a child whose open-file limit is kFewDescriptors.
int onFewDescriptors(const std::function<int()>& body) {
  return test::inChild([&] {
    const rlimit few{kFewDescriptors, kFewDescriptors};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 100;
    return body();
  });
}

// Removes both sides however deep before their fixtures go.
struct DeepSides {
  TempDir src;
  TempDir dst;
  DeepSides(const std::string& from, const std::string& to) : src(from), dst(to) {}
  ~DeepSides() {
    test::removeDeep(src / "zero");
    test::removeDeep(dst / "zero");
  }
};

// A chain of 5,000 empty folders is a zero-byte folder the relocation
// picks: it moves from ext4 to tmpfs. (The other way the copy's side is
// walked on ext4: the next test.)
TEST(DeepMove, AChainOfFiveThousandEmptyFoldersMovesOnFewDescriptors) {
  constexpr int kLevels = 5000;
  DeepSides sides("/tmp", "/dev/shm");
  test::makeChain(sides.src / "zero", kLevels);

  const int number = onFewDescriptors(
      [&] { return test::exitCodeOf(moveFolderNoReplace(folderAt(sides.src / "zero"), sides.dst.path() + "/")); });

  EXPECT_EQ(number, 0);
  EXPECT_FALSE(test::exists(sides.src / "zero"));
  EXPECT_EQ(test::chainDepth(sides.dst / "zero"), kLevels);
}

// The copy fails deep down: a destination (a private tmpfs) that runs out
// of inodes after 4,000 folders. Its undoing removes 4,000 levels of copy
// on the same few descriptors, and the source stays.
TEST(DeepMove, ACopyThatFailsDeepDownIsUndoneOnFewDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  constexpr int kLevels = 5000;
  DeepSides sides("/dev/shm", "/tmp");
  test::makeChain(sides.src / "zero", kLevels);

  const int number = test::inPrivateMounts([&] {
    if (::mount("tmpfs", sides.dst.path().c_str(), "tmpfs", 0, "nr_inodes=4000") != 0) return 102;
    const int moved = onFewDescriptors(
        [&] { return test::exitCodeOf(moveFolderNoReplace(folderAt(sides.src / "zero"), sides.dst.path() + "/")); });
    return test::namesIn(sides.dst.path()).empty() ? moved : 103;
  });

  EXPECT_EQ(number, static_cast<int>(ErrorCode::DiskFull));
  EXPECT_EQ(test::chainDepth(sides.src / "zero"), kLevels);
}

// Hard links whose first copy lies beyond PATH_MAX below the top: the
// further link is made to the copy all the same.
TEST(DeepMove, HardLinksFarBelowTheTopStayLinked) {
  constexpr int kLevels = 600;  // 6,600 bytes of path
  DeepSides sides("/dev/shm", "/tmp");
  const std::string name(10, 'n');
  test::makeDir(sides.src / "zero");
  int fd = ::open((sides.src / "zero").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < kLevels; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i == kLevels - 2) ::close(::openat(next, "first", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (i == kLevels - 1) {
      ASSERT_EQ(::linkat(fd, "first", next, "second", 0), 0);
    }
    ::close(fd);
    fd = next;
  }
  ::close(fd);

  const int number = onFewDescriptors([&] {
    if (auto r = moveFolderNoReplace(folderAt(sides.src / "zero"), sides.dst.path() + "/"); !r) return r.error().number();
    // Both names at the bottom share one inode.
    int dir = ::open((sides.dst / "zero").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat first {};
    for (int i = 0; i < kLevels && dir >= 0; ++i) {
      if (i == kLevels - 1 && ::fstatat(dir, "first", &first, 0) != 0) return 101;
      const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      dir = next;
    }
    struct stat second {};
    const bool linked = dir >= 0 && ::fstatat(dir, "second", &second, 0) == 0 && second.st_ino == first.st_ino &&
                        second.st_nlink == 2;
    ::close(dir);
    return linked ? 0 : 102;
  });

  EXPECT_EQ(number, 0);
  EXPECT_FALSE(test::exists(sides.src / "zero"));
}

}  // namespace
}  // namespace orvane
