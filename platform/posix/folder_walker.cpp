// The size walk. Hand-written on raw system calls because speed is the point
// of it: std::filesystem and readdir would stat every entry and build a full
// path for each, several times slower on a large tree.
//
// Shape of a walk:
// - A job keeps a shared stack of folders still to open. Each folder is
//   opened with openat relative to its parent's descriptor, its entries read
//   with getdents64 into a large buffer, regular files stat'ed relative to it,
//   and its subfolders pushed as new work. d_type is trusted, so subfolders
//   cost no stat of their own.
// - A folder's descriptor stays open only while some of its subfolders are
//   still unopened. At most heldCap of these wait open; past that the oldest
//   idle ones are closed, and reopened later from a finished child through
//   "..", or from the nearest open ancestor through paths of a few kilobytes,
//   keeping a few ancestors on the way open. Open descriptors are therefore
//   bounded, however deep the tree and however long its paths, and a reopen
//   costs a few calls.
// - The calling thread walks alone for its first couple of milliseconds, so a
//   small folder costs no thread switch at all. Past that it hands the rest to
//   a pool of threads, and only waits, calls its caller's pump (progress for
//   a terminal) and watches for cancel. On a network or FUSE file system, where
//   any call may wait for ever on a server that does not answer, it hands
//   over at once: a cancel returns at once, leaving behind the threads stuck
//   in calls, which hold the job (shared with them) until they return.
// - Threads: one per core to start with, then as many as walk fastest,
//   measured as the walk goes (thread_governor.h); within the descriptor
//   budget and the per-user process limit (thread_budget.h).
// - Each thread counts in its own share; hard-linked files are kept aside by
//   (device, inode) and counted once when the shares are merged at the end.
//
// The parts: walk_job (the shared stack, the folders met, each thread's
// counts), held_folders (which folder descriptors stay open, and reopening
// the others), walk_lock (the job's mutex, as the thread-safety analysis
// sees it), worker_pool (the threads), thread_governor (how many of them),
// call_watch (which of them wait in a call, what the governor goes by),
// thread_budget (how many the process may have),
// file_system_kinds (which file systems are entered, and where calls wait),
// loop_check (which folders are their own ancestors again, and not entered),
// and this file, which ties them together for one query.

#include "platform/posix/folder_walker.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/cores.h"
#include "platform/posix/file_system_kinds.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"
#include "platform/posix/thread_budget.h"
#include "platform/posix/thread_governor.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/walk_job.h"
#include "platform/posix/worker_pool.h"

