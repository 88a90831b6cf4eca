// The history store on a file of 1,000,000 measurements (100,000 folders,
// ten each over ten days): the previous sizes of 10,000 rows, with the
// store open and just opened; opening, with and without the daily prune;
// and recording, one measurement at a time and 10,000 at once, into that
// history and into a new one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "history/history_store.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

constexpr int kFolders = 100000;
constexpr int kPerFolder = 10;
constexpr int kRows = 10000;

HistoryTime day(int d) {
  using namespace std::chrono;
  return HistoryTime(sys_days(year_month_day{year{2024}, month{5}, std::chrono::day{1}}) + days(d));
}
const HistoryTime kNow = day(10);

HistoryOptions optionsAt(const std::string& path, HistoryTime now) {
  HistoryOptions o;
  o.path = path;
  o.now = [now] { return now; };
  return o;
}

std::string folderPath(int i) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "/home/user/projects/group-%04d/folder-%06d", i / 100, i);
  return buffer;
}

// The file, made once per run and removed at exit.
struct History {
  fs::path dir;
  std::string file;
  std::vector<std::string> rows;  // 10,000 listed folders, in no order

  History() {
    std::string pattern = (fs::temp_directory_path() / "orvane-history-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    file = (dir / "history.sqlite3").string();
    const auto started = std::chrono::steady_clock::now();
    HistoryStore store(optionsAt(file, kNow));
    std::mt19937_64 rng(1);
    for (int m = 0; m < kPerFolder; ++m) {
      std::vector<PathMeasurement> batch;
      batch.reserve(kFolders);
      for (int i = 0; i < kFolders; ++i) {
        const HistoryTime t = day(m) + std::chrono::milliseconds(rng() % 3600000);
        batch.emplace_back(folderPath(i), Measurement{t, HistoryBytes(rng() % (std::uint64_t{1} << 40)), rng() % 100000});
      }
      if (!store.record(batch)) std::abort();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<int> picks(kFolders);
    for (int i = 0; i < kFolders; ++i) picks[i] = i;
    std::shuffle(picks.begin(), picks.end(), rng);
    for (int i = 0; i < kRows; ++i) rows.push_back(folderPath(picks[i]));
    std::fprintf(stderr, "history of %d measurements made in %.1f s: %.1f MB\n", kFolders * kPerFolder, seconds,
                 static_cast<double>(fs::file_size(file)) / 1e6);
  }
  ~History() { fs::remove_all(dir); }
};

History& history() {
  static History made;
  return made;
}

// The rows' previous sizes before now: each folder's last measurement.
void BM_PreviousSizesOf10000Rows(benchmark::State& state) {
  History& h = history();
  HistoryStore store(optionsAt(h.file, kNow));
  std::size_t found = 0;
  for (auto _ : state) {
    const auto previous = store.previousMany(h.rows, kNow);
    found = static_cast<std::size_t>(std::count_if(previous.begin(), previous.end(), [](auto& m) { return m.has_value(); }));
  }
  if (found != h.rows.size()) state.SkipWithError("rows without a previous size");
}
BENCHMARK(BM_PreviousSizesOf10000Rows)->Unit(benchmark::kMillisecond);

// Before each folder's last measurement (the look-up after recording the
// new one): a second search, in the measurements.
void BM_PreviousSizesOf10000RowsBeforeTheirLast(benchmark::State& state) {
  History& h = history();
  HistoryStore store(optionsAt(h.file, kNow));
  for (auto _ : state) benchmark::DoNotOptimize(store.previousMany(h.rows, day(kPerFolder - 1)));
}
BENCHMARK(BM_PreviousSizesOf10000RowsBeforeTheirLast)->Unit(benchmark::kMillisecond);

// The first look-up after the program starts: the store opened for it.
void BM_OpenAndPreviousSizesOf10000Rows(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) {
    HistoryStore store(optionsAt(h.file, kNow));
    benchmark::DoNotOptimize(store.previousMany(h.rows, kNow));
  }
}
BENCHMARK(BM_OpenAndPreviousSizesOf10000Rows)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
  History& h = history();
  for (auto _ : state) HistoryStore store(optionsAt(h.file, kNow));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

// The daily prune over every folder, on a copy: 40 days on (one other
// folder measured then, so that the file vouches for the clock), each
// folder's ten measurements go down to the last of the month.
void BM_OpenWithDailyPrune(benchmark::State& state) {
  History& h = history();
  const std::string copy = (h.dir / "copy.sqlite3").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(h.file, copy, fs::copy_options::overwrite_existing);
    {
      HistoryOptions o = optionsAt(copy, day(50));
      o.pruneOnOpen = false;
      if (!HistoryStore(o).record("/home/user/elsewhere", Measurement{day(50), HistoryBytes(1), 1})) std::abort();
    }
    state.ResumeTiming();
    HistoryStore store(optionsAt(copy, day(50)));
    state.PauseTiming();
    if (store.series(h.rows[0]).size() != 1) state.SkipWithError("not pruned");
    state.ResumeTiming();
  }
  fs::remove(copy);
}
BENCHMARK(BM_OpenWithDailyPrune)->Unit(benchmark::kMillisecond)->Iterations(3);

