#pragma once
// How many threads a size walk runs with. Internal to the size walk.

#include <chrono>
#include <cstdint>

namespace orvane::walk {

using Clock = std::chrono::steady_clock;

// Blocks this process has read from disk so far; it rises only while a walk
// waits on the disk, never on a tree already in the page cache.
std::uint64_t blocksRead();

// Chooses the thread count while a walk runs. Threads that wait on the
// file system (a disk, a network) more than a little of the time mean that
// more calls in flight may walk faster: it doubles the count, and keeps the
// new one only if the entries walked per second rose with it. Reads from
// the disk go to the most threads at once, as a cold disk always gains.
class ThreadGovernor {
 public:
  ThreadGovernor(unsigned threads, unsigned most) : threads_(threads), most_(most), blocksAt_(blocksRead()) {}
  unsigned threads() const { return threads_; }
  // Called every few milliseconds; returns the thread count wanted now.
  unsigned sample(std::uint64_t entries);

 private:
  static constexpr auto kLook = std::chrono::milliseconds(4);     // between looks at the threads
  static constexpr auto kPeriod = std::chrono::milliseconds(20);  // between decisions
  static constexpr double kWaitingShare = 0.25;  // of the threads, on average, to try more
  static constexpr double kGain = 1.2;           // rate a trial must reach, over the one before it

  void decide(double rate, double waitingShare);

  unsigned threads_;
  const unsigned most_;
  unsigned before_ = 0;  // the count before a trial; 0 outside one
  double rateBefore_ = 0;
  bool settling_ = false;  // the period just after a change: new threads start
  unsigned restFor_ = 0;
  unsigned restAfterFailure_ = 1;
  Clock::time_point at_ = Clock::now();
  Clock::time_point lookedAt_ = at_;
  unsigned looks_ = 0;
  unsigned waiting_ = 0;
  std::uint64_t entriesAt_ = 0;
  std::uint64_t blocksAt_;
};

}  // namespace orvane::walk
