// Sorting and exporting a list of 100,000 rows: a header click by size and
// by name (with the program's own Japanese collation and with the plain
// default), and a CSV export to a temporary file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "folder_list/column_sort.h"
#include "folder_list/csv_export.h"
#include "folder_list/size_text.h"
#include "platform/qt_collation.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

constexpr int kRows = 100000;

// 100,000 rows in random order: mixed Japanese and ASCII names with
// repeats, sizes from 0 to beyond 100 GB, one row in fifty unreadable.
const RowStore& sampleRows() {
  static const RowStore rows = [] {
    RowStore r;
    std::mt19937_64 random(42);
    const char* stems[] = {"写真", "Documents", "プロジェクト", "backup", "音楽", "Video", "ダウンロード", "src"};
    for (int i = 0; i < kRows; ++i) {
      const std::string name = std::string(stems[random() % 8]) + "_" + std::to_string(random() % 50000);
      const std::string path = "/home/user/data/" + std::to_string(i % 100) + "/" + name;
      if (random() % 50 == 0) {
        const std::size_t row = r.add(name, IconKey::YellowOrg);
        for (const char* s : {kUnreadableNotice, "", "", ""}) r.addSubItem(row, s);
        r.addSubItem(row, path);
        continue;
      }
      const std::uint64_t bytes = random() % 4 == 0 ? 0 : random() % 200000000000ull;
      const SizeTexts t = makeSizeTexts(bytes);
      const std::size_t row = r.add(name, iconForSize(bytes));
      for (const std::string& s : {t.gb, t.mb, t.kb, t.bytes, path}) r.addSubItem(row, s);
    }
    return r;
  }();
  return rows;
}

// One header click on a fresh copy of the sample rows.
void clickOnCopy(benchmark::State& state, int column, const TextCollator* collator) {
  RowStore rows;
  for (auto _ : state) {
    // Copying and freeing 100,000 rows costs more than sorting them: both
    // stay outside the measured time.
    state.PauseTiming();
    rows = sampleRows();
    if (collator) rows.setCollator(*collator);
    state.ResumeTiming();
    sortOnColumnClick(rows, column);
    benchmark::DoNotOptimize(rows.at(0).id);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortBySize(benchmark::State& state) { clickOnCopy(state, 5, nullptr); }

void BM_SortByNameJapaneseCollation(benchmark::State& state) {
  static const TextCollator japanese = qtTextCollator();
  clickOnCopy(state, 1, &japanese);
}


void BM_SortByPathJapaneseCollation(benchmark::State& state) {
  static const TextCollator japanese = qtTextCollator();
  clickOnCopy(state, 6, &japanese);
}

class FixedSaveDialog : public SaveDialog {
 public:
  explicit FixedSaveDialog(std::string path) { FileName = std::move(path); }
  Result<void> ShowSave() override { return {}; }
};

class FailOnMessage : public MessageBoxes {
 public:
  explicit FailOnMessage(benchmark::State& state) : state_(state) {}
  void show(const std::string& text, MessageStyle) override { state_.SkipWithError(text.c_str()); }

 private:
  benchmark::State& state_;
};

void BM_ExportCsv(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path file = fs::path(pattern) / "list.csv";
  FixedSaveDialog dialog(file.string());
  FailOnMessage messages(state);
  const RowStore& rows = sampleRows();
  for (auto _ : state) {
    exportList(rows, {dialog, messages, [](bool) {}});
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
  fs::remove_all(pattern);
}

}  // namespace

BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByNameJapaneseCollation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByPathJapaneseCollation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
