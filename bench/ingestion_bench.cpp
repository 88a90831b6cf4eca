// What a drop costs beyond the walks it makes: 10,000 small folders (3 or 30
// files each) through the real drop handling of an offscreen main window,
// against the same getFolder and size calls made directly. Also the duplicate check of a drop
// of 10,000 paths into a list of 10,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "folder_list/drop_ingestion.h"
#include "folder_list/main_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10000;

// 10,000 folders of `files` small files each, made once per run and
// removed at exit.
struct SmallFolders {
  fs::path root;
  std::vector<std::string> paths;

  explicit SmallFolders(int files) {
    std::string pattern = (fs::temp_directory_path() / "orvane-ingest-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    for (int i = 0; i < kFolders; ++i) {
      const fs::path dir = root / ("folder" + std::to_string(i));
      fs::create_directory(dir);
      for (int f = 0; f < files; ++f) std::ofstream(dir / ("f" + std::to_string(f))) << std::string(10 * (f + 1), 'x');
      paths.push_back(dir.string());
    }
  }
  ~SmallFolders() { fs::remove_all(root); }
};

const std::vector<std::string>& smallFolders(int files) {
  static std::map<int, std::unique_ptr<SmallFolders>> made;
  auto& folders = made[files];
  if (!folders) folders = std::make_unique<SmallFolders>(files);
  return folders->paths;
}

void BM_WalksOnly(benchmark::State& state) {
  const auto& paths = smallFolders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto service = orvane::makePosixFolderService();
    std::uint64_t total = 0;
    for (const std::string& p : paths) {
      auto folder = service->getFolder(p);
      auto size = service->size(folder.value(), nullptr);
      total += size.value();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_WalksOnly)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DropIngestion(benchmark::State& state) {
  const auto& paths = smallFolders(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<orvane::FrmM>();
    window->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    window->lsvM_OLEDragDrop(paths);
    state.PauseTiming();
    if (window->rows().count() != paths.size()) state.SkipWithError("rows missing");
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DropIngestion)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuplicateCheck(benchmark::State& state) {
  orvane::RowStore rows;
  for (int i = 0; i < kFolders; ++i) {
    const std::size_t r = rows.add("f", orvane::IconKey::Yellow);
    for (int k = 0; k < 4; ++k) rows.addSubItem(r, "");
    rows.addSubItem(r, "/home/user/projects/listed/folder" + std::to_string(i));
  }
  std::vector<std::string> dropped;
  for (int i = 0; i < kFolders; ++i) dropped.push_back("/home/user/projects/listed/folder" + std::to_string(i * 2));
  for (auto _ : state) {
    int listed = 0;
    for (const std::string& p : dropped) listed += orvane::funcIsListed(rows, p) ? 1 : 0;
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
