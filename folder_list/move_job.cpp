#include "folder_list/move_job.h"

#include <utility>

namespace orvane {

MoveJob::MoveJob(std::unique_ptr<MovePlan> plan, JobProgress& progress)
    : plan_(std::move(plan)), progress_(progress) {}

MoveJob::~MoveJob() { *stop_ = true; }

WindowJob::Next MoveJob::step() {
  if (stage_ == Stage::Questions) {
    if (!plan_->begin()) return Next::Done;
    stage_ = Stage::Moving;
    threadStarted_ = plan_->service() && thread_.start();
    return Next::Step;
  }
  if (stage_ == Stage::Ending) return ended_ ? Next::Done : Next::Wait;
  const std::optional<FolderMove> folder = plan_->next();
  if (!folder) {
    progress_.movesEnded();
    stage_ = Stage::Ending;
    // The report's last answer may come at once, inside end().
    plan_->end([this] {
      ended_ = true;
      resume();
    });
    return ended_ ? Next::Done : Next::Wait;
  }
  progress_.moving(plan_->foldersBegun(), plan_->folderCount(), folder->shown);
  if (!threadStarted_) {
    plan_->unmoved();
    return Next::Step;
  }
  return move(*folder);
}

WindowJob::Next MoveJob::move(const FolderMove& folder) {
  moveInHand_ = true;
  thread_.run([this, service = plan_->service(), folder, stop = stop_](const JobThread::Reply& reply) {
    FolderMoveOutcome outcome = moveListedFolder(*service, folder.from, folder.into, stop.get());
    reply([this, outcome] {
      moveInHand_ = false;
      if (cancelled_) {
        finished();
        return;
      }
      plan_->moved(outcome);
      resume();
    });
  });
  return Next::Wait;
}

bool MoveJob::cancel() {
  cancelled_ = true;
  *stop_ = true;
  progress_.movesEnded();
  // Nothing is left half done while the report's answer is awaited.
  plan_->abandon();
  return !moveInHand_;
}

}  // namespace orvane
