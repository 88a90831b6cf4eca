#pragma once
// The measurements of a list written without a window, recorded in the
// history as the window records its rows: on the history's own thread,
// while the next folders are measured.
//
// The history never decides the run: a history that cannot be opened or
// written loses the measurements, not the file, and says so once.

#include <atomic>
#include <string>

#include "folder_list/folder_row.h"
#include "history/history_recorder.h"

namespace orvane {

class CsvHistory {
 public:
  explicit CsvHistory(HistoryOptions options = {});

  // Queues the finished row's measurement.
  void record(const FolderRow& row);
  // Waits until every row queued is recorded or refused. Empty when all
  // went into the file of before; otherwise one line (UTF-8) saying that
  // they did not, the file and why, or that an unusable file was put aside
  // for a new one, and where it went.
  std::string finish();

 private:
  HistoryRecorder::Callbacks callbacks();

  std::atomic<bool> refused_{false};
  std::string path_;  // the store's, for a recorder that has none
  HistoryRecorder recorder_;
};

}  // namespace orvane
