#pragma once
// Which of a walk's threads sleep in a call on the file system, and since
// when: what the thread choice (thread_governor.h) goes by. Internal to the
// size walk.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/posix/unique_fd.h"

namespace orvane::walk {

using Clock = std::chrono::steady_clock;

// One pool thread in a walk, as the thread choice reads it without the
// job's lock. Each on a cache line of its own: its thread writes it twice a
// call.
struct alignas(64) CallSlot {
  std::atomic<pid_t> tid{0};             // the thread in the walk; 0 while free
  std::atomic<std::uint32_t> calls{0};   // calls on the file system begun and ended: odd while in one
};

// A slot for each pool thread in a walk: claimed and given back under the
// job's lock, read by the thread choice without it.
class CallSlots {
 public:
  explicit CallSlots(unsigned capacity) : slots_(std::make_unique<CallSlot[]>(capacity)), capacity_(capacity) {}
  // A free slot for the thread tid, or null when none is left.
  CallSlot* claim(pid_t tid);
  void release(CallSlot* slot) { slot->tid.store(0, std::memory_order_release); }
  // Slots that have ever been claimed: the first used() ones.
  unsigned used() const { return used_.load(std::memory_order_acquire); }
  const CallSlot& operator[](unsigned i) const { return slots_[i]; }

 private:
  std::unique_ptr<CallSlot[]> slots_;
  unsigned capacity_;
  std::atomic<unsigned> used_{0};
};

// The threads of a walk in a call on the file system at one look.
struct CallsInFlight {
  unsigned waiting = 0;  // asleep in a call
  unsigned held = 0;     // of those, in the same call for at least the time asked
};

// Reads the slots of a walk's threads at every look. Each thread marks its
// own calls (CallSlot::calls), so a look knows which threads are in one and
// whether it is the same call as at the look before, at no cost to them.
// Only the kernel knows whether a thread in a call sleeps there (waits for
// a disk, a server, a FUSE client that holds the call back) or runs (on a
// processor, or waiting for one, as threads on a busy machine often do):
// a thread's processor time cannot tell a wait for the file system from a
// wait for a processor, and a walk on a warm local tree is in a call most
// of its time without waiting for anything. So for a thread in a call the
// look reads /proc/self/task/TID/syscall, from a descriptor kept open for
// as long as the thread is in the walk: one read of a few bytes, and only
// for threads in a call. (A look that listed /proc/self/task and opened
// each thread's file cost three calls and a lookup in /proc for every
// thread of the process, idle ones too.)
class CallWatch {
 public:
  CallWatch(const CallSlots& slots, unsigned capacity);
  ~CallWatch();
  CallsInFlight look(Clock::time_point now, Clock::duration held);

 private:
  struct Seen {
    pid_t tid = 0;
    UniqueFd syscall;  // /proc/self/task/TID/syscall
    std::uint32_t calls = 0;
    Clock::time_point since;  // in the call `calls` since (at the latest)
  };
  const CallSlots& slots_;
  std::unique_ptr<Seen[]> seen_;  // by slot
};

}  // namespace orvane::walk
