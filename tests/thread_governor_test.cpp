// The thread count a walk chooses, on file systems modelled by how many
// entries a second a given count walks: the governor is fed the model's
// entries and waiting threads every few milliseconds of a simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/posix/thread_governor.h"

namespace orvane::walk {
namespace {

// Entries a second that `threads` walk, `seconds` into the walk.
using Rate = std::function<double(unsigned threads, double seconds)>;

struct Walked {
  unsigned most = 0;     // the largest count it tried
  unsigned atOne = 0;    // the count one second in
  unsigned last = 0;     // and at the end
};

// A walk of `seconds` on a file system where a `waitingShare` of the threads
// are in a call at any time, starting at 15 threads of at most 256.
Walked walk(const Rate& rate, double waitingShare, double seconds = 3) {
  constexpr auto kTick = std::chrono::milliseconds(4);
  Clock::time_point now = Clock::now();
  ThreadGovernor governor(15, 256, now);
  Walked walked;
  unsigned threads = governor.threads();
  double entries = 0;
  for (int tick = 1; tick * 0.004 <= seconds; ++tick) {
    now += kTick;
    entries += rate(threads, tick * 0.004) * 0.004;
    threads = governor.sample(static_cast<std::uint64_t>(entries), 0, now,
                              [&] { return static_cast<unsigned>(threads * waitingShare + 0.5); });
    walked.most = std::max(walked.most, threads);
    if (tick == 250) walked.atOne = threads;
  }
  walked.last = threads;
  return walked;
}

struct Case {
  std::string name;
  Rate rate;
  double waitingShare;
  unsigned mostAtMost;     // never tries more than this
  unsigned atOneAtLeast;   // has reached this one second in
  unsigned lastAtMost;     // ends at no more than this
};

TEST(ThreadGovernorTest, ChoosesByWhatTheThreadsDeliver) {
  const Case cases[] = {
      // Nothing waits: one thread per core, no trials.
      {"page cache", [](unsigned n, double) { return 200000.0 * n; }, 0.0, 15, 15, 15},
      // Every call waits and as many overlap as are sent: the climb goes on
      // to well over a hundred within the first second.
      {"calls overlap", [](unsigned n, double) { return 1000.0 * n; }, 1.0, 256, 120, 256},
      // A server that answers 15 at once: one trial, then the climb ends.
      {"15 at once", [](unsigned n, double) { return 1000.0 * std::min(n, 15u); }, 1.0, 30, 15, 30},
      // A client that slows down with every request in flight beyond 15:
      // back to 15.
      {"more is slower", [](unsigned n, double) { return n <= 15 ? 1000.0 * n : 15000.0 * 15 / n; }, 1.0, 30,
       15, 15},
      // A client whose cost of more requests in flight shows a second late
      // (new connections that stall it): back to the count it grew from,
      // and from there the smallest steps only.
      {"late cost",
       [](unsigned n, double t) { return n <= 15 ? 1000.0 * n : t < 1 ? 1000.0 * std::min(n, 30u) : 1000.0; }, 1.0,
       60, 30, 40},
      // A client that speeds up for its first second whatever the count (its
      // connections opening): the rise is not taken for a gain per thread.
      {"rising start", [](unsigned n, double t) { return 1000.0 * std::min(n, 15u) * std::min(1.0, 0.1 + t); },
       1.0, 30, 15, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = walk(c.rate, c.waitingShare);
    EXPECT_LE(walked.most, c.mostAtMost);
    EXPECT_GE(walked.atOne, c.atOneAtLeast);
    EXPECT_LE(walked.last, c.lastAtMost);
  }
}

}  // namespace
}  // namespace orvane::walk
