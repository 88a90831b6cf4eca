// The history store on real files in temporary folders: what a measurement
// keeps on its way through the file, the look-ups, what pruning keeps,
// forgetting, and where the file goes. Bad files: history_file_test.cpp;
// two processes and kills: history_crash_test.cpp.
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "history/history_location.h"
#include "history_fixture.h"

namespace orvane {
namespace {

using test::describe;
using test::readable;
using test::stateOf;
using test::TempDir;
using test::unreadable;
using test::utc;

// 2^64, one above UINT64_MAX and so the smallest total that needs the high half: high 1, low 0.
constexpr HistoryBytes kTwo64 = HistoryBytes::fromHalves(1, 0);

// GoogleTest builds a new fixture object for each test, so no test sees another's history. Within
// one test, several stores may open the same file in turn, which is how the tests check what
// outlives a store.
class HistoryStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string file = dir / "history.sqlite3";

  // Turns a series into strings that compare with == and print legibly when a test fails. For an
  // unreadable measurement describe() leaves out the file count, so these comparisons don't cover
  // it.
  std::vector<std::string> seriesText(HistoryStore& store, const std::string& path) {
    std::vector<std::string> out;
    for (const Measurement& m : store.series(path)) out.push_back(describe(m));
    return out;
  }
};

// --- What a measurement keeps -------------------------------------------------

TEST_F(HistoryStoreTest, EveryTotalAndStateComesBackAsRecorded) {
  const HistoryTime t = utc(2024, 5, 1);
  // Each case has its own millisecond, since a repeated time would replace the earlier
  // measurement. The times rise down the table, so the series should come back in the same order,
  // and they span 8 ms, so pruning has nothing to drop.
  const std::vector<Measurement> cases = {
      readable(t, 0, 0),
      readable(t + std::chrono::milliseconds(1), 1, 1),
      readable(t + std::chrono::milliseconds(2), HistoryBytes((std::uint64_t{1} << 63) - 1), 7),
      readable(t + std::chrono::milliseconds(3), HistoryBytes(std::uint64_t{1} << 63), 8),  // sign bit of the low half
      readable(t + std::chrono::milliseconds(4), HistoryBytes(UINT64_MAX), 9),
      readable(t + std::chrono::milliseconds(5), kTwo64, 10),                // four 4 EiB sparse files
      readable(t + std::chrono::milliseconds(6), HistoryBytes::fromHalves(3, 12345), 11),
      readable(t + std::chrono::milliseconds(7), HistoryBytes::max(), UINT64_MAX >> 1),
      unreadable(t + std::chrono::milliseconds(8)),
  };
  {
    HistoryStore store(test::at(file));
    ASSERT_EQ(stateOf(store), "ReadWrite/None") << store.problemDetail();
    for (const Measurement& m : cases) ASSERT_TRUE(store.record("/data/a", m));
  }
  HistoryStore again(test::at(file));  // read back from the file, not from a cache
  const std::vector<Measurement> back = again.series("/data/a");
  // The sizes must match before the loop indexes back by the positions of cases, hence ASSERT and
  // not EXPECT.
  ASSERT_EQ(back.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(describe(back[i]), describe(cases[i])) << i;
  // A common total reads as itself in the file, for anyone looking with sqlite3.
  EXPECT_EQ(test::rawQuery(file, "SELECT bytes FROM measurement WHERE bytes_high = 0 AND files = 7"),
            "9223372036854775807");
}

TEST_F(HistoryStoreTest, PathsAreBytesNotText) {
  // The length 12 is needed: without it the string would end at the zero byte and the path would
  // be "/data/nul". The plain and PLAIN entries differ in case alone, and the last path is empty.
  const std::vector<std::string> paths = {
      "/data/plain", "/data/\xe9t\xe9",            // Latin-1 bytes, not UTF-8
      "/data/日本語",  std::string("/data/nul\0in", 12),  // (no file name has one, but bytes are bytes)
      "/data/PLAIN",  "",
  };
  HistoryStore store(test::at(file));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Total 100 + i marks the owner of each measurement. If case were ignored, PLAIN (104) would
    // replace plain (100) at the same time, and the look-up of plain below would give 104.
    ASSERT_TRUE(store.record(paths[i], readable(utc(2024, 5, 1), 100 + i)));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto m = store.previous(paths[i], utc(2024, 5, 2));
    ASSERT_TRUE(m) << i;
    EXPECT_EQ(*m->bytes, HistoryBytes(100 + i)) << i;
  }
  // typeof gives the storage class of the value in the row, so this sees what was really stored,
  // whatever the column was declared as.
  EXPECT_EQ(test::rawQuery(file, "SELECT typeof(path) FROM folder LIMIT 1"), "blob");
  // A prefix of a recorded path is a different path and finds nothing.
  EXPECT_FALSE(store.previous("/data/plai", utc(2024, 5, 2)));
}

TEST_F(HistoryStoreTest, TheSameMillisecondTwiceKeepsTheLater) {
  HistoryStore store(test::at(file));
  ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 1), 10)));
  ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 1), 20)));
  // Both look-ups are checked, because a replaced value could be gone from the series and still be
  // handed out as the previous measurement.
  EXPECT_EQ(seriesText(store, "/a"), std::vector<std::string>{describe(readable(utc(2024, 5, 1), 20))});
  EXPECT_EQ(describe(store.previous("/a", utc(2024, 5, 2))), describe(readable(utc(2024, 5, 1), 20)));
}

