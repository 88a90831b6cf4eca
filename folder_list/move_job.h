#pragma once
// The one job of the window that moves listed folders: the relocation of
// zero-byte folders and its undo alike, one folder a step, each moved on the
// job's own thread while the window shows which.

#include <atomic>
#include <memory>

#include "folder_list/job_progress.h"
#include "folder_list/job_stack.h"
#include "folder_list/move_plan.h"
#include "platform/qt/job_thread.h"

namespace orvane {

class MoveJob : public WindowJob {
 public:
  MoveJob(std::unique_ptr<MovePlan> plan, JobProgress& progress);
  ~MoveJob() override;

  Next step() override;
  // A folder being moved is finished or undone first: the job then ends
  // without a word.
  bool cancel() override;

 private:
  // Hands the folder to the thread; Wait until its outcome is in.
  Next move(const FolderMove& folder);

  std::unique_ptr<MovePlan> plan_;
  JobProgress& progress_;
  JobThread thread_;
  // Ending: the report shown, its last answer (the file manager's) awaited.
  enum class Stage { Questions, Moving, Ending } stage_ = Stage::Questions;
  bool ended_ = false;
  bool threadStarted_ = false;
  bool moveInHand_ = false;
  bool cancelled_ = false;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orvane
