/*
 * Pairs a row's totals with a time cut to whole milliseconds.
 */
#include "folder_list/row_measurement.h"

#include <chrono>

namespace orvane {

HistoryTime historyNow() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

Measurement measurementOf(const FolderRow& row, HistoryTime time) {
  Measurement m;
  m.time = time;
  // Any other state leaves bytes and files at Measurement's defaults.
  if (row.measured()) {
    m.bytes = row.size.bytes;
    m.files = row.size.files;
  }
  return m;
}

}  // namespace orvane
