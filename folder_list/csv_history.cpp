#include "folder_list/csv_history.h"

#include "folder_list/row_measurement.h"
#include "history/history_location.h"

namespace orvane {

namespace {

std::string shownPath(const std::string& path) { return path.empty() ? "(no home folder)" : path; }

}  // namespace

CsvHistory::CsvHistory(HistoryOptions options)
    : path_(options.path.empty() ? defaultHistoryPath() : options.path), recorder_(std::move(options), callbacks()) {}

HistoryRecorder::Callbacks CsvHistory::callbacks() {
  HistoryRecorder::Callbacks c;
  c.opened = [this](HistoryStatus status) {
    if (status.access != HistoryAccess::ReadWrite) refused_ = true;
  };
  c.recorded = [this](bool stored) {
    if (!stored) refused_ = true;
  };
  return c;
}

void CsvHistory::record(const FolderRow& row) { recorder_.record(row.id, row.path, measurementOf(row, historyNow())); }

std::string CsvHistory::finish() {
  recorder_.wait();
  if (const std::string& why = recorder_.notStarted(); !why.empty()) {
    return "measurements not recorded in the history " + shownPath(path_) + ": its thread could not start: " + why;
  }
  std::string line;
  recorder_.run([this, &line](HistoryStore& store) {
    const std::string where = shownPath(store.path());
    if (refused_) {
      line = "measurements not recorded in the history " + where;
      if (const std::string detail = store.problemDetail(); !detail.empty()) line += ": " + detail;
    }
    if (!store.keptAs().empty()) {
      line += line.empty() ? "the history " + where + " could not be used and was begun anew; the old one is kept as "
                           : "; the unusable one before it is kept as ";
      line += store.keptAs();
    }
  });
  recorder_.wait();
  return line;
}

}  // namespace orvane
