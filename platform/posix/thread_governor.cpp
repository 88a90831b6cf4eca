#include "platform/posix/thread_governor.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/directory_listing.h"
#include "platform/posix/unique_fd.h"

namespace orvane::walk {

namespace {

// True for the number of a system call the walk makes on the file system.
bool isWalkCall(long nr) {
  switch (nr) {
    case SYS_openat:
    case SYS_getdents64:
    case SYS_fstat:
    case SYS_fstatfs:
    case SYS_close:
#ifdef SYS_newfstatat
    case SYS_newfstatat:
#endif
#ifdef SYS_fstatat64
    case SYS_fstatat64:
#endif
#ifdef SYS_openat2
    case SYS_openat2:
#endif
      return true;
    default:
      return false;
  }
}

// Threads of this process blocked in a call on the file system right now:
// waiting for a disk, a network or a FUSE server to answer, not for a lock
// or a processor. (A FUSE call waits interruptibly, so the thread's state
// alone does not tell; the call it sleeps in does.)
unsigned threadsWaiting() {
  const UniqueFd tasks(::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tasks) return 0;
  auto entries = listDirectory(tasks.get());
  if (!entries) return 0;
  unsigned waiting = 0;
  for (const DirectoryEntry& task : entries.value()) {
    const UniqueFd call(::openat(tasks.get(), (task.name + "/syscall").c_str(), O_RDONLY | O_CLOEXEC));
    if (!call) continue;  // the thread has ended meanwhile
    char text[32];
    const ssize_t got = ::read(call.get(), text, sizeof text - 1);
    if (got <= 0) continue;
    text[got] = '\0';
    if (text[0] < '0' || text[0] > '9') continue;  // "running"
    waiting += isWalkCall(std::strtol(text, nullptr, 10));
  }
  return waiting;
}

}  // namespace

unsigned ThreadGovernor::sample(std::uint64_t entries, unsigned idle) {
  return sample(entries, idle, Clock::now(), threadsWaiting);
}

unsigned ThreadGovernor::sample(std::uint64_t entries, unsigned idle, Clock::time_point now,
                                const std::function<unsigned()>& waiting) {
  // Each look reads a file for every thread: fewer looks with many threads.
  if (now - lookedAt_ >= kLook * std::max(1u, threads_ / 32)) {
    lookedAt_ = now;
    waiting_ += waiting();
    idle_ += idle;
    ++looks_;
  }
  const auto elapsed = now - at_;
  if (looks_ == 0) return threads_;
  if (settling_ ? elapsed < kSettle : elapsed < kPeriod || (entries - entriesAt_ < kEnough && elapsed < kLongest)) {
    return threads_;
  }
  const double rate = static_cast<double>(entries - entriesAt_) / std::chrono::duration<double>(elapsed).count();
  const double perThread = static_cast<double>(looks_) * threads_;
  decide(rate, waiting_ / perThread, idle_ / perThread);
  at_ = now;
  entriesAt_ = entries;
  looks_ = waiting_ = idle_ = 0;
  return threads_;
}

void ThreadGovernor::decide(double rate, double waitingShare, double idleShare) {
  if (settling_) {
    settling_ = false;
    return;
  }
  if (trying_) {
    judge(rate);
    return;
  }
  const double previous = last_;
  last_ = rate;
  flat_ = previous > 0 && rate <= previous * kRising ? flat_ + 1 : 0;
  // Threads that keep a processor busy, or that find no folder to walk,
  // say nothing of how many calls the file system would take at once.
  const bool waits = waitingShare >= kWaitingShare && idleShare < kIdleShare;
  // A client's cost of more requests in flight may come late: a count that
  // walks clearly slower than the one it grew from goes back to that one.
  if (before_ > 0 && before_ < threads_ && waits && rate < rateBefore_ * kFallen) {
    if (++fallen_ >= kFallenMeasures) back();
    return;
  }
  fallen_ = 0;
  if (restFor_ > 0) {
    --restFor_;
    return;
  }
  // A rate still rising a little would rise without the trial too: the
  // trial is judged against where it was heading. One measure that does
  // not rise may be a pause in a rise (a client still opening connections
  // pays for its start later); two in a row say the count has settled.
  if (waits && flat_ >= kFlatMeasures) {
    tryMore(std::max(previous, rate * std::max(1.0, rate / previous)));
  }
}

void ThreadGovernor::tryMore(double rate) {
  const auto next = std::min({most_, ceiling_ - 1, static_cast<unsigned>(threads_ * step_ + 0.5)});
  if (next <= threads_) return;
  before_ = threads_;
  rateBefore_ = rate;
  trying_ = true;
  change(next);
}

void ThreadGovernor::judge(double rate) {
  // One measure may be lucky or unlucky (a client still speeding up, a
  // stall): a trial is judged by two.
  if (last_ == 0) {
    last_ = rate;
    return;
  }
  rate = (rate + last_) / 2;
  const double share = (rate / rateBefore_ - 1) / (static_cast<double>(threads_) / before_ - 1);
  trying_ = false;
  // Doubling goes on only until the first step that brings less: past that
  // a walk's own speed-up (a client still opening connections) can pass
  // for a gain.
  if (share >= kLinear && step_ == 2) {
    tryMore(rate);
    return;
  }
  if (share >= kPays) {
    last_ = rate;  // the measure that judged is the first of the new count
    // Where the gain per thread starts to fall the best count is near: the
    // climb goes at most half as far again.
    if (share < kLinear && step_ == 2) ceiling_ = std::min(ceiling_, threads_ * 3 / 2 + 1);
    step_ = std::max(kSmallestStep, 1 + (step_ - 1) / 2);
    restFor_ = 1;
    return;
  }
  // Past the count where added threads stop paying, each further step
  // risks a client's cost that shows late (a burst of new connections
  // stalls rclone for seconds), for little to gain: the climb ends. Going
  // back costs too (the calls of the threads that leave still wait, and a
  // client may close what it opened for them), so a count no slower stays.
  if (share >= 0) {
    last_ = rate;
    ceiling_ = threads_ + 1;
    return;
  }
  back();
}

void ThreadGovernor::back() {
  // Slower: back, and from there only the smallest steps, after a rest.
  ceiling_ = threads_;
  step_ = kSmallestStep;
  change(before_);
  before_ = 0;
  restFor_ = kRestAfterSlower;
}

void ThreadGovernor::change(unsigned count) {
  threads_ = count;
  last_ = 0;
  fallen_ = 0;
  flat_ = 0;
  settling_ = true;
}

}  // namespace orvane::walk
