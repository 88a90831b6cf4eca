#pragma once
// The lock of a walk job, as the thread-safety analysis sees it. Internal to
// the size walk.
//
// Each job has a mutex of its own, but the analysis names a mutex only
// through the object at hand: from a folder met during the walk, or from the
// job's descriptor cache, it cannot reach "the mutex of the job this belongs
// to". So all that a job's mutex guards is declared guarded by one stand-in,
// jobLock, which locking any job's mutex takes with it. A thread holds one
// job's mutex at most, so the analysis loses only which job's it is.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/posix/thread_annotations.h"

namespace orvane::walk {

class CAPABILITY("mutex") JobLockRole {};

// Tells the core that this thread spins, so that it spends less power and
// leaves its pipeline to a sibling hyper-thread. Only a hint: where the
// processor has no such instruction the loop just spins.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
  asm volatile("yield" ::: "memory");
#endif
}

// Named by annotations only; never locked itself.
inline JobLockRole jobLock;

class JobMutex {
 public:
  // Its holders keep it for well under a microsecond, so a short spin first
  // saves most of the sleeps and wake-ups a plain lock costs when all cores
  // walk.
  void lock() ACQUIRE(jobLock) NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < 100; ++i) {
      if (mu_.try_lock()) return;
      spinPause();
    }
    mu_.lock();
  }
  void unlock() RELEASE(jobLock) NO_THREAD_SAFETY_ANALYSIS { mu_.unlock(); }

  // Waits on cv with the mutex released meanwhile; holds it again on return.
  void wait(std::condition_variable& cv) REQUIRES(jobLock) {
    std::unique_lock<std::mutex> lk(mu_, std::adopt_lock);
    cv.wait(lk);
    lk.release();
  }
  template <class Clock, class Duration>
  void waitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& until)
      REQUIRES(jobLock) {
    std::unique_lock<std::mutex> lk(mu_, std::adopt_lock);
    cv.wait_until(lk, until);
    lk.release();
  }

 private:
  std::mutex mu_;
};

// Holds a job's mutex for its scope; may release and take it again within.
class SCOPED_CAPABILITY JobLock {
 public:
  explicit JobLock(JobMutex& mu) ACQUIRE(jobLock) : mu_(mu) { mu_.lock(); }
  ~JobLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    if (held_) mu_.unlock();
  }
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

  void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS {
    mu_.lock();
    held_ = true;
  }
  void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {
    mu_.unlock();
    held_ = false;
  }

 private:
  JobMutex& mu_;
  bool held_ = true;
};

}  // namespace orvane::walk
