#pragma once
// The relocation of zero-byte folders as a job of the window: one folder a
// step, each moved on the job's own thread while the window shows which;
// and its undo, the folders moved back likewise.

#include <atomic>
#include <memory>

#include "folder_list/job_progress.h"
#include "folder_list/job_stack.h"
#include "folder_list/relocation_undo.h"
#include "folder_list/zero_cut.h"
#include "platform/qt/job_thread.h"

namespace orvane {

class RelocationJob : public WindowJob {
 public:
  RelocationJob(RowStore& rows, ZeroCutSeams seams, JobProgress& progress);
  ~RelocationJob() override;

  Next step() override;
  // A folder being moved is finished or undone first: the job then ends
  // without a word.
  bool cancel() override;

 private:
  ZeroCutRun run_;
  JobProgress& progress_;
  JobThread thread_;
  // Ending: the summary or the error shown, the file manager's answer awaited.
  enum class Stage { Picker, Moving, Ending } stage_ = Stage::Picker;
  bool ended_ = false;
  bool threadStarted_ = false;
  bool moveInHand_ = false;
  bool cancelled_ = false;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

class RelocationUndoJob : public WindowJob {
 public:
  RelocationUndoJob(RowStore& rows, RelocationUndo& undo, UndoSeams seams, JobProgress& progress);
  ~RelocationUndoJob() override;

  Next step() override;
  // As the relocation's: the folder in hand is finished or undone first.
  bool cancel() override;

 private:
  RelocationUndoRun run_;
  JobProgress& progress_;
  JobThread thread_;
  bool begun_ = false;
  bool threadStarted_ = false;
  bool moveInHand_ = false;
  bool cancelled_ = false;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace orvane
