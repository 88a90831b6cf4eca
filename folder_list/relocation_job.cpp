/*
 * Runs a relocation and its undo as window jobs that advance by steps. A step takes the next
 * folder from the run object, shows the progress, hands the move to the job's thread and waits;
 * the reply records the outcome and resumes the job for the next folder. Each job shares a stop
 * flag with its move, set when the job is cancelled or destroyed.
 */
#include "folder_list/relocation_job.h"

#include <cerrno>

namespace orvane {

RelocationJob::RelocationJob(RowStore& rows, ZeroCutSeams seams, JobProgress& progress)
    : run_(rows, seams), progress_(progress) {}

RelocationJob::~RelocationJob() { *stop_ = true; }

WindowJob::Next RelocationJob::step() {
  if (stage_ == Stage::Picker) {
    if (!run_.begin()) return Next::Done;
    stage_ = Stage::Moving;
    threadStarted_ = thread_.start();
    return Next::Step;
  }
  if (stage_ == Stage::Ending) return ended_ ? Next::Done : Next::Wait;
  const ZeroCutFolder* folder = run_.nextFolder();
  if (!folder) {
    progress_.movesEnded();
    stage_ = Stage::Ending;
    // The file manager's answer may come at once, inside end().
    run_.end([this] {
      // Set before resume(), so that the step it leads to finds the job ended.
      ended_ = true;
      resume();
    });
    return ended_ ? Next::Done : Next::Wait;
  }
  progress_.moving(run_.foldersBegun(), run_.folderCount(), folder->path);
  // With no thread, each folder is recorded as failed with EAGAIN and the run still reaches its
  // end.
  if (!threadStarted_) {
    run_.moved({Error::fromErrno(EAGAIN)});
    return Next::Step;
  }
  moveInHand_ = true;
  thread_.run([this, service = run_.service(), path = folder->path, destination = run_.destination(),
               stop = stop_](const JobThread::Reply& reply) {
    FolderMoveOutcome outcome = moveListedFolder(*service, path, destination, stop.get());
    reply([this, outcome] {
      moveInHand_ = false;
      // cancel() returned false for this move, so finished() ends the job here and the outcome is
      // not recorded.
      if (cancelled_) {
        finished();
        return;
      }
      run_.moved(outcome);
      resume();
    });
  });
  return Next::Wait;
}

bool RelocationJob::cancel() {
  cancelled_ = true;
  *stop_ = true;
  progress_.movesEnded();
  // Nothing is left half done while the file manager is awaited.
  run_.abandon();
  // True lets the job end at once; false means a move is still running, and its reply will call
  // finished().
  return !moveInHand_;
}

RelocationUndoJob::RelocationUndoJob(RowStore& rows, RelocationUndo& undo, UndoSeams seams, JobProgress& progress)
    : run_(rows, undo, seams), progress_(progress) {}

RelocationUndoJob::~RelocationUndoJob() { *stop_ = true; }

WindowJob::Next RelocationUndoJob::step() {
  if (!begun_) {
    begun_ = true;
    if (!run_.begin()) return Next::Done;
    // Without a service no thread is started.
    threadStarted_ = run_.service() && thread_.start();
    return Next::Step;
  }
  const RelocationUndo::Moved* folder = run_.nextFolder();
  if (!folder) {
    progress_.movesEnded();
    run_.end();
    return Next::Done;
  }
  // The folder as the list showed it, the place it goes back to.
  progress_.moving(run_.foldersBegun(), run_.folderCount(), folder->row.path);
  if (!threadStarted_) {
    // No service or no thread to move with: the folder stays where it is.
    run_.movedBack(false);
    return Next::Step;
  }
  moveInHand_ = true;
  // The task has its own copies of the paths and shares ownership of the service and the flag, so
  // these outlive the job if the move does.
  thread_.run([this, service = run_.service(), from = folder->movedTo, to = run_.oldParent(),
               stop = stop_](const JobThread::Reply& reply) {
    Result<void> back = moveListedFolder(*service, from, to, stop.get()).result;
    reply([this, back] {
      moveInHand_ = false;
      if (cancelled_) {
        finished();
        return;
      }
      run_.movedBack(back);
      resume();
    });
  });
  return Next::Wait;
}

bool RelocationUndoJob::cancel() {
  cancelled_ = true;
  *stop_ = true;
  progress_.movesEnded();
  return !moveInHand_;
}

}  // namespace orvane
