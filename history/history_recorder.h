#pragma once
// The history's own thread: the window hands it finished measurements and
// questions and goes on at once; the answers come back through callbacks
// run on that thread, for the caller to pass to its own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"

namespace orvane {

class HistoryRecorder {
 public:
  // What the history held for a recorded row just before its measurement.
  struct Previous {
    std::uint64_t rowId = 0;
    std::optional<Measurement> measurement;
  };
  struct Callbacks {
    std::function<void(HistoryStatus)> opened;              // once the store is open
    std::function<void(std::vector<Previous>)> previous;  // after each batch recorded
    // Asked once, on the thread, before the first measurement: whether
    // to record (reading the user's settings may wait on a file system).
    std::function<bool()> recordingWanted;
    // After each batch: whether its measurements went into the file (not
    // while recording is off).
    std::function<void(bool stored)> recorded;
  };

  HistoryRecorder(HistoryOptions options, Callbacks callbacks);
  // Records what is queued, then closes the store: waits for the thread,
  // which may take up to the store's busy timeout.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Queues one measurement; what piles up while the thread is busy is
  // recorded in one transaction.
  void record(std::uint64_t rowId, std::string path, Measurement measurement);
  // Off: measurements are no longer recorded, yet their previous sizes
  // are still looked up.
  void setRecording(bool on) { recording_ = on; }
  bool recording() const { return recording_; }
  // Runs a job on the store, after the measurements queued before it.
  void run(std::function<void(HistoryStore&)> job);
  // Waits until everything queued so far is done (for tests and benches).
  void wait();

 private:
  struct Pending {
    std::uint64_t rowId;
    PathMeasurement measurement;
  };
  void work(HistoryOptions options);
  void recordBatch(HistoryStore& store, std::vector<Pending>& batch);

  Callbacks callbacks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<Pending> pending_;
  std::deque<std::function<void(HistoryStore&)>> jobs_;
  bool busy_ = true;  // until the store is open
  bool stopping_ = false;
  std::atomic<bool> recording_{true};
  std::thread thread_;
};

}  // namespace orvane
