#pragma once
// Threads that walk for any size query, started on first need and kept for
// the life of the process. Internal to the size walk.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/posix/walk_job.h"

namespace orvane::walk {

// The listing buffer of the calling thread, one per thread for its life.
char* threadBuffer();

// Threads that walk for any job, started on first need and kept for the
// life of the process. Never destroyed: the threads are detached and wait on
// its condition variable when idle, so nothing needs joining at exit. A
// forked child has none of the parent's threads; it starts a pool of its own.
class WorkerPool {
 public:
  static WorkerPool& get();

  // Lets up to count threads work on job (fewer than before: the others
  // leave it); false when not a single thread could be started for it.
  bool want(Job* job, unsigned count);
  // Takes the job off the pool and waits until no thread is in it.
  void leave(Job* job);

 private:
  static void* threadMain(void* self);
  void serve();

  std::mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable leftCv_;
  std::vector<Job*> jobs_;
  unsigned idle_ = 0;
  unsigned starting_ = 0;
};

}  // namespace orvane::walk
