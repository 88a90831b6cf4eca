/*
 * Lends detached threads to size walks: a query posts its job with want, idle or newly started
 * threads pick it up in serve, and waitEmpty lets the query wait until they are out again. The job
 * list, the thread counts and each job's wanted and active are guarded by the pool's mutex, which
 * is released while a thread walks. A job takes threads until it is done, has enough or is taken
 * off by leave.
 */
#include "platform/posix/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/posix/thread_budget.h"

namespace orvane::walk {

namespace {

// How long a thread with nothing to do waits for the next walk before it
// ends: long enough to serve the walks of a drop of many folders one after
// another, short enough to give the threads back soon after.
constexpr auto kLinger = std::chrono::milliseconds(300);

std::atomic<WorkerPool*> gPool{nullptr};

}  // namespace

char* threadBuffer() {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kDirentBufferBytes]);
  return buffer.get();
}

WorkerPool& WorkerPool::get() {
  // Registered once per process. The child drops the pointer without touching the old pool, whose
  // mutex may have been held by a thread the child doesn't have.
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { gPool.store(nullptr); });
    return true;
  }();
  (void)registered;
  WorkerPool* pool = gPool.load(std::memory_order_acquire);
  if (!pool) {
    auto* fresh = new WorkerPool;
    // When two threads race here, the loser's exchange loads the winner's pool into pool; its own
    // has no threads yet and can be deleted.
    if (gPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
      pool = fresh;
    } else {
      delete fresh;
    }
  }
  return *pool;
}

bool WorkerPool::want(const std::shared_ptr<Job>& job, unsigned count) {
  Lock lk(mu_);
  if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end()) jobs_.push_back(job);
  job->wanted = count;
  job->allow(count);
  // Jobs wanting 4 and 2 threads with 1 and 2 active give a demand of 3; with one thread idle, at
  // most two are started, fewer if the budget is short.
  unsigned demand = 0;
  for (const auto& j : jobs_) {
    if (!j->done().load() && j->wanted > j->active) demand += j->wanted - j->active;
  }
  bool any = job->active > 0 || idle_ + starting_ > 0;
  const unsigned ready = idle_ + starting_;
  if (ready < demand) {
    const unsigned budget = threadBudget(kMaxThreads, alive_);
    for (unsigned more = std::min(demand - ready, budget > alive_ ? budget - alive_ : 0u); more > 0; --more) {
      pthread_attr_t attr;
      ::pthread_attr_init(&attr);
      ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      ::pthread_attr_setstacksize(&attr, 256 * 1024);
      pthread_t thread;
      const int rc = ::pthread_create(&thread, &attr, &WorkerPool::threadMain, this);
      ::pthread_attr_destroy(&attr);
      if (rc != 0) break;
      // Counted after the start, yet in time: the new thread needs the mutex held here before it
      // takes itself off starting_.
      ++starting_;
      ++alive_;
      any = true;
    }
  }
  workCv_.notify_all();
  return any;
}

void WorkerPool::leave(const std::shared_ptr<Job>& job) {
  Lock lk(mu_);
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
}

bool WorkerPool::waitEmpty(const Job& job, Clock::time_point deadline) {
  Lock lk(mu_);
  return leftCv_.wait_until(lk, deadline, [&job] { return job.active == 0; });
}

unsigned WorkerPool::threads() {
  Lock lk(mu_);
  return alive_;
}

void* WorkerPool::threadMain(void* self) {
  static_cast<WorkerPool*>(self)->serve();
  return nullptr;
}

std::shared_ptr<Job> WorkerPool::nextJobLocked() {
  for (const auto& j : jobs_) {
    if (!j->done().load() && j->active < j->wanted) return j;
  }
  return nullptr;
}

void WorkerPool::serve() {
  Share share(threadBuffer());
  Lock lk(mu_);
  --starting_;
  for (;;) {
    std::shared_ptr<Job> job = nextJobLocked();
    if (!job) {
      ++idle_;
      const bool woken = workCv_.wait_for(lk, kLinger, [this] { return nextJobLocked() != nullptr; });
      --idle_;
      if (woken) continue;
      --alive_;
      return;
    }
    // Counted before the mutex is released, so that waitEmpty can't miss a thread about to walk.
    ++job->active;
    lk.unlock();
    job->walk(share, std::nullopt);
    lk.lock();
    --job->active;
    if (job->active == 0) leftCv_.notify_all();
    // The last one out of a job its query has left frees it, without the lock.
    lk.unlock();
    job.reset();
    lk.lock();
  }
}

}  // namespace orvane::walk