// --- Look-ups ----------------------------------------------------------------------

TEST_F(HistoryStoreTest, PreviousIsTheLastMeasurementStrictlyBefore) {
  HistoryStore store(test::at(file));
  ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 1), 10)));
  ASSERT_TRUE(store.record("/a", unreadable(utc(2024, 5, 3))));
  ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 5), 50)));
  ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 4), 40)));  // the clock was set back meanwhile
  // Another folder at a time that the look-ups below ask about; 99 must not turn up for /a.
  ASSERT_TRUE(store.record("/b", readable(utc(2024, 5, 4), 99)));
  // The limit itself is excluded: asking at 1 May finds nothing, one millisecond later finds 10.
  // Asking at 4 May gives the unreadable 3 May, because a failed measurement counts as the
  // previous one too. Asking in 2030 gives 50, the newest by time, although 40 was recorded last.
  const struct {
    HistoryTime before;
    std::optional<Measurement> expected;
  } cases[] = {
      {utc(2024, 5, 1), std::nullopt},
      {utc(2024, 5, 1) + std::chrono::milliseconds(1), readable(utc(2024, 5, 1), 10)},
      {utc(2024, 5, 4), unreadable(utc(2024, 5, 3))},
      {utc(2024, 5, 5), readable(utc(2024, 5, 4), 40)},
      {utc(2030, 1, 1), readable(utc(2024, 5, 5), 50)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(store.previous("/a", c.before)), describe(c.expected))
        << c.before.time_since_epoch().count();
  }
}

// Random measurements, some recorded out of order and some the same
// millisecond twice, against what they say when simply searched.
TEST_F(HistoryStoreTest, PreviousManyFindsTheLastBeforeForEachPathInTheOrderGiven) {
  HistoryStore store(test::at(file));
  // A fixed seed, so a failure comes back on the next run.
  std::mt19937 rng(20);
  std::vector<PathMeasurement> batch;
  for (int i = 0; i < 3000; ++i) {
    const std::string path = "/data/f" + std::to_string(rng() % 500);
    // 20000 minutes are just under 14 days. That is inside the 31 days that pruning leaves whole,
    // so the plain search through batch below may count on each measurement still being stored,
    // unless a later one at the same time replaced it.
    const HistoryTime t = utc(2024, 5, 1) + std::chrono::minutes(rng() % 20000);
    batch.emplace_back(path, rng() % 7 == 0 ? unreadable(t) : readable(t, rng(), rng() % 100));
  }
  // The first half goes in as one batch and the rest singly, so the look-ups face data written by
  // both forms of record().
  ASSERT_TRUE(store.record(std::vector<PathMeasurement>(batch.begin(), batch.begin() + 1500)));
  for (auto it = batch.begin() + 1500; it != batch.end(); ++it) ASSERT_TRUE(store.record(it->first, it->second));
  std::vector<std::string> asked;
  for (int i = 0; i < 800; ++i) asked.push_back("/data/f" + std::to_string(rng() % 600));  // some never seen
  asked.push_back(asked.front());                                                          // and one twice
  // 8 May cuts through the recorded range, so later measurements must be passed over; 1 June lies
  // after the whole range, so the newest is wanted.
  for (const HistoryTime before : {utc(2024, 5, 8), utc(2024, 6, 1)}) {
    const auto many = store.previousMany(asked, before);
    ASSERT_EQ(many.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      std::optional<Measurement> expected;
      for (const auto& [path, m] : batch) {
        // With >= the later entry wins between equal times, which matches the store's rule that a
        // second measurement of the same millisecond replaces the first.
        if (path == asked[i] && m.time < before && (!expected || m.time >= expected->time)) expected = m;
      }
      EXPECT_EQ(describe(many[i]), describe(expected)) << asked[i];
    }
  }
}

// The previous measurement handed back by recording, one at a time and in
// batches, against the measurements recorded so far: out of order, the
// same millisecond twice, the same folder twice in one batch.
TEST_F(HistoryStoreTest, RecordingHandsBackThePreviousMeasurement) {
  HistoryStore store(test::at(file));
  std::mt19937 rng(3);
  std::vector<PathMeasurement> recorded;
  // The model for both loops below: a search through what has been recorded up to the moment of
  // the call, strictly before t, with the later entry winning a tie.
  auto expectedBefore = [&](const std::string& path, HistoryTime t) {
    std::optional<Measurement> expected;
    for (const auto& [p, m] : recorded) {
      if (p == path && m.time < t && (!expected || m.time >= expected->time)) expected = m;
    }
    return expected;
  };
  auto next = [&] {
    // 20 folders within 300 minutes make repeated and out-of-order times frequent, and five hours
    // are too short for pruning to interfere with the model.
    const HistoryTime t = utc(2024, 5, 1) + std::chrono::minutes(rng() % 300);
    return PathMeasurement("/f" + std::to_string(rng() % 20), rng() % 9 == 0 ? unreadable(t) : readable(t, rng()));
  };
  for (int i = 0; i < 400; ++i) {
    const PathMeasurement one = next();
    std::optional<Measurement> previous = readable(utc(1999, 1, 1), 1);  // overwritten, also with nothing
    ASSERT_TRUE(store.record(one.first, one.second, &previous));
    EXPECT_EQ(describe(previous), describe(expectedBefore(one.first, one.second.time))) << i;
    recorded.push_back(one);
  }
  for (int round = 0; round < 10; ++round) {
    std::vector<PathMeasurement> batch;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
      batch.push_back(next());
      // Worked out entry by entry, so an entry sees those ahead of it in its own batch but not
      // those behind it. With one folder at minute 10 and then minute 20, the second expects the
      // first; in the reverse order, minute 20 doesn't know of minute 10 yet.
      expected.push_back(describe(expectedBefore(batch.back().first, batch.back().second.time)));
      recorded.push_back(batch.back());
    }
    std::vector<std::optional<Measurement>> previous;
    ASSERT_TRUE(store.record(batch, &previous));
    ASSERT_EQ(previous.size(), batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(describe(previous[i]), expected[i]) << round << " " << i;
  }
}

TEST_F(HistoryStoreTest, OneStoreServesSeveralThreadsOneCallAtATime) {
  HistoryStore store(test::at(file));
  // Each thread keeps to its own prefix and spreads 200 measurements over ten paths: "/a/3" gets
  // seconds 3, 13, up to 193. No two share a path and a time, so none replaces another and the two
  // threads must leave 400 rows.
  auto work = [&](const std::string& prefix) {
    for (int i = 0; i < 200; ++i) {
      const std::string path = prefix + std::to_string(i % 10);
      EXPECT_TRUE(store.record(path, readable(utc(2024, 5, 1) + std::chrono::seconds(i), i)));
      EXPECT_TRUE(store.previous(path, utc(2024, 6, 1)));
    }
  };
  std::thread a(work, "/a/"), b(work, "/b/");
  // Both threads must have ended before the rows are counted.
  a.join();
  b.join();
  EXPECT_EQ(test::rawQuery(file, "SELECT count(*) FROM measurement"), "400");
}

// --- What pruning keeps ---------------------------------------------------------------

// Every measurement of the last 31 days before the newest, and the last of
// each calendar month (UTC) before that.
TEST_F(HistoryStoreTest, RecordingKeepsTheLastMonthAndThenOnePerMonth) {
  const HistoryTime now = utc(2024, 5, 20, 12);  // 31 days before: 2024-04-19 12:00
  const struct {
    HistoryTime time;
    bool kept;
  } cases[] = {
      {utc(2023, 12, 31, 23, 59, 59, 999), true},  // the last of December
      {utc(2024, 1, 5), false},
      {utc(2024, 1, 20), false},
      {utc(2024, 1, 31, 23, 59, 59, 999), true},   // the last of January, to the millisecond
      {utc(2024, 2, 1), true},                     // the only one of February
      {utc(2024, 3, 10), false},
      {utc(2024, 3, 25), true},
      {utc(2024, 4, 18), false},                   // older than 31 days, and April goes on
      {utc(2024, 4, 19, 11, 59, 59, 999), false},
      {utc(2024, 4, 19, 12), true},                // exactly 31 days old
      {utc(2024, 4, 30), true},
      {utc(2024, 5, 2), true},
      {utc(2024, 5, 19), true},
      {now, true},
  };
  // The file holds a measurement of `now` already (another folder's), so
  // the times recorded below, none of them later, count as they come.
  ASSERT_TRUE(HistoryStore(test::at(file)).record("/other", readable(now, 3)));
  HistoryStore store(test::at(file));
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(store.record("/a", readable(c.time, 1)));
    ASSERT_TRUE(store.record("/b", readable(c.time, 2)));  // pruned on its own
    if (c.kept) expected.push_back(describe(readable(c.time, 1)));
  }
  EXPECT_EQ(seriesText(store, "/a"), expected);
  EXPECT_EQ(store.series("/b").size(), expected.size());
}

TEST_F(HistoryStoreTest, RecordingPrunesOnlyThePathItRecords) {
  HistoryStore store(test::at(file));
  // Twenty days of January lie within 31 days of their own newest. Measured against /busy in May
  // they would shrink to one, so the 20 below shows that /idle was left alone.
  for (int d = 1; d <= 20; ++d) ASSERT_TRUE(store.record("/idle", readable(utc(2024, 1, d), d)));
  ASSERT_TRUE(store.record("/busy", readable(utc(2024, 5, 20), 1)));
  EXPECT_EQ(store.series("/idle").size(), 20u);
}

