#pragma once
// How many threads a size walk runs with. Internal to the size walk.

#include <chrono>
#include <cstdint>

namespace orvane::walk {

using Clock = std::chrono::steady_clock;

// Chooses the thread count while a walk runs, by what the threads deliver:
// entries walked per second. A walk starts at one thread per core. Where
// its threads wait on the file system (a disk, a network, a FUSE server)
// more than a little of the time, more calls in flight may walk faster, or,
// on a client that serialises its requests or pays for each one in flight,
// slower. There it tries twice the threads, and keeps them if the walk got
// clearly faster; if not, it tries half, and keeps that if the walk got
// faster still (a walk that starts speeds up by itself, and a client that
// pays for each connection pays late). A measure takes some tens of milliseconds and a thousand entries,
// as far as the walk delivers them in 300 ms; a trial starts only once two
// measures in a row agree. A trial that fails waits longer before the next one. Where the
// threads do not wait (a tree in the page cache) the count stays as it is:
// one per core is best there, and trials would only cost.
class ThreadGovernor {
 public:
  ThreadGovernor(unsigned threads, unsigned most) : threads_(threads), most_(most) {}
  unsigned threads() const { return threads_; }
  // Called every few milliseconds with the entries walked so far and the
  // threads waiting for a folder to walk; returns the thread count wanted now.
  unsigned sample(std::uint64_t entries, unsigned idle);

 private:
  static constexpr auto kLook = std::chrono::milliseconds(4);     // between looks at the threads
  static constexpr auto kPeriod = std::chrono::milliseconds(40);  // a measure lasts at least this
  static constexpr auto kLongest = std::chrono::milliseconds(300);  // and at most this
  static constexpr std::uint64_t kEnough = 1000;  // entries a measure wants, if it can get them in time
  static constexpr double kWaitingShare = 0.25;  // of the threads, on average, to try another count
  static constexpr double kIdleShare = 0.25;     // threads out of work: more would bring nothing
  static constexpr double kGain = 1.3;           // twice the threads must walk this much faster
  static constexpr double kKeep = 1.1;           // half the threads must walk this much faster
  static constexpr double kSteady = 1.5;         // two measures in a row this close: the rate has settled

  enum class Trial { None, More, Fewer };
  void decide(double rate, double waitingShare, double idleShare);
  void tryCount(Trial trial, unsigned count);
  void failed();

  unsigned threads_;
  const unsigned most_;
  Trial trial_ = Trial::None;
  unsigned before_ = 0;    // the count before a trial
  double rateBefore_ = 0;  // and its rate
  double rate_ = 0;        // of the measures at the present count, the recent ones weighing most
  bool settling_ = false;  // the measure just after a change: new threads start, others leave
  bool descending_ = false;  // the last trial that paid was of fewer threads
  unsigned restFor_ = 0;
  unsigned restAfterFailure_ = 1;
  Clock::time_point at_ = Clock::now();
  Clock::time_point lookedAt_ = at_;
  unsigned looks_ = 0;
  unsigned waiting_ = 0;
  unsigned idle_ = 0;
  std::uint64_t entriesAt_ = 0;
};

}  // namespace orvane::walk