// The daily prune when little has aged since the last: each folder looked
// at, none changed (the round of every day in a history used daily).
void BM_OpenWithDailyPruneOfNothing(benchmark::State& state) {
  History& h = history();
  const std::string copy = (h.dir / "copy.sqlite3").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(h.file, copy, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    HistoryStore store(optionsAt(copy, kNow + std::chrono::hours(25)));
  }
  fs::remove(copy);
}
BENCHMARK(BM_OpenWithDailyPruneOfNothing)->Unit(benchmark::kMillisecond)->Iterations(3);

// A first drop of 10,000 folders into a new history, each folder recorded
// as it finishes (range 1) or all in one transaction (range 10000).
void BM_RecordFirstDropOf10000Folders(benchmark::State& state) {
  const int perTransaction = static_cast<int>(state.range(0));
  History& h = history();
  const std::string fresh = (h.dir / "fresh.sqlite3").string();
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fresh + suffix);
    HistoryStore store(optionsAt(fresh, kNow));
    std::vector<PathMeasurement> batch;
    for (int i = 0; i < kRows; ++i) batch.emplace_back(folderPath(i), Measurement{kNow + std::chrono::milliseconds(i), 1000, 10});
    state.ResumeTiming();
    for (int i = 0; i < kRows; i += perTransaction) {
      const std::vector<PathMeasurement> some(batch.begin() + i, batch.begin() + i + perTransaction);
      if (!store.record(some)) state.SkipWithError("not recorded");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RecordFirstDropOf10000Folders)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

// What a drop with history adds per folder when each is recorded as it
// finishes: a transaction of its own (and the prune of that folder).
void BM_RecordOneMeasurement(benchmark::State& state) {
  History& h = history();
  HistoryStore store(optionsAt(h.file, kNow));
  std::int64_t i = 0;
  for (auto _ : state) {
    const std::string& path = h.rows[static_cast<std::size_t>(i % kRows)];
    if (!store.record(path, Measurement{kNow + std::chrono::milliseconds(++i), 1000, 10})) {
      state.SkipWithError("not recorded");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordOneMeasurement)->Unit(benchmark::kMicrosecond);

void BM_Record10000MeasurementsAtOnce(benchmark::State& state) {
  History& h = history();
  HistoryStore store(optionsAt(h.file, kNow));
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PathMeasurement> batch;
    ++round;
    for (const std::string& path : h.rows) {
      batch.emplace_back(path, Measurement{kNow + std::chrono::hours(1) + std::chrono::milliseconds(round), 1000, 10});
    }
    state.ResumeTiming();
    if (!store.record(batch)) state.SkipWithError("not recorded");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Record10000MeasurementsAtOnce)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
