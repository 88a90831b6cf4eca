// The size walk on a FUSE file system of the tests' own where one call never
// answers (orvane_stuck_fs): a cancel returns at once, leaving the thread in
// the call behind; that thread cleans up when the call returns at last; and
// a process with such a thread still ends when it exits. And what the
// thread choice sees of threads in such calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "fs_fixture.h"
#include "platform/posix/call_watch.h"
#include "stuck_mount.h"
#include "walk_fixture.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the mount holds outside the stuck folder: 8 folders of 10 files of 10 bytes.
constexpr std::uint64_t kFilesOutside = 80;

// Walks the mount and cancels once everything but the stuck folder is
// counted. 0 when the walk returned Interrupted within a generous bound
// after the cancel (the aim is well under 100 ms; this is no timing test).
int cancelWhileStuck(const std::string& root) {
  SizeQueryControl control;
  control.pumpInterval = 5ms;
  const Clock::time_point started = Clock::now();
  Clock::time_point cancelledAt{};
  control.pump = [&] {
    if (!control.cancel && (control.files.load() >= kFilesOutside || Clock::now() - started > 3s)) {
      cancelledAt = Clock::now();
      control.cancel = true;
    }
  };
  const auto result = walkFolderSize(root, &control);
  const auto took = Clock::now() - cancelledAt;
  if (result.ok()) return 10;
  if (!result.error().is(ErrorKind::Interrupted)) return 11;
  if (took > 2s) {
    std::fprintf(stderr, "cancel took %lld ms\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    return 12;
  }
  return 0;
}

// The state letter of a process in /proc/PID/stat ('Z' once its main
// thread has exited, though other threads of it may still be in the kernel).
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

class StuckCallTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: the stuck mount cannot be made";
    mount_ = std::make_unique<StuckMount>(GetParam());
    ASSERT_TRUE(mount_->mounted()) << "orvane_stuck_fs did not mount";
  }
  std::unique_ptr<StuckMount> mount_;
};

TEST_P(StuckCallTest, CancelReturnsAtOnceAndTheProcessStillExits) {
  const std::string root = mount_->root();
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    int rc = cancelWhileStuck(root);
    // The walker still walks, a thread of it stuck beside.
    auto folder = walkFolderSize(root + "/d0", nullptr);
    if (rc == 0 && (!folder.ok() || folder.value().bytes != 100u)) rc = 13;
    std::exit(rc);  // a full exit: atexit handlers, static destructors, no thread joined
  }
  // Its main thread ends though a thread of it is still in the call; the
  // kernel keeps the process until that call returns.
  char state = '?';
  int status = 0;
  bool reaped = false;
  for (int i = 0; i < 1000 && state != 'Z' && !reaped; ++i) {
    std::this_thread::sleep_for(10ms);
    reaped = ::waitpid(child, &status, WNOHANG) == child;
    if (!reaped) state = stateOf(child);
  }
  EXPECT_TRUE(state == 'Z' || reaped) << "the process did not exit; state " << state;
  mount_->killDaemon();
  if (!reaped) ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                 << " (14: the alarm, a wait that never ended)";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
      << "10: the walk ended; 11: not Interrupted; 12: the cancel took too long; 13: the next walk failed";
}

TEST_P(StuckCallTest, TheThreadLeftBehindClosesWhatItHeldWhenTheCallReturns) {
  const std::string root = mount_->root();
  const pid_t daemon = mount_->daemon();
  const int outcome = test::inChild([&] {
    ::alarm(30);
    const int fdsBefore = test::openFdCount();
    if (const int rc = cancelWhileStuck(root); rc != 0) return rc;
    // The server goes: the stuck call fails, and its thread, waking in a job
    // its query has long left, closes the descriptors and frees the folders.
    ::kill(daemon, SIGKILL);
    if (test::openFdCountAfterWalk(fdsBefore) != fdsBefore) return 20;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "-1: crashed or killed by the alarm; 1x: the cancel failed; 20: descriptors left open";
}

// Whether a thread sleeps in a call, as /proc/self/task/TID/syscall says.
bool asleepInACall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  in >> first;
  return !first.empty() && first != "running";
}

// The thread choice's look at a walk's threads, on real threads: one of the
// walk asleep in a call the file system never answers counts as waiting,
// and as held once in that same call for the time asked; one of the walk
// marked in a call but running, or asleep in a call that is not on a file
// system (a pause), does not count; nor does a thread outside the walk
// asleep in the same stuck call, nor the walk's thread once it has left.
TEST(CallWatchTest, CountsTheWalksThreadsAsleepInACallOnTheFileSystem) {
  using namespace orvane::walk;
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: the stuck mount cannot be made";
  StuckMount mount("lookup");
  ASSERT_TRUE(mount.mounted()) << "orvane_stuck_fs did not mount";
  const std::string stuck = mount.root() + "/d3/stuck";
  CallSlots slots(4);
  std::atomic<bool> stop{false};
  std::atomic<pid_t> tids[4] = {};
  CallSlot* mine[4] = {};
  // Thread i takes a slot (but the last), marks itself in a call and then:
  // 0 opens the stuck folder, 1 spins, 2 sleeps, 3 (no slot) opens it too.
  const auto body = [&](int i) {
    if (i < 3) {
      mine[i] = slots.claim(::gettid());
      mine[i]->calls.store(1, std::memory_order_relaxed);
    }
    tids[i] = ::gettid();
    if (i == 0 || i == 3) {
      const int fd = ::open(stuck.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    } else {
      while (!stop.load()) {
        if (i == 2) std::this_thread::sleep_for(1ms);
      }
    }
  };
  std::thread threads[] = {std::thread(body, 0), std::thread(body, 1), std::thread(body, 2), std::thread(body, 3)};
  for (int i = 0; i < 500 && !(tids[0] && tids[3] && asleepInACall(tids[0]) && asleepInACall(tids[3])); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(asleepInACall(tids[0]) && asleepInACall(tids[3])) << "the calls did not get stuck";

  CallWatch watch(slots, 4);
  const Clock::time_point first = Clock::now();
  const CallsInFlight atFirst = watch.look(first, 1s);
  EXPECT_EQ(atFirst.waiting, 1u);
  EXPECT_EQ(atFirst.held, 0u);
  const CallsInFlight later = watch.look(first + 2s, 1s);
  EXPECT_EQ(later.waiting, 1u);
  EXPECT_EQ(later.held, 1u) << "the same call since the first look";
  slots.release(mine[0]);
  EXPECT_EQ(watch.look(first + 3s, 1s).waiting, 0u) << "a thread that has left the walk";

  stop = true;
  mount.killDaemon();  // the stuck calls fail and return
  for (std::thread& t : threads) t.join();
}

INSTANTIATE_TEST_SUITE_P(OneCallNeverAnswers, StuckCallTest, ::testing::Values("lookup", "opendir", "readdir"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvane
