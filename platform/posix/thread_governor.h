#pragma once
// How many threads a size walk runs with. Internal to the size walk.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/posix/call_watch.h"

namespace orvane::walk {

// Chooses the thread count while a walk runs, by what the threads deliver:
// entries walked per second. A walk starts at one thread per core. Where
// its threads wait on the file system (a disk, a network, a FUSE server)
// more than a little of the time, more calls in flight may walk faster, or,
// on a client that pays for each request in flight (a connection each),
// slower, and that cost may show only later. So it climbs: while twice the
// threads walk nearly twice as fast it keeps doubling; as the gain per
// added thread falls, so do its steps (1.5 times, then 1.25 times the
// count). Where the added threads stop paying (under 30 % of what as many
// threads brought before) the climb ends for that walk, and a count no
// slower stays: each step past that point risks a cost that comes late (a
// burst of new connections that stalls a client for seconds), and each
// step back costs too. A count that walks slower than the one before at
// once, or clearly slower later, goes back to that one. A trial is judged
// by two measures, or four where it would end or narrow the climb and the
// file system has never held calls back (below); a doubling that brings
// nearly all it could on its first measure goes on at once, and after two
// doublings in a row that paid in proportion, where calls have never been
// held back, the next step quadruples (a walk that takes a second at the best count must not spend
// half of it climbing there). A walk speeds up by itself while it starts
// (the tree fans out, a client opens its connections): a trial starts only
// once the rate at the present count has not risen for two measures in a
// row (or for one of 80 ms, where the file system has never held calls
// back).
//
// Some clients take on the calls in flight one after another: rclone opens
// a connection for each, ten a second, and a call waits for its own while
// others are answered at once. Calls held far longer than calls take, in
// one thread of eight or more, say so. While they are held no trial starts
// (more calls would only queue behind them) and none is judged (the added
// calls have not been answered yet). The time the client took to take on
// the calls of the start, or of a trial, for each call, bounds every later
// trial: it adds no more calls than the client takes on in a quarter of the
// time the walk has run, so that a walk that ends soon waits little at its
// end for calls still being taken on, and a long one still climbs.
//
// Where the threads do not wait (a tree in the page cache) the count stays
// as it is: one per core is best there, and trials would only cost.
class ThreadGovernor {
 public:
  ThreadGovernor(unsigned threads, unsigned most, Clock::time_point start = Clock::now());
  ~ThreadGovernor();
  unsigned threads() const { return threads_; }
  // Called every few milliseconds with the entries walked so far, the
  // threads waiting for a folder to walk and the time now; calls(held)
  // gives the threads asleep in a call on the file system and those in one
  // call for at least `held` (CallWatch::look; asked only when a look is
  // due). Returns the thread count wanted now.
  using CallsAt = std::function<CallsInFlight(Clock::duration held)>;
  unsigned sample(std::uint64_t entries, unsigned idle, Clock::time_point now, const CallsAt& calls);

 private:
  static constexpr auto kLook = std::chrono::milliseconds(4);     // between looks at the threads
  static constexpr auto kPeriod = std::chrono::milliseconds(20);  // a measure lasts at least this
  static constexpr auto kSettle = std::chrono::milliseconds(10);  // the time new threads take to start, not measured
  static constexpr auto kLongest = std::chrono::milliseconds(300);  // and at most this
  static constexpr auto kFirstMeasure = std::chrono::milliseconds(40);  // the walk's first, at most
  static constexpr std::uint64_t kEnough = 1000;  // entries a measure wants, if it can get them in time
  static constexpr double kWaitingShare = 0.25;  // of the threads, on average, to try another count
  static constexpr double kIdleShare = 0.25;     // threads out of work: more would bring nothing
  // Of the gain the added threads would bring if each walked as fast as
  // those before: below kPays they are taken back; from kLinear on the
  // next step is as large as this one.
  static constexpr double kPays = 0.3;
  static constexpr double kLinear = 0.6;
  // A doubling that brings this much on its first measure goes on at once.
  static constexpr double kClearGain = 0.8;
  // Where the file system has never held calls back and two doublings in
  // a row paid in full, the next step multiplies the count by this.
  static constexpr double kBigStep = 4;
  static constexpr double kRising = 1.15;  // a measure this much above the two before: still starting
  static constexpr unsigned kFlatMeasures = 2;  // in a row not rising before a trial
  static constexpr auto kLongFlat = std::chrono::milliseconds(80);  // or one not rising of this long
  static constexpr double kFallen = 0.5;   // of the rate of the count it grew from: go back to that
  static constexpr unsigned kFallenMeasures = 3;  // in a row
  static constexpr double kSmallestStep = 1.25;
  static constexpr unsigned kRestAfterSlower = 2;  // measures before the next trial
  static constexpr unsigned kTrialMeasures = 2;    // a trial is judged on this many
  // A call held this long, and this many times as long as a call takes on
  // average, waits behind others in the file system, not on it.
  static constexpr auto kHeld = std::chrono::milliseconds(100);
  static constexpr double kHeldOverAverage = 20;
  static constexpr unsigned kHeldShare = 8;  // one thread in this many so held: calls are held back
  static constexpr double kTakeOnShare = 0.25;  // of the walk's time so far, for taking on a trial's calls
  static constexpr auto kLongestTrial = std::chrono::seconds(2);  // judged by then even if calls are held

  void decide(double rate, double waitingShare, double idleShare, bool heldBack);
  void judge(double rate, bool heldBack);
  void tryMore(double rate);
  void back();
  void change(unsigned count);

  unsigned threads_;
  const unsigned most_;
  unsigned ceiling_;        // the least count that did not pay in this walk
  double step_ = 2;         // the next trial multiplies the count by this
  Clock::duration measured_{};  // the length of the measure being decided on
  unsigned doublings_ = 0;  // in a row that paid in proportion
  bool trying_ = false;     // the present count is on trial against before_
  unsigned before_ = 0;     // the count before the last change
  double rateBefore_ = 0;   // and its rate
  double last_ = 0;         // the last measure at the present count, 0 when none
  double beforeLast_ = 0;   // and the one before it
  double trialSum_ = 0;     // the measures of the present trial
  unsigned trialMeasures_ = 0;
  unsigned fallen_ = 0;     // measures in a row clearly below rateBefore_
  unsigned flat_ = 0;       // measures in a row at the present count not rising
  bool settling_ = false;   // the measure just after a change: new threads start, others leave
  unsigned restFor_ = 0;
  const Clock::time_point start_;
  Clock::time_point now_;        // of the measure being decided on
  Clock::time_point changedAt_;  // the last change of count (the start at first)
  unsigned added_;               // the threads it added
  bool heldSinceChange_ = false;
  Clock::duration perCall_{};    // the longest the file system took to take on an added call
  Clock::time_point at_;
  Clock::time_point lookedAt_;
  unsigned looks_ = 0;
  unsigned waiting_ = 0;
  unsigned held_ = 0;
  unsigned idle_ = 0;
  Clock::duration heldFor_ = kHeld;  // a call held this long counts as held back
  std::uint64_t entriesAt_ = 0;
};

}  // namespace orvane::walk