TEST_F(HistoryStoreTest, OpeningPrunesEveryPathAtMostOnceADay) {
  {
    HistoryStore store(test::at(file, utc(2024, 1, 1)));
    for (int h = 0; h < 48; ++h) ASSERT_TRUE(store.record("/jan", readable(utc(2024, 1, 1) + std::chrono::hours(h), h)));
    // What the file holds reaches the clock of the opening below.
    ASSERT_TRUE(store.record("/other", readable(utc(2024, 3, 9, 12), 1)));
  }
  {
    HistoryStore store(test::at(file, utc(2024, 3, 9, 12)));  // January is long past: one is left
    EXPECT_EQ(seriesText(store, "/jan"), std::vector<std::string>{describe(readable(utc(2024, 1, 2, 23), 47))});
    for (int h = 0; h < 48; ++h) ASSERT_TRUE(store.record("/feb", readable(utc(2024, 2, 1) + std::chrono::hours(h), h)));
    EXPECT_EQ(store.series("/feb").size(), 48u);  // recorded "long ago": pruned against its own time
  }
  EXPECT_EQ(HistoryStore(test::at(file, utc(2024, 3, 10, 0))).series("/feb").size(), 48u);  // 12 hours after the last prune
  HistoryOptions later = test::at(file, utc(2024, 3, 10, 13));
  later.pruneOnOpen = false;
  HistoryStore store(later);
  EXPECT_EQ(store.series("/feb").size(), 48u);
  store.pruneIfDue();
  EXPECT_EQ(store.series("/feb").size(), 1u);
  EXPECT_EQ(HistoryStore(test::at(file, utc(2024, 3, 10, 13))).series("/jan").size(), 1u);
}

// A history of June: both folders measured every day at noon, the last
// on June 30 (2026).
void recordJune(const std::string& file) {
  HistoryStore store(test::at(file, utc(2026, 6, 30, 13)));
  for (const char* path : {"/measured", "/idle"}) {
    for (unsigned d = 1; d <= 30; ++d) ASSERT_TRUE(store.record(path, readable(utc(2026, 6, d, 12), d)));
  }
}

// A run whose clock is a year ahead of the file: its daily round and its
// measurement of one folder thin nothing, in that folder or the other,
// whichever comes first; its measurement is kept under the time it gave.
TEST_F(HistoryStoreTest, AClockAheadOfWhatTheFileHoldsThinsNothing) {
  const HistoryTime ahead = utc(2027, 7, 1, 12);
  for (const bool roundFirst : {true, false}) {
    SCOPED_TRACE(roundFirst ? "the round on opening, then the measurement" : "the measurement, then the round");
    const std::string at = dir / (roundFirst ? "round-first.sqlite3" : "round-after.sqlite3");
    recordJune(at);
    HistoryOptions options = test::at(at, ahead);
    options.pruneOnOpen = roundFirst;
    {
      HistoryStore store(options);
      ASSERT_TRUE(store.record("/measured", readable(ahead, 99)));
      store.pruneIfDue();
    }
    HistoryStore after(test::at(at, ahead));
    EXPECT_EQ(after.series("/idle").size(), 30u);
    const std::vector<Measurement> measured = after.series("/measured");
    ASSERT_EQ(measured.size(), 31u);
    EXPECT_EQ(describe(measured.back()), describe(readable(ahead, 99)));
  }
}

// Thinning goes by the clock up to the newest measurement the file held
// before: with the clock right again after a run a year ahead, June ages as
// it should; in a file nobody used since June, only once a newer
// measurement is in it.
TEST_F(HistoryStoreTest, ThinningGoesByTheClockAsFarAsTheFileHolds) {
  const HistoryTime august = utc(2026, 8, 15, 12);
  {
    SCOPED_TRACE("after a run a year ahead");
    const std::string at = dir / "ahead.sqlite3";
    recordJune(at);
    ASSERT_TRUE(HistoryStore(test::at(at, utc(2027, 7, 1, 12))).record("/measured", readable(utc(2027, 7, 1, 12), 99)));
    HistoryStore store(test::at(at, august));  // the clock set back: the round is due
    EXPECT_EQ(seriesText(store, "/idle"), std::vector<std::string>{describe(readable(utc(2026, 6, 30, 12), 30))});
    EXPECT_EQ(store.series("/measured").size(), 2u);  // June's last, and the one a year ahead
  }
  {
    SCOPED_TRACE("left alone since June");
    const std::string at = dir / "alone.sqlite3";
    recordJune(at);
    {
      HistoryStore store(test::at(at, august));
      ASSERT_TRUE(store.record("/measured", readable(august, 99)));
      EXPECT_EQ(store.series("/idle").size(), 30u);
      EXPECT_EQ(store.series("/measured").size(), 31u);
    }
    HistoryStore nextDay(test::at(at, august + std::chrono::hours(25)));
    EXPECT_EQ(nextDay.series("/idle").size(), 1u);
    EXPECT_EQ(nextDay.series("/measured").size(), 2u);
  }
}

