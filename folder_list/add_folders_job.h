#pragma once
// An intake of folders as a job of the window: the job's own thread opens
// and measures the folders in order, running ahead of the window; the
// window takes the outcomes in, a folder at a time, between turns of its
// event loop.

#include <QTimer>
#include <memory>

#include "folder_list/drop_ingestion.h"
#include "folder_list/job_progress.h"
#include "folder_list/job_stack.h"
#include "platform/qt/job_thread.h"

namespace orvane {

class AddFoldersJob : public WindowJob {
 public:
  AddFoldersJob(IntakeRequest request, RowStore& rows, DropSeams seams, JobProgress& progress);
  ~AddFoldersJob() override;

  Next step() override;
  bool cancel() override;
  std::optional<std::size_t> stop() override;

 private:
  struct Outcomes;
  void startMeasuring();
  // Runs the measuring on the job's thread unless it runs already.
  void keepMeasuring();
  void measureNow(std::size_t i);
  void stopWalks();
  void measuringEnded();
  // One path's outcome: 0 once taken, else the state of the path in hand
  // that is awaited (opened, measured).
  int takePath();
  // Asks to be resumed once the path in hand has reached `awaited`; false
  // when it has already.
  bool waitFor(int awaited);

  FolderIntake intake_;
  JobProgress& progress_;
  JobThread thread_;
  std::shared_ptr<Outcomes> outcomes_;
  // Wakes a wait the thread has not ended: its news is told in batches,
  // and a call stuck in the file system tells nothing.
  QTimer stillWaiting_;
  bool begun_ = false;
  bool measuring_ = false;       // the window was told so
  std::size_t inHand_ = 0;       // the path whose outcome is awaited next
  bool rowShown_ = false;        // the row of the path in hand is in the list
  bool placed_ = false;          // the path in hand has had its turn: placed, measured ahead or now
  bool walkWatched_ = false;
};

}  // namespace orvane
