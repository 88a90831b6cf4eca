// A move across file systems puts its copy on disk before the copy takes
// the folder's name, and that name before anything of the source goes: a
// power loss at any moment leaves the source whole or a whole copy. A power
// loss cannot be made here, so this program stands between the move and the
// kernel's sync calls (its own syncfs and fsync, which call the real ones)
// and looks at both sides at every call; it can also make a sync fail, as a
// disk with a write error would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "move_fixture.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

// Both sides at one sync call of the move.
struct SyncSeen {
  std::vector<std::string> destination;  // its names
  bool copyWhole = false;                // the one entry there holds the source's tree
  bool sourceWhole = false;
};

struct Watch {
  const std::string* source = nullptr;
  const std::string* destination = nullptr;
  const std::map<std::string, std::string>* tree = nullptr;  // the source's, before the move
  std::vector<SyncSeen> seen;
  int failCall = -1;  // which call fails with EIO
} watch;

// Returns -1 with errno EIO when this call is the one to fail.
int look() {
  if (!watch.source) return 0;
  SyncSeen s;
  s.destination = test::namesIn(*watch.destination);
  s.copyWhole = s.destination.size() == 1 && test::snapshot(*watch.destination + "/" + s.destination[0]) == *watch.tree;
  s.sourceWhole = test::snapshot(*watch.source) == *watch.tree;
  watch.seen.push_back(s);
  if (static_cast<int>(watch.seen.size()) - 1 != watch.failCall) return 0;
  errno = EIO;
  return -1;
}

}  // namespace
}  // namespace orvane

extern "C" int syncfs(int fd) noexcept {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "syncfs"));
  return orvane::look() != 0 ? -1 : real(fd);
}

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return orvane::look() != 0 ? -1 : real(fd);
}

namespace orvane {
namespace {

// Moves src/zero (a few folders, empty files and one with data) into dst,
// watched; tree is the source's as it was.
Result<void> watchedMove(const TempDir& src, const TempDir& dst, int failCall, std::map<std::string, std::string>& tree) {
  test::makeWideTree(src / "zero", 3, 3);
  test::writeFile(src / "zero/s1/data", std::string(100000, 'd'));
  tree = test::snapshot(src / "zero");
  const std::string source = src / "zero";
  watch = Watch{&source, &dst.path(), &tree, {}, failCall};
  auto r = moveFolderNoReplace(folderAt(source), dst.path() + "/");
  watch.source = nullptr;
  return r;
}

TEST(MoveSync, TheCopyIsOnDiskBeforeItTakesTheNameAndTheNameBeforeTheSourceGoes) {
  TempDir src;
  TempDir dst("/dev/shm");
  std::map<std::string, std::string> tree;
  ASSERT_TRUE(watchedMove(src, dst, -1, tree));

  ASSERT_EQ(watch.seen.size(), 2u);
  const SyncSeen& first = watch.seen[0];
  ASSERT_EQ(first.destination.size(), 1u);
  EXPECT_TRUE(isMoveTemporary(first.destination[0])) << "synced under its temporary name";
  EXPECT_TRUE(first.copyWhole);
  EXPECT_TRUE(first.sourceWhole);
  const SyncSeen& second = watch.seen[1];
  EXPECT_EQ(second.destination, std::vector<std::string>{"zero"}) << "synced again under its real name";
  EXPECT_TRUE(second.copyWhole);
  EXPECT_TRUE(second.sourceWhole) << "before the source began to go";
  EXPECT_FALSE(test::exists(src / "zero"));
}

// A sync that fails: before the copy has its name, the move is undone; after,
// the copy stays whole under its name and the source is not touched.
// Either way the failure is reported (EIO).
TEST(MoveSync, ASyncThatFailsLeavesTheSourceWhole) {
  for (const int failCall : {0, 1}) {
    SCOPED_TRACE(failCall == 0 ? "the copy's sync" : "the name's sync");
    TempDir src;
    TempDir dst("/dev/shm");
    std::map<std::string, std::string> tree;
    auto r = watchedMove(src, dst, failCall, tree);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().systemErrno(), EIO) << r.error().message();
    EXPECT_EQ(test::snapshot(src / "zero"), tree);
    if (failCall == 0) {
      EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{});
    } else {
      EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{"zero"});
      EXPECT_EQ(test::snapshot(dst / "zero"), tree);
    }
  }
}

}  // namespace
}  // namespace orvane
