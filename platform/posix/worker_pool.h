#pragma once
// Threads that walk for any size query. Internal to the size walk.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/posix/walk_job.h"

namespace orvane::walk {

// The listing buffer of the calling thread, one per thread for its life.
char* threadBuffer();

// Threads that walk for any job, started on need, within the thread budget
// (thread_budget.h). A thread idle for a short while ends, so that a
// process that walked once does not keep dozens of threads. Threads are
// detached and never joined: one stuck in a call that never returns (a
// FUSE server that does not answer) stays behind, holding its job, and
// neither a cancel nor the process's exit waits for it. The pool itself is
// never destroyed. A forked child has none of the parent's threads; it
// starts a pool of its own.
class WorkerPool {
 public:
  static WorkerPool& get();

  // Lets up to count threads work on job (fewer than before: the others
  // leave it); false when not a single thread is in it or could be started
  // for it.
  bool want(const std::shared_ptr<Job>& job, unsigned count);
  // Takes the job off the pool; threads still in it leave on their own.
  void leave(const std::shared_ptr<Job>& job);
  // Waits until no thread is in job, or until the deadline; true when none is.
  bool waitEmpty(const Job& job, Clock::time_point deadline);
  // Threads alive now, idle or walking or stuck.
  unsigned threads();

 private:
  static void* threadMain(void* self);
  void serve();
  std::shared_ptr<Job> nextJobLocked();

  std::mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable leftCv_;
  std::vector<std::shared_ptr<Job>> jobs_;
  unsigned alive_ = 0;  // started and not yet ended, starting ones included
  unsigned idle_ = 0;
  unsigned starting_ = 0;
};

}  // namespace orvane::walk
