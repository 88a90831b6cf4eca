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
//   a pool of threads that lives as long as the process, and only waits,
//   pumps (its caller's window keeps painting) and watches for cancel.
// - Threads: one per core while the threads keep busy, as on a tree in the
//   page cache; more while they wait on the file system, as long as more walk
//   faster, and the most at once on a network or FUSE file system or as soon
//   as the disk is read, so that many calls are in flight (measured here: 128
//   threads walk a cold tree in about half the time one per core does; a
//   FUSE mirror waiting 1 ms a call, 256 threads five times faster than 15).
// - Each thread counts in its own share; hard-linked files are kept aside by
//   (device, inode) and counted once when the shares are merged at the end.
//
// The parts: walk_job (the shared stack, the folders met, each thread's
// counts), held_folders (which folder descriptors stay open, and reopening
// the others), walk_lock (the job's mutex, as the thread-safety analysis
// sees it), worker_pool (the threads), thread_governor (how many of them),
// file_system_kinds (which file systems are entered, and where calls wait),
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

// The threads a walk too big for the calling thread starts with: one per
// core, unless it already waits on the disk or every call on its file system
// waits: then as many as the budget allows, so that many calls are in flight.
unsigned startingThreads(const WalkOptions& options, const FdBudget& budget, bool readTheDisk,
                         std::optional<long> fsType) {
  if (options.threads != 0) return std::min(options.threads, budget.maxThreads);
  if (readTheDisk || (fsType && waitsOnOthers(*fsType))) return budget.maxThreads;
  return std::min(usableCoreCount(), budget.maxThreads);
}

// Waits for the pool's threads to finish the job, pumping the caller's
// window and watching for cancel meanwhile; with chooses, it lets the
// governor change the thread count. Returns the count the walk ended with.
unsigned waitOnPool(Job& job, Share& mine, SizeQueryControl* control, unsigned threads, bool chooses,
                    unsigned most, Clock::time_point started) {
  const auto pumpInterval =
      std::max(control ? control->pumpInterval : std::chrono::milliseconds(20), std::chrono::milliseconds(1));
  const bool pumps = control && control->pump;
  ThreadGovernor governor(threads, most);
  WorkerPool& pool = WorkerPool::get();
  const bool pooled = pool.want(&job, threads);

  Clock::time_point nextPump = started + pumpInterval;
  for (;;) {
    if (!pooled) {
      // No thread could be started: walk here, a pump interval at a time.
      job.walk(mine, Clock::now() + pumpInterval);
    }
    {
      JobLock lk(job.mutex());
      if (pooled && !job.finishedLocked()) {
        Clock::time_point wake = Clock::now() + kWatchInterval;
        if (pumps) wake = std::min(wake, nextPump);
        job.mutex().waitUntil(job.doneSignal(), wake);
      }
      if (job.finishedLocked()) break;
      if (control && control->cancel.load()) {
        job.failLocked(Error(ErrorCode::Interrupted));
        break;
      }
    }
    if (pumps && Clock::now() >= nextPump) {
      control->pump();
      nextPump = std::max(nextPump + pumpInterval, Clock::now());
    }
    if (pooled && chooses && governor.sample(job.entriesWalked()) != threads) {
      threads = governor.threads();
      pool.want(&job, threads);
    }
  }
  pool.leave(&job);
  return threads;
}

}  // namespace

Result<std::uint64_t> walkFolderSize(const std::string& path, SizeQueryControl* control, const WalkOptions& options) {
  if (control && control->cancel.load()) return Error(ErrorCode::Interrupted);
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
  if (fsType && isPseudoFileSystem(*fsType)) return std::uint64_t{0};

  const FdBudget budget = fdBudget();
  Job job(control, budget.heldCap);
  const int root = rootFd.release();  // the job closes it in finish()
  job.start(root, st);
  const auto finish = [&](unsigned threads) {
    auto result = job.finish(root, control);
    if (options.stats) *options.stats = WalkStats{threads, job.reopenCalls()};
    return result;
  };

  // Small folders end here, on the calling thread, with no thread switch.
  const std::uint64_t blocksBefore = options.threads == 0 ? blocksRead() : 0;
  Share mine(threadBuffer());
  const auto pumpInterval = control ? control->pumpInterval : std::chrono::milliseconds(20);
  job.walk(mine, started + std::clamp<Clock::duration>(pumpInterval, std::chrono::milliseconds(1), kSoloTime));
  if (job.finished()) return finish(1);

  const bool chooses = options.threads == 0;
  const bool readTheDisk = chooses && blocksRead() > blocksBefore;
  const unsigned threads = startingThreads(options, budget, readTheDisk, fsType);
  return finish(waitOnPool(job, mine, control, threads, chooses, budget.maxThreads, started));
}

}  // namespace orvane
