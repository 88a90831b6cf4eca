#pragma once
// An intake of folders as a job of the window: the job's own thread opens
// and measures the folders in order, running ahead of the window, and
// queues what it finds; the window takes the queue in from its event loop,
// a folder at a time.

#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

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
  struct Queue;
  // What the window has taken of one path from the queue.
  struct Taken {
    std::optional<Folder> opened;  // its row can show while it is measured
    std::optional<FolderOutcome> measured;
  };
  void startMeasuring();
  // Runs the measuring on the job's thread unless it runs already.
  void keepMeasuring();
  void measureNow(std::size_t i);
  // What the thread has queued since the last look, into taken_; false when
  // nothing was (the thread then resumes the job with its next news).
  bool takeQueue();
  // Whether path i can be taken in now without waiting for the thread.
  bool hasNews(std::size_t i) const;
  // Wait for the thread's news; a wait it has not told of ends in a while.
  Next waitForNews();
  void stopWalks();
  void measuringEnded();
  // One path taken in: true, or false while its outcome is still to come.
  bool takePath();
  // The path has no thread to be measured on: it is listed with the reason.
  void listUnmeasured(std::size_t i);

  FolderIntake intake_;
  JobProgress& progress_;
  JobThread thread_;
  std::shared_ptr<Queue> queue_;
  std::vector<Taken> taken_;
  // Wakes a wait the thread has not told of: its news is told in batches,
  // and a call stuck in the file system tells nothing.
  QTimer stillWaiting_;
  bool begun_ = false;
  bool measuring_ = false;       // the window was told so
  std::size_t inHand_ = 0;       // the path whose outcome is taken next
  bool rowShown_ = false;        // the row of the path in hand is in the list
  bool placed_ = false;          // the path in hand has had its turn: placed, measured ahead or now
  bool walkWatched_ = false;
};

}  // namespace orvane
