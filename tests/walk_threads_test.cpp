// The size walk's threads: every walk ends, with the right total, however
// often threads are taken away in the middle of it (as the governor does);
// and the pool stays within the per-user process limit and gives its
// threads back once the walks end.
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "fs_fixture.h"
#include "platform/posix/folder_walker.h"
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
  const auto job = std::make_shared<Job>(8);
  job->start(fd.release(), st);
  WorkerPool& pool = WorkerPool::get();
  if (!pool.want(job, 8)) return 3;
  std::this_thread::sleep_for(after);
  pool.want(job, 1);
  while (!job->finished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  pool.leave(job);
  while (!pool.waitEmpty(*job, Clock::now() + std::chrono::seconds(1))) {
  }
  auto total = job->finish(nullptr);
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

// Threads of this process now, from /proc/self/status.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

bool canStartThread() {
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0) return false;
  ::pthread_join(thread, nullptr);
  return true;
}

bool canStartProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  if (pid < 0) return false;
  ::waitpid(pid, nullptr, 0);
  return true;
}

// The limit of the user's processes and threads the walks below run under.
constexpr rlim_t kProcessLimit = 40;

struct LimitCase {
  const char* name;
  unsigned threads;  // asked of the walk; 0: its own choice
  int othersOfTheUser;  // processes of the same user, alive through the walk
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WalkUnderProcessLimit : public ::testing::TestWithParam<LimitCase> {};

// As an unprivileged user, under a limit of 40 (the limit counts every
// thread of the user's processes; root is not held to it), with some of it
// taken by other processes of the user: the walk succeeds, another thread
// and another process can be started during it and after it, and after it
// the process has as many threads as before.
TEST_P(WalkUnderProcessLimit, WalksLeaveRoomAndGiveTheirThreadsBack) {
  TempDir tmp;
  const std::uint64_t expected = makeWideTree(tmp.path());
  const LimitCase c = GetParam();
  const int outcome = test::inChild([&] {
    ::alarm(60);
    const rlimit limit{kProcessLimit, kProcessLimit};
    // A user of its own (no account needed): the limit counts every process
    // of the user, and other tests run as nobody beside this one.
    const uid_t user = 70000 + static_cast<uid_t>(::getpid() % 20000);
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
      return 2;
    }
    std::vector<pid_t> others;
    for (int i = 0; i < c.othersOfTheUser; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::pause();
        ::_exit(0);
      }
      if (pid < 0) return 3;
      others.push_back(pid);
    }
    const int threadsBefore = threadCount();
    int rc = 0;
    for (int walkNo = 0; walkNo < 3 && rc == 0; ++walkNo) {
      SizeQueryControl control;
      control.pumpInterval = std::chrono::milliseconds(1);
      bool roomDuringWalk = true;
      control.pump = [&] { roomDuringWalk = roomDuringWalk && canStartThread(); };
      const auto total = walkFolderSize(tmp.path(), &control, WalkOptions{c.threads});
      if (!total.ok() || total.value().bytes != expected) rc = 4;
      else if (!roomDuringWalk) rc = 5;
      else if (!canStartThread()) rc = 6;
      else if (!canStartProcess()) rc = 7;
    }
    // Idle threads end soon after the walks.
    int threadsAfter = threadCount();
    for (int i = 0; i < 300 && threadsAfter > threadsBefore; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      threadsAfter = threadCount();
    }
    if (rc == 0 && threadsAfter > threadsBefore) rc = 8;
    for (const pid_t pid : others) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return rc;
  });
  EXPECT_EQ(outcome, 0) << "2: no limit or no unprivileged user; 3: the other processes could not start; "
                           "4: a walk failed or miscounted; 5: no thread could start during a walk; "
                           "6/7: no thread/process could start after it; 8: threads kept after the walks";
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkUnderProcessLimit,
                         ::testing::Values(LimitCase{"OwnChoice", 0, 0}, LimitCase{"SixtyFourAsked", 64, 0},
                                           LimitCase{"OwnChoiceBesideOthers", 0, 18},
                                           LimitCase{"SixtyFourAskedBesideOthers", 64, 18}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
