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
  const Clock::time_point now = Clock::now();
  // Each look reads a file for every thread: fewer looks with many threads.
  if (now - lookedAt_ >= kLook * std::max(1u, threads_ / 32)) {
    lookedAt_ = now;
    waiting_ += threadsWaiting();
    idle_ += idle;
    ++looks_;
  }
  const auto elapsed = now - at_;
  if (elapsed < kPeriod || looks_ == 0) return threads_;
  if (entries - entriesAt_ < kEnough && elapsed < kLongest) return threads_;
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
  switch (trial_) {
    case Trial::More:
      trial_ = Trial::None;
      if (rate >= rateBefore_ * kGain) {
        rate_ = rate;
        descending_ = false;
        restAfterFailure_ = 1;
        return;
      }
      // No clearly faster: then perhaps fewer threads walk as fast.
      threads_ = before_;
      rate_ = rateBefore_;
      if (before_ > 1) {
        tryCount(Trial::Fewer, std::max(1u, before_ / 2));
      } else {
        failed();
      }
      return;
    case Trial::Fewer:
      trial_ = Trial::None;
      if (rate >= rateBefore_ * kKeep) {
        rate_ = rate;
        descending_ = true;
        restAfterFailure_ = 1;
        return;
      }
      threads_ = before_;
      rate_ = rateBefore_;
      failed();
      return;
    case Trial::None:
      break;
  }
  // A walk speeds up by itself while it starts (the tree fans out, a client
  // opens its connections): a trial is judged only against a rate that has
  // settled, or any trial would seem to pay.
  const bool steady = rate_ > 0 && rate < rate_ * kSteady && rate_ < rate * kSteady;
  rate_ = rate_ > 0 ? (rate_ + rate) / 2 : rate;
  if (restFor_ > 0) {
    --restFor_;
    return;
  }
  if (!steady) return;
  // Threads that keep a processor busy, or that find no folder to walk,
  // say nothing of how many calls the file system would take at once.
  if (waitingShare < kWaitingShare || idleShare >= kIdleShare) return;
  if ((descending_ || threads_ >= most_) && threads_ > 1) {
    tryCount(Trial::Fewer, std::max(1u, threads_ / 2));
  } else if (threads_ < most_) {
    tryCount(Trial::More, std::min(most_, threads_ * 2));
  }
}

void ThreadGovernor::tryCount(Trial trial, unsigned count) {
  trial_ = trial;
  before_ = threads_;
  rateBefore_ = rate_;
  rate_ = 0;
  threads_ = count;
  settling_ = true;
}

void ThreadGovernor::failed() {
  restFor_ = restAfterFailure_;
  restAfterFailure_ = std::min(restAfterFailure_ * 2, 16u);
  descending_ = false;
}

}  // namespace orvane::walk