// --- Forgetting ---------------------------------------------------------------------

TEST_F(HistoryStoreTest, ForgottenPathsLeaveNoTraceInTheFile) {
  const std::string secret = "/home/user/secret-folder-e7c1";
  HistoryStore store(test::at(file));
  for (int i = 0; i < 50; ++i) {
    // Writing the two kinds in turn mixes the secret's measurements with ones that must survive
    // its removal.
    ASSERT_TRUE(store.record(secret, readable(utc(2024, 5, 1) + std::chrono::hours(i), i)));
    ASSERT_TRUE(store.record("/kept/" + std::to_string(i), readable(utc(2024, 5, 1), i)));
  }
  // Searches the raw bytes, since a query can't show what deleted rows leave behind in SQLite's
  // free space. The -wal file is included because committed pages can sit there before they reach
  // the main file.
  auto inFiles = [&](const std::string& needle) {
    return (test::readFile(file) + test::readFile(file + "-wal")).find(needle) != std::string::npos;
  };
  // Shows that the search can find the path at all; without this, the later misses would prove
  // nothing.
  ASSERT_TRUE(inFiles(secret));
  // A path that was never recorded doesn't make the call fail.
  ASSERT_TRUE(store.forget({secret, "/never/recorded"}));
  EXPECT_TRUE(store.series(secret).empty());
  EXPECT_EQ(store.series("/kept/7").size(), 1u);
  EXPECT_FALSE(inFiles(secret));
  ASSERT_TRUE(store.forgetAll());
  EXPECT_TRUE(store.series("/kept/7").empty());
  // The shared prefix covers the fifty kept folders in one search.
  EXPECT_FALSE(inFiles("/kept/"));
  EXPECT_TRUE(store.record("/after", readable(utc(2024, 5, 2), 1)));  // still in use
  // SQLite answers "ok" when its check of the file's structure finds nothing wrong.
  EXPECT_EQ(test::rawQuery(file, "PRAGMA integrity_check"), "ok");
}

// The counts a question before forgetting names: each folder kept once,
// with all of its measurements, unreadable ones too; a path asked twice or
// never recorded adds nothing; a history that cannot be opened (a folder
// at its place) gives none.
TEST_F(HistoryStoreTest, CountsAreWhatForgettingRemoves) {
  {
    HistoryStore store(test::at(file));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.record("/a", readable(utc(2024, 5, 1, i), 1)));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.record("/b", readable(utc(2024, 5, 1, i), 2)));
    ASSERT_TRUE(store.record("/c", unreadable(utc(2024, 5, 1))));
    EXPECT_EQ(store.count({"/a", "/a", "/never/recorded"}), (HistoryCount{1, 3}));
    EXPECT_EQ(store.count({"/c", "/b"}), (HistoryCount{2, 3}));
    EXPECT_EQ(store.count({}), (HistoryCount{0, 0}));
    EXPECT_EQ(store.countAll(), (HistoryCount{3, 6}));
    ASSERT_TRUE(store.forget({"/a"}));
    EXPECT_EQ(store.countAll(), (HistoryCount{2, 3}));
    ASSERT_TRUE(store.forgetAll());
    EXPECT_EQ(store.countAll(), (HistoryCount{0, 0}));
  }
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
  HistoryStore none(test::at(file));
  EXPECT_EQ(none.count({"/a"}), std::nullopt);
  EXPECT_EQ(none.countAll(), std::nullopt);
}

