// A list of 100,000 rows: a header click by size, by name and by path (with
// the program's own Japanese collation; by name also with the plain default,
// by path also after a click by name), a CSV export to a temporary file, and
// appending the rows one by one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "folder_list/column_sort.h"
#include "folder_list/csv_export.h"
#include "folder_list/finished_row.h"
#include "folder_list/size_text.h"
#include "platform/qt/qt_collation.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

constexpr int kRows = 100000;

// Appends 100,000 rows in random order: mixed Japanese and ASCII names with
// repeats, sizes from 0 to beyond 100 GB, one row in fifty unreadable.
void appendSampleRows(RowStore& r) {
  std::mt19937_64 random(42);
  const char* stems[] = {"写真", "Documents", "プロジェクト", "backup", "音楽", "Video", "ダウンロード", "src"};
  for (int i = 0; i < kRows; ++i) {
    const std::string name = std::string(stems[random() % 8]) + "_" + std::to_string(random() % 50000);
    const std::string path = "/home/user/data/" + std::to_string(i % 100) + "/" + name;
    if (random() % 50 == 0) {
      appendUnreadableRow(r, name, path);
      continue;
    }
    const std::uint64_t bytes = random() % 4 == 0 ? 0 : random() % 200000000000ull;
    appendReadableRow(r, name, {bytes, 1}, path);
  }
}

const TextCollator& japanese() {
  static const TextCollator collator = qtTextCollator();
  return collator;
}

// The sample rows, in a store with the program's Japanese collation or with
// the plain default, with their sort keys made as a drop leaves them.
const RowStore& sampleRows(bool withJapanese) {
  static const RowStore plain = [] {
    RowStore r;
    appendSampleRows(r);
    r.makeSortKeys();
    return r;
  }();
  static const RowStore collated = [] {
    RowStore r;
    r.setCollator(japanese());
    appendSampleRows(r);
    r.makeSortKeys();
    return r;
  }();
  return withJapanese ? collated : plain;
}

// One header click on a fresh copy of the sample rows, after an unmeasured
// click on column `before` if there is one.
void clickOnCopy(benchmark::State& state, int column, bool withJapanese, int before = 0) {
  RowStore rows;
  for (auto _ : state) {
    // Copying and freeing 100,000 rows costs more than sorting them: both
    // stay outside the measured time.
    state.PauseTiming();
    rows = sampleRows(withJapanese);
    if (before != 0) sortOnColumnClick(rows, before);
    state.ResumeTiming();
    sortOnColumnClick(rows, column);
    benchmark::DoNotOptimize(rows.at(0).id);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// What the store adds to a drop: 100,000 rows appended one by one, their
// values set as a drop sets them, and their sort keys made at its end.
void BM_AppendRowsJapaneseCollation(benchmark::State& state) {
  for (auto _ : state) {
    RowStore rows;
    rows.setCollator(japanese());
    appendSampleRows(rows);
    rows.makeSortKeys();
    benchmark::DoNotOptimize(rows.count());
    state.PauseTiming();
    rows = RowStore();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortBySize(benchmark::State& state) { clickOnCopy(state, 5, true); }
void BM_SortByNameJapaneseCollation(benchmark::State& state) { clickOnCopy(state, 1, true); }
void BM_SortByPathJapaneseCollation(benchmark::State& state) { clickOnCopy(state, 6, true); }
void BM_SortByNamePlain(benchmark::State& state) { clickOnCopy(state, 1, false); }
// The rows no longer in the order they were appended in.
void BM_SortByPathAfterName(benchmark::State& state) { clickOnCopy(state, 6, true, 1); }

class FixedSaveDialog : public SaveDialog {
 public:
  explicit FixedSaveDialog(std::string path) { fileName = std::move(path); }
  bool exec() override { return true; }
};

class FailOnMessage : public MessageBoxes {
 public:
  explicit FailOnMessage(benchmark::State& state) : state_(state) {}
  void show(const std::string& text, MessageStyle) override { state_.SkipWithError(text.c_str()); }

 private:
  benchmark::State& state_;
};

class IdleWindow : public ListWindow {
 public:
  void setBusy(bool) override {}
};

void BM_ExportCsv(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path file = fs::path(pattern) / "list.csv";
  FixedSaveDialog dialog(file.string());
  FailOnMessage messages(state);
  IdleWindow window;
  const RowStore& rows = sampleRows(true);
  for (auto _ : state) {
    exportList(rows, {window, dialog, messages});
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
  fs::remove_all(pattern);
}

}  // namespace

BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByNameJapaneseCollation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByPathJapaneseCollation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByNamePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByPathAfterName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendRowsJapaneseCollation)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
