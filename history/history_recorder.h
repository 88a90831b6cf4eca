#pragma once
// The history's own thread: the window hands it finished measurements and
// questions and goes on at once; the answers come back through callbacks
// run on that thread, for the caller to pass to its own.
//
// A thread the system refuses (the user's process limit reached) means no
// history for this recorder: `opened` is told so at once, on the caller's
// thread, and every measurement and job handed over later is dropped.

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
    // Once the store is open; or from the constructor, with the problem
    // NoThread, when the thread could not be started.
    std::function<void(HistoryStatus)> opened;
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
  // Why the thread could not be started (the system's words); empty when
  // it runs.
  const std::string& notStarted() const { return notStarted_; }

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
  std::string notStarted_;
  std::thread thread_;
};

}  // namespace orvane
