// Deep trees, paths far beyond PATH_MAX and the descriptors a walk holds,
// on real trees in temporary folders.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "platform/posix/folder_walker.h"
#include "platform/posix/posix_folder_service.h"
#include "fs_fixture.h"
#include "walk_fixture.h"

namespace orvane {
namespace {

using test::makeDeepTree;
using test::openFdCount;
using test::sizeOf;
using test::TempTree;
using test::Watched;
using test::watchWalk;

class DeepTreeTest : public ::testing::Test {
 protected:
  std::unique_ptr<FolderService> service = makePosixFolderService();
};

TEST_F(DeepTreeTest, TenThousandLevelsAndPathsBeyondPathMax) {
  TempTree t;
  constexpr int kLevels = 10000;
  const std::string deepest = makeDeepTree(t, kLevels, false);
  ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX) * 4);
  const int fdsBefore = openFdCount();

  for (const unsigned threads : {1u, 0u}) {
    const Watched w = watchWalk(t.root(), threads);
    ASSERT_TRUE(w.result.ok()) << w.result.error().message();
    EXPECT_EQ(w.result.value().bytes, static_cast<std::uint64_t>(kLevels));
    EXPECT_EQ(w.result.value().files, static_cast<std::uint64_t>(kLevels));
    EXPECT_GT(w.pumps, 0);
    EXPECT_FALSE(w.pumpedElsewhere);
    EXPECT_LT(w.peakFds - fdsBefore, 64) << threads << " threads";
  }
  EXPECT_EQ(openFdCount(), fdsBefore);

  // Folders whose own path is far longer than PATH_MAX open and measure.
  auto bottom = service->getFolder(deepest + "/");
  ASSERT_TRUE(bottom.ok()) << bottom.error().message();
  EXPECT_EQ(bottom.value().path, deepest);
  EXPECT_EQ(bottom.value().name, "d");
  EXPECT_EQ(service->size(bottom.value()).value().bytes, 0u);  // the deepest "d" is empty
  const std::string middle = deepest.substr(0, t.root().size() + 2 * 6000);
  EXPECT_EQ(sizeOf(*service, middle), static_cast<std::uint64_t>(kLevels - 6000));
  EXPECT_EQ(openFdCount(), fdsBefore);
}

// Voluntary context switches of this process so far: a thread sleeping on
// a lock, a condition or a call.
long voluntarySwitches() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_nvcsw;
}

TEST_F(DeepTreeTest, AChainOfFoldersIsWalkedWithoutHandingEachLevelOver) {
  // A tree with no breadth has nothing to share: each level's only
  // subfolder is walked on by the thread that found it, not handed to
  // another (a wake-up and a sleep a level, several times slower than one
  // thread alone), whatever the thread count.
  TempTree t;
  constexpr int kLevels = 4000;
  makeDeepTree(t, kLevels, false);
  for (const unsigned threads : {8u, 0u}) {
    const long before = voluntarySwitches();
    const auto size = walkFolderSize(t.root(), nullptr, WalkOptions{threads});
    const long switches = voluntarySwitches() - before;
    ASSERT_TRUE(size.ok()) << size.error().message();
    EXPECT_EQ(size.value().bytes, static_cast<std::uint64_t>(kLevels));
    // Starting the pool's threads and the caller's looks at the walk take a
    // few dozen.
    EXPECT_LT(switches, kLevels / 10) << threads << " threads";
  }
}

TEST_F(DeepTreeTest, DeepBranchingTreeKeepsDescriptorsBounded) {
  // Each level leaves a sibling to come back to, so a walker that kept every
  // ancestor open would hold about half the levels at once.
  TempTree t;
  constexpr int kLevels = 3000;
  makeDeepTree(t, kLevels, true);
  const int fdsBefore = openFdCount();
  for (const unsigned threads : {1u, 0u}) {
    const Watched w = watchWalk(t.root(), threads);
    ASSERT_TRUE(w.result.ok()) << w.result.error().message();
    EXPECT_EQ(w.result.value().bytes, 2u * kLevels) << threads << " threads";
    EXPECT_EQ(w.result.value().files, 2u * kLevels) << threads << " threads";
    EXPECT_LT(w.peakFds - fdsBefore, threads == 1 ? 300 : 700) << threads << " threads";
  }
  EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(DeepTreeTest, AWalkKeepsToTheOpenFileLimitAsItFindsIt) {
  // Where nobody raised the limit (a tool that does not), the walk takes
  // half of the soft limit there is and leaves the limit as it was, however
  // high the hard one.
  TempTree t;
  constexpr int kLevels = 1000;
  constexpr rlim_t kOpenFiles = 256;
  makeDeepTree(t, kLevels, true);
  const int outcome = test::inChild([&] {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_max <= kOpenFiles) return 10;
    rl.rlim_cur = kOpenFiles;
    if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 11;
    const int fdsBefore = openFdCount();
    const Watched w = watchWalk(t.root(), 0);
    if (!w.result.ok() || w.result.value().bytes != 2u * kLevels) return 1;
    if (w.peakFds - fdsBefore > static_cast<int>(kOpenFiles / 2)) return 2;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur != kOpenFiles) return 3;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "1: a wrong total or a failure; 2: more than half the limit open; 3: the limit "
                           "changed; -1: the child died";
}

TEST_F(DeepTreeTest, DeepTreeOnFewDescriptorsCostsFewReopensOnAnyThreadCount) {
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
        r = Report{size.ok(), size.ok() ? size.value().bytes.low() : 0, stats.reopenCalls, r.peakFds};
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

}  // namespace
}  // namespace orvane
