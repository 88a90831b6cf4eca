// The thread count a walk chooses, on file systems modelled by how many
// entries a second a given count walks: the governor is fed the model's
// entries and waiting threads every few milliseconds of a simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/thread_governor.h"

namespace orvane::walk {
namespace {

// Entries a second that `threads` walk, `seconds` into the walk.
using Rate = std::function<double(unsigned threads, double seconds)>;
// Of `threads` in a call, those held in one for at least `held` seconds.
using Held = std::function<unsigned(unsigned threads, double seconds, double held)>;

// Every call answered in well under the time asked.
unsigned noneHeld(unsigned, double, double) { return 0; }

// A client with `perConnection` entries a second on each open connection,
// opening them one after another, ten a second, up to the most threads that
// ever called at once; a call past the open connections waits for its own.
struct ConnectionsOpening {
  explicit ConnectionsOpening(double perConnection) : client(std::make_shared<Client>(perConnection)) {}
  struct Client {
    explicit Client(double perConnection) : perConnection(perConnection) {}
    double perConnection;
    unsigned wanted = 0;  // the most calls in flight so far
    double wantedSince = 0;
    double open = 0;
    double at = 0;
  };
  std::shared_ptr<Client> client;

  Rate rate() const {
    return [c = client](unsigned n, double t) {
      if (n > c->wanted) {
        c->wanted = n;
        c->wantedSince = t;
      }
      c->open = std::min<double>(c->wanted, c->open + (t - c->at) * 10);
      c->at = t;
      return c->perConnection * std::min<double>(n, std::max(1.0, c->open));
    };
  }
  Held held() const {
    return [c = client](unsigned n, double t, double held) {
      const unsigned open = static_cast<unsigned>(c->open);
      return n > open && t - c->wantedSince >= held ? n - open : 0u;
    };
  }
};

struct Walked {
  unsigned most = 0;     // the largest count it tried
  unsigned atOne = 0;    // the count one second in
  unsigned last = 0;     // and at the end
  unsigned largestStep = 0;  // threads added at once
  std::string counts;    // each count with the second it was chosen
  std::vector<unsigned> byTick;  // the count after each tick of 4 ms
  unsigned at(double seconds) const { return byTick.at(static_cast<std::size_t>(seconds / 0.004) - 1); }
};

// A walk of `seconds` on a file system where a `waitingShare` of the threads
// are in a call at any time, starting at 15 threads of at most 256.
Walked walk(const Rate& rate, const Held& held, double waitingShare, double seconds) {
  constexpr auto kTick = std::chrono::milliseconds(4);
  Clock::time_point now = Clock::now();
  ThreadGovernor governor(15, 256, now);
  Walked walked;
  unsigned threads = governor.threads();
  walked.last = threads;
  double entries = 0;
  for (int tick = 1; tick * 0.004 <= seconds; ++tick) {
    now += kTick;
    const double t = tick * 0.004;
    entries += rate(threads, t) * 0.004;
    threads = governor.sample(static_cast<std::uint64_t>(entries), 0, now, [&](Clock::duration heldFor) {
      return CallsInFlight{static_cast<unsigned>(threads * waitingShare + 0.5),
                           held(threads, t, std::chrono::duration<double>(heldFor).count())};
    });
    if (threads != walked.last) {
      if (threads > walked.last) walked.largestStep = std::max(walked.largestStep, threads - walked.last);
      walked.counts += " " + std::to_string(threads) + "@" + std::to_string(t).substr(0, 4);
      walked.last = threads;
    }
    walked.most = std::max(walked.most, threads);
    walked.byTick.push_back(threads);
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
  double seconds = 3;      // the walk's length
  Held held = noneHeld;
};

TEST(ThreadGovernorTest, ChoosesByWhatTheThreadsDeliver) {
  const ConnectionsOpening client(600);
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
      // A client that opens a connection of its own for every call in
      // flight, one after another, ten a second, each call waiting for its
      // own (rclone does this): a walk of 15 threads speeds up for a second
      // and a half by itself, and more threads before that would only queue
      // behind the connections still opening.
      {"connections opening", client.rate(), 1.0, 15, 15, 15, 1.5, client.held()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = walk(c.rate, c.held, c.waitingShare, c.seconds);
    EXPECT_LE(walked.most, c.mostAtMost);
    EXPECT_GE(walked.atOne, c.atOneAtLeast);
    EXPECT_LE(walked.last, c.lastAtMost);
  }
}

// On a client that takes on each call in flight one after another, a walk
// long enough to pay for more threads gets them, a few at a time: never
// more than it could take on in a share of the walk so far, so a walk that
// ends soon after waits little at its end for calls still being taken on.
TEST(ThreadGovernorTest, TakesOnCallsAsFastAsTheClientDoes) {
  const ConnectionsOpening client(150);
  const Walked walked = walk(client.rate(), client.held(), 1.0, 6);
  SCOPED_TRACE(walked.counts);
  EXPECT_EQ(walked.atOne, 15u);
  EXPECT_GE(walked.last, 25u);
  EXPECT_LE(walked.largestStep, 15u);
}

// Where calls overlap without limit (a FUSE mirror, a server that answers
// every call after the same wait), a walk that takes a few tenths of a
// second at the best count spends little of it climbing there: past two
// doublings that paid in proportion the steps grow, and a doubling that
// pays at once goes on at once.
TEST(ThreadGovernorTest, ClimbsSoonWhereCallsOverlap) {
  const Walked walked = walk([](unsigned n, double) { return 1000.0 * n; }, noneHeld, 1.0, 1);
  SCOPED_TRACE(walked.counts);
  EXPECT_GE(walked.at(0.3), 120u);
}

// Where calls overlap without limit, a busy machine's noise (each 40 ms up
// to 30 % faster or slower, at random) seldom ends the climb far too
// early: two unlucky measures can take a doubling that paid in full for
// half a gain and stop the walk at 30 or 45 threads (in 6 of these 40
// walks when every verdict was taken on two measures).
TEST(ThreadGovernorTest, ClimbsThroughNoise) {
  unsigned early = 0;
  std::string ends;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    auto noise = std::make_shared<std::vector<double>>();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within(0.7, 1.3);
    for (int i = 0; i < 100; ++i) noise->push_back(within(random));
    const Rate rate = [noise](unsigned n, double t) {
      return 1000.0 * n * (*noise)[static_cast<std::size_t>(t / 0.04) % 100];
    };
    const Walked walked = walk(rate, noneHeld, 1.0, 3);
    ends += " " + std::to_string(walked.last);
    early += walked.last < 100;
  }
  SCOPED_TRACE(ends);
  EXPECT_LT(early, 40u / 10);
}

}  // namespace
}  // namespace orvane::walk
