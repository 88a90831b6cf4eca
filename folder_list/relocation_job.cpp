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
  const ZeroCutFolder* folder = run_.nextFolder();
  if (!folder) {
    progress_.movesEnded();
    run_.end();
    return Next::Done;
  }
  progress_.moving(run_.foldersBegun(), run_.folderCount(), folder->path);
  if (!threadStarted_) {
    moved({Error::fromErrno(EAGAIN)});
    return Next::Step;
  }
  moveInHand_ = true;
  thread_.run([this, service = run_.service(), path = folder->path, destination = run_.destination(),
               stop = stop_](const JobThread::Reply& reply) {
    FolderMoveOutcome outcome = moveListedFolder(*service, path, destination, stop.get());
    reply([this, outcome] {
      moveInHand_ = false;
      if (cancelled_) {
        finished();
        return;
      }
      moved(outcome);
      resume();
    });
  });
  return Next::Wait;
}

void RelocationJob::moved(const FolderMoveOutcome& outcome) { run_.moved(outcome); }

bool RelocationJob::cancel() {
  cancelled_ = true;
  *stop_ = true;
  progress_.movesEnded();
  return !moveInHand_;
}

}  // namespace orvane
