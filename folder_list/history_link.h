#pragma once
// The folder list's link to the history of measurements: records every
// finished row on the history's own thread, gives rows their previous size
// when the answer comes back, and the history menu's commands (forgetting
// asks first, naming what goes).
//
// The list never waits for the history: a row is complete without its
// previous size, which arrives later or not at all (a history that cannot
// be used says so once in the status line, and the list works as before).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder_list/row_store.h"
#include "history/history_recorder.h"
#include "history/history_store.h"

class QAction;
class QMenu;
class QTableView;
class QTimer;
class QWidget;

namespace orvane {

class MessageBoxes;

class HistoryLink : public QObject {
  Q_OBJECT
 public:
  // Whether recording is on, as the menu command leaves it (userSettings).
  static bool recordingWanted();

  // Links the rows and their view; the notice goes to showNotice, the
  // questions and reports of forgetting to `messages`. The menu is made
  // under `owner`.
  HistoryLink(RowStore& rows, QTableView* view, QWidget* owner, MessageBoxes& messages,
              std::function<void(const QString&)> showNotice, HistoryOptions options = {});
  ~HistoryLink() override;

  QMenu* menu() const { return menu_; }
  QAction* recordAction() const { return record_; }
  QAction* forgetSelectedAction() const { return forgetSelected_; }
  QAction* forgetAllAction() const { return forgetAll_; }
  QAction* trendAction() const { return trend_; }

  void setRecording(bool on);
  bool recording() const { return recording_; }
  // Forgets the history of the selected rows, or of every folder: the
  // history counts what would go, the user is asked (No by default), and
  // on Yes it goes, and the rows' previous sizes with it. While one is in
  // hand another is not begun.
  void forgetSelected();
  void forgetAll();
  // Shows the trend of the current row's size in a window of its own.
  void showTrend();
  // Waits until the history has done what was asked so far and the
  // answers have reached the rows (tests and benches).
  void settle();

 signals:
  // The measurements of a path, oldest first, as asked for by showTrend().
  void seriesReady(const QString& name, const std::string& path, const std::vector<Measurement>& series);

 private:
  void recordRow(const FolderRow& row);
  void takePrevious(std::vector<HistoryRecorder::Previous> answers);
  void applyPrevious();
  std::vector<std::size_t> selectedRows() const;
  // The folders to forget: those of these rows, or every one.
  struct Forgetting {
    bool everything = false;
    std::vector<std::uint64_t> rowIds;
    std::vector<std::string> paths;
  };
  void countForForgetting(Forgetting what);
  void askForgetting(Forgetting what, std::optional<HistoryCount> count);
  void forgotten(const Forgetting& what, bool done, HistoryStatus status);

  RowStore& rows_;
  QTableView* view_;
  QWidget* owner_;
  MessageBoxes& messages_;
  std::function<void(const QString&)> showNotice_;
  QMenu* menu_ = nullptr;
  QAction* record_ = nullptr;
  QAction* forgetSelected_ = nullptr;
  QAction* forgetAll_ = nullptr;
  QAction* trend_ = nullptr;
  bool recording_ = true;
  bool forgetting_ = false;  // a forgetting counted, asked or being done
  // Answers waiting to reach their rows: taken in at most every few tenths
  // of a second in one pass over the list, as a drop of thousands of
  // folders has them come in small batches.
  std::unordered_map<std::uint64_t, PreviousSize> waiting_;
  QTimer* applyTimer_ = nullptr;
  std::unique_ptr<HistoryRecorder> recorder_;
};

}  // namespace orvane