// --- Where the file goes -----------------------------------------------------------

TEST(HistoryLocation, FollowsXdgStateHomeThenHome) {
  // nullptr stands for an unset variable. An unset, empty or relative XDG value falls back to
  // HOME, and if that is missing or relative too, the result is an empty path. A trailing slash,
  // or "/" itself, must not produce a double slash.
  const struct {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/x/state", "/home/u", "/x/state/orvane/history.sqlite3"},
      {"/x/state/", "/home/u", "/x/state/orvane/history.sqlite3"},
      {nullptr, "/home/u", "/home/u/.local/state/orvane/history.sqlite3"},
      {"", "/home/u", "/home/u/.local/state/orvane/history.sqlite3"},
      {"relative/state", "/home/u", "/home/u/.local/state/orvane/history.sqlite3"},  // to be ignored
      {"/", "/home/u", "/orvane/history.sqlite3"},
      {nullptr, "/", "/.local/state/orvane/history.sqlite3"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const auto& c : cases) {
    // The null checks are needed because streaming a null char pointer is undefined.
    EXPECT_EQ(historyPathFor(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(HistoryLocation, TheStoreMakesItsPrivateFolderInTheStateHome) {
  TempDir dir;
  const char* old = std::getenv("XDG_STATE_HOME");
  // Copied before setenv, which may invalidate the text getenv pointed to. Afterwards old serves
  // just to tell "was set" from "was unset", which the copy can't, as both an empty and an unset
  // value give "".
  const std::string kept = old ? old : "";
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  {
    // Built without options, so it takes its path from the environment, which therefore has to be
    // set first.
    HistoryStore store;
    EXPECT_EQ(store.path(), dir / "state/orvane/history.sqlite3");
    EXPECT_EQ(stateOf(store), "ReadWrite/None") << store.problemDetail();
    EXPECT_TRUE(store.record("/a", readable(utc(2024, 5, 1), 1)));
  }
  // The checks above are EXPECT and not ASSERT, so a failure among them still gets here and later
  // tests find the environment as it was.
  old ? ::setenv("XDG_STATE_HOME", kept.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "state/orvane").c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the folder must have
  // exactly the owner's three permissions.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(test::rawQuery(dir / "state/orvane/history.sqlite3", "SELECT count(*) FROM measurement"), "1");
}

TEST(HistoryNotice, SaysWhyAndWhatIsLeftOnce) {
  const struct {
    HistoryStatus status;
    std::string text;
  } cases[] = {
      {{HistoryAccess::ReadWrite, HistoryProblem::None}, ""},
      {{HistoryAccess::ReadOnly, HistoryProblem::ReadOnly}, "履歴ファイルに書き込めないため、履歴は読み取り専用です。"},
      {{HistoryAccess::ReadOnly, HistoryProblem::NewerSchema},
       "履歴ファイルが新しい版で作られているため、履歴は読み取り専用です。"},
      {{HistoryAccess::None, HistoryProblem::NewerSchema}, "履歴ファイルが新しい版で作られているため、履歴なしで動作します。"},
      {{HistoryAccess::None, HistoryProblem::Locked},
       "履歴ファイルが他のプログラムに使用されているため、履歴なしで動作します。"},
      {{HistoryAccess::None, HistoryProblem::Damaged}, "履歴ファイルが壊れているため、履歴なしで動作します。"},
      {{HistoryAccess::ReadWrite, HistoryProblem::KeptAside},
       "履歴ファイルが使えなかったため、別の名前で残して新しい履歴を始めました。"},
      {{HistoryAccess::None, HistoryProblem::NoThread},
       "履歴を記録するスレッドを開始できないため、履歴なしで動作します。"},
  };
  for (const auto& c : cases) EXPECT_EQ(historyNotice(c.status), c.text);
}

}  // namespace
}  // namespace orvane
