#include "platform/posix/call_watch.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

// True when the thread whose syscall file this is sleeps in a walk call
// (its file starts with the call's number; "running" when it runs).
bool sleepsInWalkCall(int fd) {
  char text[32];
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return false;  // the thread has ended meanwhile
  text[got] = '\0';
  if (text[0] < '0' || text[0] > '9') return false;
  return isWalkCall(std::strtol(text, nullptr, 10));
}

}  // namespace

CallSlot* CallSlots::claim(pid_t tid) {
  const unsigned used = used_.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < used; ++i) {
    if (slots_[i].tid.load(std::memory_order_relaxed) == 0) {
      slots_[i].tid.store(tid, std::memory_order_release);
      return &slots_[i];
    }
  }
  if (used == capacity_) return nullptr;
  slots_[used].tid.store(tid, std::memory_order_release);
  used_.store(used + 1, std::memory_order_release);
  return &slots_[used];
}

CallWatch::CallWatch(const CallSlots& slots, unsigned capacity)
    : slots_(slots), seen_(std::make_unique<Seen[]>(capacity)) {}

CallWatch::~CallWatch() = default;

CallsInFlight CallWatch::look(Clock::time_point now, Clock::duration held) {
  CallsInFlight in;
  const unsigned used = slots_.used();
  for (unsigned i = 0; i < used; ++i) {
    Seen& seen = seen_[i];
    const pid_t tid = slots_[i].tid.load(std::memory_order_acquire);
    if (tid != seen.tid) {
      seen.tid = tid;
      seen.syscall.reset();
      if (tid != 0) {
        const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
        seen.syscall.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      }
      seen.calls = 0;
      seen.since = now;
    }
    if (tid == 0) continue;
    const std::uint32_t calls = slots_[i].calls.load(std::memory_order_relaxed);
    if (calls != seen.calls) {
      seen.calls = calls;
      seen.since = now;
    }
    if (calls % 2 == 0 || !seen.syscall || !sleepsInWalkCall(seen.syscall.get())) continue;
    ++in.waiting;
    in.held += now - seen.since >= held;
  }
  return in;
}

}  // namespace orvane::walk
