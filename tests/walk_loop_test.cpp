// The size walk where a folder is one of its own ancestors again, by device
// and inode: on a FUSE file system of the tests' own without end, whose
// inode numbers come round every few levels (orvane_loop_fs), and on the
// local disk with an ancestor bind-mounted below itself. The looping folder
// is not entered: the walk ends, and counts what is below it once.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "daemon_mount.h"
#include "fs_fixture.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/loop_check.h"
#include "walk_fixture.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longer than any of these walks takes, were they to end; a walk that does
// not end is cancelled then, and fails.
constexpr auto kBound = 10s;

// A walk of path on that many threads (0: the walk's own choice), cancelled
// after kBound.
Result<FolderSize> boundedWalk(const std::string& path, unsigned threads) {
  SizeQueryControl control;
  control.pumpInterval = 10ms;
  const Clock::time_point started = Clock::now();
  control.pump = [&] {
    if (Clock::now() - started > kBound) control.cancel = true;
  };
  return walkFolderSize(path, &control, WalkOptions{threads});
}

// Below kNearLevels the walk looks the ancestors up in its filter.
static_assert(walk::LoopCheck::kNearLevels < 30, "a period of 40, a loop from 30 down and the twins' 50 levels reach beyond");

// What the twins and their chains below the mount's root hold.
constexpr std::uint64_t kTwinBytes = 2 * (1000 + 50);
constexpr std::uint64_t kTwinFiles = 2 * (1 + 50);

struct EndlessCase {
  const char* name;
  long period;        // the folder this many levels down is the same folder again
  long start;         // from this many levels down
  const char* below;  // where the walk starts, below the mount's root
  // The files "f" of period levels from the start (d + 1 bytes d levels
  // down), and the twins' where the walk starts at the root.
  std::uint64_t bytes;
  std::uint64_t files;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

const EndlessCase kEndless[] = {
    {"EveryFolderOneInode", 1, 0, "", 1 + kTwinBytes, 1 + kTwinFiles},
    {"ThreeLevelsRound", 3, 0, "", 1 + 2 + 3 + kTwinBytes, 3 + kTwinFiles},
    // The folder two levels below the walk's root has the inode of the
    // mount's root, which is no ancestor within this walk.
    {"ThreeLevelsRoundFromBelowTheRoot", 3, 0, "/a", 2 + 3 + 4, 3},
    {"FortyLevelsRound", 40, 0, "", 40 * 41 / 2 + kTwinBytes, 40 + kTwinFiles},
    {"TwoHundredLevelsRoundFromBelowTheRoot", 200, 0, "/a/a", 202 * 203 / 2 - 1 - 2, 200},
    // Back to a folder thirty levels down, not to the walk's root.
    {"FiveLevelsRoundFromThirtyDown", 5, 30, "", 35 * 36 / 2 + kTwinBytes, 35 + kTwinFiles},
};

class EndlessTreeTest : public ::testing::TestWithParam<EndlessCase> {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: the endless mount cannot be made";
    const std::vector<std::string> args{std::to_string(GetParam().period), std::to_string(GetParam().start)};
    mount_ = std::make_unique<test::DaemonMount>(ORVANE_LOOP_FS, args);
    ASSERT_TRUE(mount_->mounted()) << "orvane_loop_fs did not mount";
  }
  std::unique_ptr<test::DaemonMount> mount_;
};

// The twins and their chains are all counted: each folder there has the
// inode of one in the other chain, the deep ones of the high ones, but none
// is the other's ancestor.
TEST_P(EndlessTreeTest, TheWalkEndsAndCountsEachLevelOnce) {
  const EndlessCase& c = GetParam();
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads == 0 ? "the walk's own thread count" : "1 thread");
    const Clock::time_point started = Clock::now();
    const auto result = boundedWalk(mount_->root() + c.below, threads);
    ASSERT_TRUE(result.ok()) << (result.error().is(ErrorKind::Interrupted) ? "still walking, cancelled" : "failed")
                             << " after "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
                             << " ms: " << result.error().message();
    EXPECT_EQ(result.value().bytes, ByteCount(c.bytes));
    EXPECT_EQ(result.value().files, c.files);
  }
}

INSTANTIATE_TEST_SUITE_P(InodesComeRound, EndlessTreeTest, ::testing::ValuesIn(kEndless),
                         [](const auto& info) { return std::string(info.param.name); });

// root holds "f" of 10 bytes and a chain of `levels` folders "d", each with
// a one-byte "f"; the deepest holds "loop", onto which root is bind-mounted.
// 0 when every walk counted the tree once.
int walkBelowABindMountOfTheRoot(const std::string& root, int levels) {
  test::TempTree::writeFile(root + "/f", 10);
  std::string at = root;
  for (int i = 0; i < levels; ++i) {
    at += "/d";
    if (::mkdir(at.c_str(), 0755) != 0) return 101;
    test::TempTree::writeFile(at + "/f", 1);
  }
  at += "/loop";
  if (::mkdir(at.c_str(), 0755) != 0 || ::mount(root.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return 102;
  for (const unsigned threads : {1u, 0u}) {
    const auto result = boundedWalk(root, threads);
    if (!result.ok()) return 10;
    if (result.value().bytes != ByteCount(10 + levels) || result.value().files != 1u + levels) {
      std::fprintf(stderr, "%u threads: %llu bytes in %llu files\n", threads,
                   static_cast<unsigned long long>(result.value().bytes.saturated64()),
                   static_cast<unsigned long long>(result.value().files));
      return 11;
    }
  }
  return 0;
}

TEST(BindMountLoopTest, AnAncestorMountedBelowItselfIsCountedOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to bind-mount in a private mount namespace";
  for (const int levels : {1, 40}) {
    SCOPED_TRACE(std::to_string(levels) + " levels down");
    test::TempTree t;
    const int outcome = test::inPrivateMounts([&] { return walkBelowABindMountOfTheRoot(t.root(), levels); });
    EXPECT_EQ(outcome, 0) << "100, 101, 102: the tree or the bind mount could not be made; 10: the walk failed; "
                             "11: counted other than once";
  }
}

}  // namespace
}  // namespace orvane
