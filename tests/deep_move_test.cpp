// Trees as deep as the size walk measures them, moved across file systems
// on few descriptors: the check before copying, the copy, its undoing and
// the removal of the source each hold a bounded number however deep the
// tree, and none of them recurses. The trees go from /dev/shm to a tmpfs of
// the test's own: removing a tree that deep from this machine's ext4 waits
// seconds on its discards (the other tests move between ext4 and tmpfs).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <functional>

#include "move_fixture.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

constexpr rlim_t kFewDescriptors = 256;

constexpr int kCheckFailed = 255;

// Moves /dev/shm/.../zero, made by makeTree, into a tmpfs mounted with
// mountOptions, in a child whose open-file limit is kFewDescriptors; then
// asks check whether both sides are as they should be, while that tmpfs is
// still there. Returns the move's error number (0 for success), or
// kCheckFailed.
int moveDeepTree(const std::function<void(const std::string& zero)>& makeTree, const char* mountOptions,
                 const std::function<bool(const std::string& source, const std::string& destination)>& check) {
  TempDir src("/dev/shm");
  TempDir dst;
  makeTree(src / "zero");
  const int result = test::inPrivateMounts([&] {
    if (::mount("tmpfs", dst.path().c_str(), "tmpfs", 0, mountOptions) != 0) return 102;
    const int moved = test::inChild([&] {
      const rlimit few{kFewDescriptors, kFewDescriptors};
      if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 101;
      return test::exitCodeOf(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));
    });
    return check(src / "zero", dst.path()) ? moved : kCheckFailed;
  });
  test::removeDeep(src / "zero");
  return result;
}

// A chain of 5,000 empty folders is a zero-byte folder the relocation
// picks: it moves, and nothing of it stays behind.
TEST(DeepMove, AChainOfFiveThousandEmptyFoldersMovesOnFewDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  constexpr int kLevels = 5000;
  const int result = moveDeepTree([](const std::string& zero) { test::makeChain(zero, kLevels); }, "size=64m",
                                  [](const std::string& source, const std::string& dst) {
                                    return !test::exists(source) && test::chainDepth(dst + "/zero") == kLevels;
                                  });
  EXPECT_EQ(result, 0);
}

// The copy fails deep down: a destination that runs out of inodes after
// 4,000 folders. Its undoing removes 4,000 levels of copy on the same few
// descriptors, and the source stays.
TEST(DeepMove, ACopyThatFailsDeepDownIsUndoneOnFewDescriptors) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  constexpr int kLevels = 5000;
  const int result = moveDeepTree([](const std::string& zero) { test::makeChain(zero, kLevels); }, "nr_inodes=4000",
                                  [](const std::string& source, const std::string& dst) {
                                    return test::chainDepth(source) == kLevels && test::namesIn(dst).empty();
                                  });
  EXPECT_EQ(result, messageNumber(Error::fromErrno(ENOSPC)));
}

// Makes a chain of `levels` folders of 10-byte names below zero, the last
// two holding "first" and "second", two names of one file: about 6,600
// bytes of path, beyond PATH_MAX.
void makeLinkedChain(const std::string& zero, int levels) {
  const std::string name(10, 'n');
  test::makeDir(zero);
  int fd = ::open(zero.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels; ++i) {
    ::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (i == levels - 2) ::close(::openat(next, "first", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    if (i == levels - 1) ::linkat(fd, "first", next, "second", 0);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

// Whether "first" and "second" at the bottom of such a chain are one file.
bool bottomIsLinked(const std::string& zero, int levels) {
  const std::string name(10, 'n');
  int dir = ::open(zero.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat first {};
  for (int i = 0; i < levels && dir >= 0; ++i) {
    if (i == levels - 1 && ::fstatat(dir, "first", &first, 0) != 0) break;
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  struct stat second {};
  const bool linked =
      dir >= 0 && ::fstatat(dir, "second", &second, 0) == 0 && second.st_ino == first.st_ino && second.st_nlink == 2;
  ::close(dir);
  return linked;
}

// Hard links whose first copy lies beyond PATH_MAX below the top: the
// further link is made to the copy all the same.
TEST(DeepMove, HardLinksFarBelowTheTopStayLinked) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  constexpr int kLevels = 600;
  const int result = moveDeepTree([](const std::string& zero) { makeLinkedChain(zero, kLevels); }, "size=64m",
                                  [](const std::string& source, const std::string& dst) {
                                    return !test::exists(source) && bottomIsLinked(dst + "/zero", kLevels);
                                  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace orvane
