#include "platform/posix/thread_governor.h"

#include <algorithm>

namespace orvane::walk {

ThreadGovernor::ThreadGovernor(unsigned threads, unsigned most, Clock::time_point start)
    : threads_(threads),
      most_(most),
      ceiling_(most + 1),
      start_(start),
      now_(start),
      changedAt_(start),
      added_(threads),
      at_(start),
      lookedAt_(start) {}

ThreadGovernor::~ThreadGovernor() = default;

unsigned ThreadGovernor::sample(std::uint64_t entries, unsigned idle, Clock::time_point now, const CallsAt& calls) {
  // Each look reads a file for every thread: fewer looks with many threads.
  if (now - lookedAt_ >= kLook * std::max(1u, threads_ / 32)) {
    lookedAt_ = now;
    const CallsInFlight in = calls(heldFor_);
    waiting_ += in.waiting;
    held_ += in.held;
    idle_ += idle;
    ++looks_;
  }
  const auto elapsed = now - at_;
  if (looks_ == 0) return threads_;
  // The walk's first measure covers its start (the root listed alone, the
  // tree fanning out) and serves only as the one the next is compared
  // with: it does not wait for a thousand entries.
  const bool firstDone = at_ == start_ && elapsed >= kFirstMeasure;
  if (!firstDone &&
      (settling_ ? elapsed < kSettle : elapsed < kPeriod || (entries - entriesAt_ < kEnough && elapsed < kLongest))) {
    return threads_;
  }
  const double rate = static_cast<double>(entries - entriesAt_) / std::chrono::duration<double>(elapsed).count();
  const double perThread = static_cast<double>(looks_) * threads_;
  const bool heldBack = held_ >= looks_ * std::max(2.0, static_cast<double>(threads_) / kHeldShare);
  // Little's law: the calls in flight over the entries done a second is
  // about the time a call takes.
  if (rate > 0) {
    const std::chrono::duration<double> average(static_cast<double>(waiting_) / looks_ / rate);
    const auto longer = std::chrono::duration_cast<Clock::duration>(average * kHeldOverAverage);
    heldFor_ = std::max<Clock::duration>(kHeld, longer);
  }
  now_ = now;
  measured_ = elapsed;
  decide(rate, waiting_ / perThread, idle_ / perThread, heldBack);
  at_ = now;
  entriesAt_ = entries;
  looks_ = waiting_ = held_ = idle_ = 0;
  return threads_;
}

void ThreadGovernor::decide(double rate, double waitingShare, double idleShare, bool heldBack) {
  // The time the file system took to take on the calls added by the last
  // change, for each of them.
  if (heldBack) {
    heldSinceChange_ = true;
  } else if (heldSinceChange_ && added_ > 0) {
    perCall_ = std::max(perCall_, (now_ - changedAt_) / added_);
    heldSinceChange_ = false;
  }
  if (settling_) {
    settling_ = false;
    return;
  }
  if (trying_) {
    judge(rate, heldBack);
    return;
  }
  const double previous = last_;
  // Against the better of the two measures before: on a busy machine
  // measures this short alternate by several percent, and one just after
  // an unlucky one is not a rise.
  const double against = std::max(previous, beforeLast_);
  beforeLast_ = previous;
  last_ = rate;
  // Calls held back in the file system: it is still working through what
  // it was sent, and the rate still rising with it.
  flat_ = previous > 0 && rate <= against * kRising && !heldBack ? flat_ + 1 : 0;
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
  // One measure that does not rise may be a pause in a rise (a client
  // still opening connections pays for its start later); two in a row say
  // the count has settled. The trial is judged against the better of the
  // two: a rise within the noise of a measure is not taken for a trend
  // (which, taken for one, made a doubling through the FUSE mirror look
  // like half a gain and ended the climb at 45 threads).
  //
  // Where a measure takes long (a thousand entries come slowly: every call
  // waits), one flat measure is as long as two, unless the file system has
  // held calls back: then the rate may still rise as it takes them on.
  const bool longFlat =
      flat_ >= 1 && measured_ >= kLongFlat && perCall_ == Clock::duration::zero() && !heldSinceChange_;
  if (waits && (flat_ >= kFlatMeasures || longFlat)) {
    tryMore(std::max(previous, rate));
  }
}

void ThreadGovernor::tryMore(double rate) {
  // Two doublings in a row that paid in proportion, on a file system that has
  // never held calls back: the calls overlap as far as it has been tried,
  // and the next step goes further. (Not sooner: a client whose cost of
  // more calls in flight comes late, or a server that takes some tens at
  // once, is met within the first two.)
  const bool big = step_ == 2 && doublings_ >= 2 && perCall_ == Clock::duration::zero();
  const double factor = big ? kBigStep : step_;
  auto next = std::min({most_, ceiling_ - 1, static_cast<unsigned>(threads_ * factor + 0.5)});
  // Where the file system takes on added calls one after another, a walk
  // that ends soon would wait at its end for the calls still being taken
  // on: a trial adds no more than it takes on in a share of the time the
  // walk has run so far.
  if (perCall_ > Clock::duration::zero()) {
    const auto room = static_cast<unsigned>((now_ - start_) * kTakeOnShare / perCall_);
    next = std::min(next, threads_ + room);
  }
  if (next <= threads_) return;
  before_ = threads_;
  rateBefore_ = rate;
  trying_ = true;
  change(next);
}

void ThreadGovernor::judge(double rate, bool heldBack) {
  // While the file system is still taking on the added calls the trial has
  // not shown what it brings.
  if (heldBack && now_ - changedAt_ < kLongestTrial) {
    trialSum_ = 0;
    trialMeasures_ = 0;
    return;
  }
  // One measure may be lucky or unlucky (a client still speeding up, a
  // stall): a trial is judged by two. But a doubling that brings nearly
  // all it could at once goes on at once: a lucky measure costs one more
  // trial, judged in turn, while every measure waited for costs a short
  // walk a share of its time at a count too small.
  const auto shareOf = [&](double r) { return (r / rateBefore_ - 1) / (static_cast<double>(threads_) / before_ - 1); };
  const bool clearGain = trialMeasures_ == 0 && step_ == 2 && shareOf(rate) >= kClearGain;
  trialSum_ += rate;
  if (++trialMeasures_ < kTrialMeasures && !clearGain) return;
  rate = trialSum_ / trialMeasures_;
  const double share = shareOf(rate);
  // A verdict that would end the climb or narrow it is final: on a busy
  // machine two measures can make a doubling that paid in full look like
  // half a gain, so such a verdict waits for two more, where trials cost
  // little. (Where the file system holds calls back, every trial is paid
  // for and bounded already, and is judged once its calls are answered.)
  const bool narrows = share >= 0 && (share < kPays || (share < kLinear && step_ == 2));
  if (narrows && perCall_ == Clock::duration::zero() && trialMeasures_ < 2 * kTrialMeasures) return;
  trying_ = false;
  // Doubling goes on only until the first step that brings less: past that
  // a walk's own speed-up (a client still opening connections) can pass
  // for a gain.
  if (share >= kLinear && step_ == 2) {
    ++doublings_;
    tryMore(rate);
    return;
  }
  doublings_ = 0;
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
  added_ = count > threads_ ? count - threads_ : 0;
  changedAt_ = now_;
  heldSinceChange_ = false;
  threads_ = count;
  last_ = 0;
  beforeLast_ = 0;
  trialSum_ = 0;
  trialMeasures_ = 0;
  fallen_ = 0;
  flat_ = 0;
  settling_ = true;
}

}  // namespace orvane::walk
