// The size walk while its thread count changes under it, as the governor
// changes it: every walk ends, with the right total, however often threads
// are taken away in the middle of it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fs_fixture.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/walk_job.h"
#include "platform/posix/worker_pool.h"

namespace orvane {
namespace {

using test::TempDir;

// A wide tree: many folders on a few levels, so that threads keep pushing
// new work while others leave.
std::uint64_t makeWideTree(const std::string& root) {
  std::uint64_t total = 0;
  for (int a = 0; a < 40; ++a) {
    const std::string level1 = root + "/a" + std::to_string(a);
    test::makeDir(level1);
    for (int b = 0; b < 40; ++b) {
      const std::string level2 = level1 + "/b" + std::to_string(b);
      test::makeDir(level2);
      test::writeFile(level2 + "/f", std::string(static_cast<std::size_t>(a + b + 1), 'x'));
      total += static_cast<std::uint64_t>(a + b + 1);
    }
  }
  return total;
}

// One walk on the pool whose thread count drops from eight to one after
// `after` (as when a trial of more threads did not pay); 0 when it ended
// with the right total.
int walkLosingThreads(const std::string& root, std::uint64_t expected, std::chrono::microseconds after) {
  using namespace walk;
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return 2;
  Job job(nullptr, 8);
  const int rootFd = fd.release();
  job.start(rootFd, st);
  WorkerPool& pool = WorkerPool::get();
  if (!pool.want(&job, 8)) return 3;
  std::this_thread::sleep_for(after);
  pool.want(&job, 1);
  while (!job.finished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  pool.leave(&job);
  auto total = job.finish(rootFd, nullptr);
  return total.ok() && total.value().bytes == expected ? 0 : 4;
}

TEST(WalkThreads, EveryWalkEndsWhileThreadsAreTakenAwayInTheMiddle) {
  TempDir tmp;
  const std::uint64_t expected = makeWideTree(tmp.path());
  // In a child, so that a walk left waiting forever fails the test (by the
  // alarm) instead of holding up the whole run.
  const int outcome = test::inChild([&] {
    ::alarm(60);
    for (int walkNo = 0; walkNo < 40; ++walkNo) {
      const auto after = std::chrono::microseconds(100 * (walkNo % 20));
      if (const int rc = walkLosingThreads(tmp.path(), expected, after); rc != 0) return rc;
    }
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "-1: a walk never ended (killed by the alarm); 4: a wrong total";
}

}  // namespace
}  // namespace orvane
