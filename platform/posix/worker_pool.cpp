#include "platform/posix/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace orvane::walk {

char* threadBuffer() {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kDirentBufferBytes]);
  return buffer.get();
}

namespace {
std::atomic<WorkerPool*> gPool{nullptr};
}  // namespace

WorkerPool& WorkerPool::get() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { gPool.store(nullptr); });
    return true;
  }();
  (void)registered;
  WorkerPool* pool = gPool.load(std::memory_order_acquire);
  if (!pool) {
    auto* fresh = new WorkerPool;
    if (gPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
      pool = fresh;
    } else {
      delete fresh;
    }
  }
  return *pool;
}

bool WorkerPool::want(Job* job, unsigned count) {
  Lock lk(mu_);
  if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end()) jobs_.push_back(job);
  job->wanted = count;
  job->allow(count);
  unsigned demand = 0;
  for (Job* j : jobs_) {
    if (!j->done().load() && j->wanted > j->active) demand += j->wanted - j->active;
  }
  bool any = job->active > 0 || idle_ + starting_ > 0;
  for (unsigned ready = idle_ + starting_; ready < demand; ++ready) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    const int rc = ::pthread_create(&thread, &attr, &WorkerPool::threadMain, this);
    ::pthread_attr_destroy(&attr);
    if (rc != 0) break;
    ++starting_;
    any = true;
  }
  workCv_.notify_all();
  return any;
}

void WorkerPool::leave(Job* job) {
  Lock lk(mu_);
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  leftCv_.wait(lk, [job] { return job->active == 0; });
}

void* WorkerPool::threadMain(void* self) {
  static_cast<WorkerPool*>(self)->serve();
  return nullptr;
}

void WorkerPool::serve() {
  Share share(threadBuffer());
  Lock lk(mu_);
  --starting_;
  for (;;) {
    Job* job = nullptr;
    for (Job* j : jobs_) {
      if (!j->done().load() && j->active < j->wanted) {
        job = j;
        break;
      }
    }
    if (!job) {
      ++idle_;
      workCv_.wait(lk);
      --idle_;
      continue;
    }
    ++job->active;
    lk.unlock();
    job->walk(share, std::nullopt);
    lk.lock();
    --job->active;
    if (job->active == 0) leftCv_.notify_all();
  }
}

}  // namespace orvane::walk
