#include "folder_list/job_stack.h"

#include <algorithm>

namespace orvane {

void WindowJob::resume() {
  if (stack_) stack_->resume(this);
}

void WindowJob::finished() {
  if (stack_) stack_->remove(this);
}

bool WindowJob::jobAbove() const { return stack_ && !stack_->jobs_.empty() && stack_->jobs_.back().get() != this; }

namespace {

class OneStep : public WindowJob {
 public:
  explicit OneStep(std::function<void()> command) : command_(std::move(command)) {}
  Next step() override {
    command_();
    return Next::Done;
  }
  bool cancel() override { return true; }

 private:
  std::function<void()> command_;
};

}  // namespace

JobStack::JobStack(QObject* parent) : QObject(parent) {}

JobStack::~JobStack() {
  for (auto& job : jobs_) job->stack_ = nullptr;
}

void JobStack::push(std::unique_ptr<WindowJob> job) {
  if (cancelled_) return;
  job->stack_ = this;
  jobs_.push_back(std::move(job));
  // With nothing else in hand the job begins at once.
  if (jobs_.size() == 1 && !stepping_ && !waiting_) {
    stepTop();
  } else {
    schedule();
  }
}

void JobStack::push(std::function<void()> command) { push(std::make_unique<OneStep>(std::move(command))); }

void JobStack::schedule() {
  if (scheduled_ || stepping_ || waiting_ || jobs_.empty() || cancelled_) return;
  scheduled_ = true;
  // Posted rather than a zero timer, which the event loop may hold back for
  // a millisecond.
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        stepTop();
      },
      Qt::QueuedConnection);
}

void JobStack::stepTop() {
  if (stepping_ || waiting_ || jobs_.empty() || cancelled_) return;
  // A job resumed from its wait is in the middle of something (a folder
  // whose row shows while it is measured): it goes on before any other.
  WindowJob* top = resumed_ ? resumed_ : jobs_.back().get();
  resumed_ = nullptr;
  stepping_ = true;
  const WindowJob::Next next = top->step();
  stepping_ = false;
  if (cancelled_) return;  // closed inside the step (from a dialog's loop)
  switch (next) {
    case WindowJob::Next::Step:
      break;
    case WindowJob::Next::Wait:
      waiting_ = top;
      break;
    case WindowJob::Next::Done:
      remove(top);
      break;
  }
  schedule();
}

void JobStack::resume(WindowJob* job) {
  if (waiting_ == job) {
    waiting_ = nullptr;
    resumed_ = job;
  }
  schedule();
}

void JobStack::remove(WindowJob* job) {
  const auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
  if (it == jobs_.end()) return;
  if (waiting_ == job) waiting_ = nullptr;
  if (resumed_ == job) resumed_ = nullptr;
  // The job may be removing itself from inside its own code: it goes once
  // that has returned.
  std::unique_ptr<WindowJob> gone = std::move(*it);
  jobs_.erase(it);
  gone->stack_ = nullptr;
  QMetaObject::invokeMethod(this, [gone = std::shared_ptr<WindowJob>(std::move(gone))] {}, Qt::QueuedConnection);
  if (jobs_.empty()) emit emptied();
}

std::optional<std::size_t> JobStack::stop() {
  // Not from inside a step (a dialog's loop), whose job would go under it.
  if (stepping_ || cancelled_) return std::nullopt;
  std::optional<std::size_t> leftOut;
  std::vector<WindowJob*> stopped;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    if (const auto left = (*it)->stop()) {
      leftOut = leftOut.value_or(0) + *left;
      stopped.push_back(it->get());
    }
  }
  for (WindowJob* job : stopped) remove(job);
  schedule();
  return leftOut;
}

void JobStack::cancelAll() {
  cancelled_ = true;
  std::vector<WindowJob*> leaving;
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    if ((*it)->cancel()) leaving.push_back(it->get());
  }
  for (WindowJob* job : leaving) remove(job);
  if (jobs_.empty() && leaving.empty()) emit emptied();
}

}  // namespace orvane