namespace orvane {

namespace {

using namespace walk;

// How long the calling thread walks alone before handing over to the pool.
constexpr auto kSoloTime = std::chrono::milliseconds(2);
// How often the calling thread looks at the walk when it has nothing to pump.
constexpr auto kWatchInterval = std::chrono::milliseconds(4);
// How long a failed walk waits for its threads' own failures (a refusal
// wins over other errors) before it returns without them.
constexpr auto kFailureGrace = std::chrono::milliseconds(50);

void showProgress(const Job& job, SizeQueryControl* control) {
  if (!control) return;
  control->files.store(job.filesCounted(), std::memory_order_relaxed);
  control->bytes.store(job.bytesCounted(), std::memory_order_relaxed);
}

bool cancelled(SizeQueryControl* control) { return control && control->cancel.load(); }

// Waits for the pool's threads to finish the job, pumping the caller's
// window and watching for cancel meanwhile; with chooses, it lets the
// governor change the thread count. Returns the walk's result; on a cancel
// or a failure, without waiting for threads still in a call.
Result<FolderSize> waitOnPool(const std::shared_ptr<Job>& job, Share& mine, SizeQueryControl* control,
                              unsigned threads, bool chooses, unsigned most, Clock::time_point started,
                              WalkStats* stats) {
  const auto pumpInterval =
      std::max(control ? control->pumpInterval : std::chrono::milliseconds(20), std::chrono::milliseconds(1));
  const bool pumps = control && control->pump;
  ThreadGovernor governor(threads, most);
  // Only a walk whose count is chosen is watched: its pool threads mark
  // their calls in slots the governor reads.
  std::optional<CallWatch> watch;
  if (chooses) watch.emplace(job->watchCalls(), kMaxThreads);
  WorkerPool& pool = WorkerPool::get();
  const bool pooled = pool.want(job, threads);
  const auto stopped = [&](const Error& e) -> Result<FolderSize> {
    pool.leave(job);
    if (stats) *stats = WalkStats{threads, 0};
    return e;
  };

  Clock::time_point nextPump = started + pumpInterval;
  const auto pumpIfDue = [&] {
    if (pumps && Clock::now() >= nextPump) {
      control->pump();
      nextPump = std::max(nextPump + pumpInterval, Clock::now());
    }
  };
  unsigned idle = 0;
  for (;;) {
    if (!pooled) {
      // No thread could be started: walk here, a pump interval at a time.
      job->walk(mine, Clock::now() + pumpInterval);
    }
    {
      JobLock lk(job->mutex());
      if (pooled && !job->finishedLocked()) {
        Clock::time_point wake = Clock::now() + kWatchInterval;
        if (pumps) wake = std::min(wake, nextPump);
        job->mutex().waitUntil(job->doneSignal(), wake);
      }
      if (job->finishedLocked()) break;
      if (cancelled(control)) {
        job->failLocked(Error(ErrorKind::Interrupted));
        return stopped(Error(ErrorKind::Interrupted));
      }
      idle = job->idleLocked();
    }
    showProgress(*job, control);
    pumpIfDue();
    const auto now = Clock::now();
    const auto calls = [&](Clock::duration held) { return watch->look(now, held); };
    if (pooled && chooses && governor.sample(job->entriesWalked(), idle, now, calls) != threads) {
      threads = governor.threads();
      pool.want(job, threads);
    }
  }
  pool.leave(job);
  // The walk is over; the threads leave it at once, unless one is still in a
  // call that has not returned (the walk failed or was cancelled meanwhile).
  bool failed;
  {
    JobLock lk(job->mutex());
    failed = job->errorLocked().has_value();
  }
  for (const Clock::time_point graceEnds = Clock::now() + kFailureGrace;;) {
    if (pool.waitEmpty(*job, Clock::now() + kWatchInterval)) break;
    if (cancelled(control)) return stopped(Error(ErrorKind::Interrupted));
    if (failed && Clock::now() >= graceEnds) {
      JobLock lk(job->mutex());
      return stopped(*job->errorLocked());
    }
    pumpIfDue();
  }
  auto result = job->finish(control);
  if (stats) *stats = WalkStats{threads, job->reopenCalls()};
  return result;
}

}  // namespace

Result<FolderSize> walkFolderSize(const std::string& path, SizeQueryControl* control, const WalkOptions& options) {
  if (cancelled(control)) return Error(ErrorKind::Interrupted);
  const Clock::time_point started = Clock::now();
  if (control) {
    control->files.store(0, std::memory_order_relaxed);
    control->bytes.store(0, std::memory_order_relaxed);
  }

  UniqueFd rootFd(openAnyLength(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd) return Error::fromErrno(errno);
  struct stat st {};
  if (retryInterrupted([&] { return ::fstat(rootFd.get(), &st); }) != 0) return Error::fromErrno(errno);
  struct statfs fs {};
  std::optional<long> fsType;
  if (retryInterrupted([&] { return ::fstatfs(rootFd.get(), &fs); }) == 0) fsType = static_cast<long>(fs.f_type);
  // Nothing in a pseudo file system takes disk space.
  if (fsType && isPseudoFileSystem(*fsType)) return FolderSize{};

  const FdBudget budget = fdBudget();
  const auto job = std::make_shared<Job>(budget.heldCap);
  job->start(rootFd.release(), st);
  const auto finish = [&]() {
    auto result = job->finish(control);
    if (options.stats) *options.stats = WalkStats{1, job->reopenCalls()};
    return result;
  };

  // Small folders end here, on the calling thread, with no thread switch;
  // unless a call may wait for ever on a server.
  Share mine(threadBuffer());
  mine.cancel = control ? &control->cancel : nullptr;
  if (!(fsType && waitsOnOthers(*fsType))) {
    const auto pumpInterval = control ? control->pumpInterval : std::chrono::milliseconds(20);
    job->walk(mine, started + std::clamp<Clock::duration>(pumpInterval, std::chrono::milliseconds(1), kSoloTime));
    if (job->finished()) return finish();
    showProgress(*job, control);
  }

  const bool chooses = options.threads == 0;
  const unsigned most =
      std::max(1u, std::min(budget.maxThreads, threadBudget(budget.maxThreads, WorkerPool::get().threads())));
  const unsigned threads = std::min(chooses ? usableCoreCount() : options.threads, most);
  return waitOnPool(job, mine, control, threads, chooses, most, started, options.stats);
}

}  // namespace orvane
