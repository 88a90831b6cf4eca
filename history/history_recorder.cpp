#include "history/history_recorder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace orvane {

HistoryRecorder::HistoryRecorder(HistoryOptions options, Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  // Its first look-ups matter more than the daily prune, which runs once
  // the queue first runs dry.
  options.pruneOnOpen = false;
  try {
    thread_ = std::thread([this, options = std::move(options)]() mutable { work(std::move(options)); });
  } catch (const std::system_error& e) {
    // The store is not opened here instead: that may wait on a file system,
    // and the caller may be the window's thread.
    notStarted_ = e.what();
    busy_ = false;
    if (callbacks_.opened) callbacks_.opened({HistoryAccess::None, HistoryProblem::NoThread});
  }
}

HistoryRecorder::~HistoryRecorder() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryRecorder::record(std::uint64_t rowId, std::string path, Measurement measurement) {
  if (!thread_.joinable()) return;
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = pending_.empty();
    pending_.push_back({rowId, {std::move(path), measurement}});
  }
  // The thread takes the whole queue each time: only an empty one needs it
  // woken.
  if (first) wake_.notify_one();
}

void HistoryRecorder::run(std::function<void(HistoryStore&)> job) {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void HistoryRecorder::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !busy_ && pending_.empty() && jobs_.empty(); });
}

void HistoryRecorder::work(HistoryOptions options) {
  // Background work: the walks of a drop in hand come first (Linux gives
  // each thread a nice value of its own).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
  HistoryStore store(std::move(options));
  if (callbacks_.recordingWanted) recording_ = callbacks_.recordingWanted();
  if (callbacks_.opened) callbacks_.opened(store.status());
  bool pruned = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    busy_ = false;
    if (pending_.empty() && jobs_.empty()) {
      idle_.notify_all();
      if (stopping_) return;
      if (!pruned) {
        pruned = true;
        busy_ = true;
        lock.unlock();
        store.pruneIfDue();
        lock.lock();
        continue;
      }
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty() || !jobs_.empty(); });
      continue;
    }
    busy_ = true;
    // Measurements first, in one go, then the jobs queued meanwhile: a
    // job (forgetting, a series) then sees every measurement before it.
    std::vector<Pending> batch;
    batch.swap(pending_);
    std::deque<std::function<void(HistoryStore&)>> jobs;
    jobs.swap(jobs_);
    lock.unlock();
    if (!batch.empty()) recordBatch(store, batch);
    for (auto& job : jobs) job(store);
    lock.lock();
  }
}

void HistoryRecorder::recordBatch(HistoryStore& store, std::vector<Pending>& batch) {
  std::vector<PathMeasurement> measurements;
  measurements.reserve(batch.size());
  for (Pending& p : batch) measurements.push_back(std::move(p.measurement));
  std::vector<std::optional<Measurement>> previous;
  const bool stored = recording_ && store.record(measurements, &previous);
  if (callbacks_.recorded) callbacks_.recorded(stored);
  if (!stored) {
    // Not stored (recording off, read-only, or held by another program):
    // what the file holds still shows.
    std::vector<std::string> paths;
    paths.reserve(measurements.size());
    for (const auto& m : measurements) paths.push_back(m.first);
    HistoryTime before = HistoryTime::max();
    for (const auto& m : measurements) before = std::min(before, m.second.time);
    previous = store.previousMany(paths, before);
  }
  if (!callbacks_.previous) return;
  std::vector<Previous> answers(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    answers[i].rowId = batch[i].rowId;
    if (i < previous.size()) answers[i].measurement = std::move(previous[i]);
  }
  callbacks_.previous(std::move(answers));
}

}  // namespace orvane
