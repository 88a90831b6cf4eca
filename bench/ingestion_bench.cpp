// What a drop costs beyond the walks it makes, and with the history against
// without: 10,000 small folders (3 or 30
// files each) through the real drop handling of an offscreen main window,
// against the same getFolder and size calls made directly. Also the duplicate check of a drop
// of 10,000 paths into a list of 10,000 rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/window_seams.h"
#include "folder_list/drop_ingestion.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "platform/open_file_limit.h"
#include "platform/posix/posix_folder_service.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10000;

// 10,000 folders of `files` small files each, made once per run and
// removed at exit; or, with ORVANE_INGEST_TREES set to a folder, kept there
// for later runs (making 300,000 files takes longer than the bench), so that
// runs of two builds can alternate on the same trees.
struct SmallFolders {
  fs::path root;
  bool kept = false;
  std::vector<std::string> paths;

  explicit SmallFolders(int files) {
    if (const char* trees = std::getenv("ORVANE_INGEST_TREES"); trees && *trees) {
      root = fs::path(trees) / ("files" + std::to_string(files));
      kept = true;
    } else {
      std::string pattern = (fs::temp_directory_path() / "orvane-ingest-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) std::abort();
      root = pattern;
    }
    const fs::path complete = root / "complete";
    const bool made = fs::exists(complete);
    for (int i = 0; i < kFolders; ++i) {
      const fs::path dir = root / ("folder" + std::to_string(i));
      paths.push_back(dir.string());
      if (made) continue;
      fs::create_directories(dir);
      for (int f = 0; f < files; ++f) std::ofstream(dir / ("f" + std::to_string(f))) << std::string(10 * (f + 1), 'x');
    }
    if (kept && !made) std::ofstream{complete};
  }
  ~SmallFolders() {
    if (!kept) fs::remove_all(root);
  }
};

const std::vector<std::string>& smallFolders(int files) {
  static std::map<int, std::unique_ptr<SmallFolders>> made;
  auto& folders = made[files];
  if (!folders) folders = std::make_unique<SmallFolders>(files);
  return folders->paths;
}

// The walks of a drop on their own: what the drop handling calls.
double walkAll(const std::vector<std::string>& paths) {
  const auto started = std::chrono::steady_clock::now();
  auto service = orvane::makePosixFolderService();
  orvane::ByteCount total;
  for (const std::string& p : paths) {
    auto folder = service->getFolder(p);
    total += service->size(folder.value(), nullptr).value().bytes;
  }
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The same folders dropped on a fresh window, with or without the history.
double dropAll(const std::vector<std::string>& paths, bool history = true, double* settled = nullptr) {
  orvane::MainWindowSeams seams = orvane::desktopSeams();
  seams.keepHistory = history;
  auto window = std::make_unique<orvane::MainWindow>(seams);
  window->show();
  QCoreApplication::processEvents();
  const auto started = std::chrono::steady_clock::now();
  window->dropFolders(paths);
  if (!window->idle()) {
    QEventLoop loop;
    QObject::connect(window.get(), &orvane::MainWindow::jobsEnded, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (window->rows().count() != paths.size()) std::abort();
  if (window->history()) {
    window->history()->settle();
    if (settled) *settled = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  return seconds;
}

// (ratio - 1) of the median round, in per cent: the machines are shared, and
// a round that another program disturbed is an outlier, not a trend.
double medianExcessPct(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  return (ratios[ratios.size() / 2] - 1) * 100;
}

// Walks and drops alternate in every round, so that both see the same state
// of the machine (caches, write-back of the freshly made tree); the time is
// the drop's, and "overhead" is drop / walks - 1 of the median round. The
// window keeps no history here: what the history adds is
// BM_DropWithHistory's figure.
void BM_DropOverWalks(benchmark::State& state) {
  const auto& paths = smallFolders(static_cast<int>(state.range(0)));
  walkAll(paths);  // warm the cache
  double walks = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double walk = walkAll(paths);
    const double drop = dropAll(paths, false);
    state.SetIterationTime(drop);
    walks += walk;
    ratios.push_back(drop / walk);
  }
  state.counters["walks_ms"] = benchmark::Counter(walks * 1000, benchmark::Counter::kAvgIterations);
  state.counters["overhead_pct"] = medianExcessPct(ratios);
}
BENCHMARK(BM_DropOverWalks)->Arg(3)->Arg(30)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

// A drop with the history against one without, alternating: the drop's
// time (until its last row is finished) with recording and, from the second
// round on, every row's previous size arriving while the drop runs, over the
// drop without any history; "recorded_ms" is when the last measurement was
// in the file and its answer in the row.
void BM_DropWithHistory(benchmark::State& state) {
  const auto& paths = smallFolders(static_cast<int>(state.range(0)));
  walkAll(paths);  // warm the cache
  dropAll(paths);  // every folder in the history once: each later drop has previous sizes
  double recorded = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double without = dropAll(paths, false);
    double settled = 0;
    const double with = dropAll(paths, true, &settled);
    state.SetIterationTime(with);
    recorded += settled;
    ratios.push_back(with / without);
  }
  state.counters["recorded_ms"] = benchmark::Counter(recorded * 1000, benchmark::Counter::kAvgIterations);
  state.counters["history_pct"] = medianExcessPct(ratios);
}
BENCHMARK(BM_DropWithHistory)->Arg(3)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DuplicateCheck(benchmark::State& state) {
  orvane::RowStore rows;
  for (int i = 0; i < kFolders; ++i) {
    const std::size_t r = rows.add("f");
    rows.setMeasured(r, {0, 0}, "/home/user/projects/listed/folder" + std::to_string(i));
  }
  std::vector<std::string> dropped;
  for (int i = 0; i < kFolders; ++i) dropped.push_back("/home/user/projects/listed/folder" + std::to_string(i * 2));
  for (auto _ : state) {
    int listed = 0;
    for (const std::string& p : dropped) listed += orvane::isListed(rows, p) ? 1 : 0;
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  orvane::raiseOpenFileLimit();  // as the program does at start-up
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The bench's history and settings in a folder of its own, removed at exit.
  std::string state = (fs::temp_directory_path() / "orvane-ingest-state-XXXXXX").string();
  if (!::mkdtemp(state.data())) std::abort();
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(state));
  struct Removed {
    std::string path;
    ~Removed() { fs::remove_all(path); }
  } removed{state};
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
