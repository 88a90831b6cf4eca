#pragma once
// The walk job: one size query's shared stack of folders still to open, the
// folders met so far, and what each thread counts. Internal to the size
// walk (folder_walker.cpp drives it, worker_pool.cpp lends it threads).
//
// A job is shared (std::shared_ptr) between the query and every pool thread
// in it: a thread stuck in a call that never returns keeps the job, its
// folders and their descriptors alive, and the query returns without it.
// The last one out closes what is left. Nothing in a job points back into
// the query's caller.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/folder_service.h"
#include "platform/posix/call_watch.h"
#include "platform/posix/held_folders.h"
#include "platform/posix/loop_check.h"
#include "platform/posix/walk_lock.h"

namespace orvane::walk {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

inline constexpr std::size_t kDirentBufferBytes = 64 * 1024;

struct LinkedFile {
  dev_t dev;
  ino_t ino;
  std::uint64_t size;
};

struct Item {
  Node* node = nullptr;
  bool opened = false;          // node->fd is open and whoever pops this reads it
  std::vector<char> leftover;   // entries of a buffer not yet looked at
};

// One thread's part of a walk.
struct Share {
  explicit Share(char* buf) : buffer(buf) {}
  char* buffer;
  ByteCount bytes = 0;  // regular files with a single link
  std::uint64_t files = 0;
  std::uint64_t unpublishedFiles = 0;
  ByteCount unpublishedBytes = 0;
  std::uint64_t unpublishedEntries = 0;  // of any kind, for the pace of the walk
  std::vector<LinkedFile> linked;
  std::vector<Node*> children;  // subfolders found, not yet on the stack
  // A subfolder of the folder just walked, this thread's to walk next
  // without going through the stack (still counted in flight).
  std::optional<Item> next;
  FdChores fds;                 // done once the job's lock is released
  std::optional<Error> failure;
  // Where a pool thread marks its calls for the thread choice, while in a
  // walk that is watched (none on the calling thread); calls is what it
  // last wrote there.
  CallSlot* slot = nullptr;
  std::uint32_t calls = 0;
  // The caller's cancel flag, on the calling thread's share only: pool
  // threads learn of a cancel from the job (Job::cancel), so that none of
  // them reads the caller's memory once the caller has left.
  const std::atomic<bool>* cancel = nullptr;
};

class Job {
 public:
  explicit Job(unsigned heldCap) : held_(mu_, heldCap) {}
  // Closes and frees what is left: run by whoever lets go of the job last.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Starts the walk at an opened root folder; the job closes it.
  void start(int rootFd, const struct stat& st) EXCLUDES(jobLock);

  // The slots the pool's threads mark their calls in from now on, for the
  // thread choice to look at; made once, before the pool joins.
  const CallSlots& watchCalls() EXCLUDES(jobLock);

  // Takes folders off the stack and walks them until the job is done. With a
  // deadline, returns once it has passed, leaving the rest on the stack.
  void walk(Share& s, std::optional<Clock::time_point> deadline) EXCLUDES(jobLock);

  // After every thread has left: the total, each hard-linked inode once,
  // also stored in control; or the failure.
  Result<FolderSize> finish(SizeQueryControl* control) EXCLUDES(jobLock);

  bool finished() EXCLUDES(jobLock) {
    JobLock lk(mu_);
    return finished_;
  }
  std::atomic<bool>& done() { return done_; }
  JobMutex& mutex() { return mu_; }
  std::condition_variable& doneSignal() { return doneCv_; }
  bool finishedLocked() const REQUIRES(jobLock) { return finished_; }
  // Once every thread has left.
  std::uint64_t reopenCalls() EXCLUDES(jobLock) {
    JobLock lk(mu_);
    return reopenCalls_;
  }
  std::uint64_t entriesWalked() const { return entries_.load(std::memory_order_relaxed); }
  // Counted so far, for the caller's progress.
  std::uint64_t filesCounted() const { return progressFiles_.load(std::memory_order_relaxed); }
  std::uint64_t bytesCounted() const { return progressBytes_.load(std::memory_order_relaxed); }
  // Threads of the pool waiting for a folder to walk.
  unsigned idleLocked() const REQUIRES(jobLock) { return idle_; }
  std::optional<Error> errorLocked() const REQUIRES(jobLock) { return error_; }
  // Pool threads beyond count leave the walk when they next look for work.
  void allow(unsigned count) { allowed_.store(count, std::memory_order_relaxed); }
  void failLocked(const Error& e) REQUIRES(jobLock);

  // Pool bookkeeping, guarded by the pool's mutex.
  unsigned wanted = 0;
  unsigned active = 0;

 private:
  bool stopping(const Share& s) const {
    return stop_.load(std::memory_order_relaxed) || (s.cancel && s.cancel->load(std::memory_order_relaxed));
  }
  // Walks one item; called and returns with the lock held. False when the
  // deadline passed (the item may have been put back half read).
  bool run(Item& item, Share& s, const std::optional<Clock::time_point>& deadline) REQUIRES(jobLock);
  // Opens the folder of an item not opened yet, below its parent, and
  // releases the lock. True once n->fd is open (its parent then in use),
  // false when the folder is given up on.
  bool openItem(Node* n, Share& s) RELEASE(jobLock);
  // Opens subfolder n of p, open as pfd and on device pdev, and gives n its
  // descriptor. -1 with *err set on failure, or with *err 0 where n is
  // passed over: no longer a folder (counted as what it is now), a pseudo
  // file system, or one of its own ancestors again (a loop).
  int openSubfolder(int pfd, dev_t pdev, Node* n, Share& s, int* err) EXCLUDES(jobLock);
  // n, popped and opened, gets its descriptor and identity without the
  // lock: no other thread reaches n before its subfolders are pushed.
  static void adopt(Node* n, int fd, const struct stat* st) NO_THREAD_SAFETY_ANALYSIS;
  // Reads the entries of the open folder n. True when it stopped for the
  // deadline; the unread entries are then in *rest.
  bool readFolder(Node* n, std::vector<char>& leftover, Share& s, const std::optional<Clock::time_point>& deadline,
                  std::vector<char>* rest) EXCLUDES(jobLock);
  void lookAt(int dirFd, const char* name, unsigned char type, Share& s);
  void countStat(const struct stat& st, Share& s);
  void statEntry(int dirFd, const char* name, Share& s, bool directoryExpected);

  void finishNode(Node* n, Share& s) REQUIRES(jobLock);
  void childDone(Node* p, Share& s) REQUIRES(jobLock);
  // Puts the subfolders found in n on the stack; with keepOne, the last of
  // them goes to s.next instead.
  void pushChildren(Node* n, Share& s, bool keepOne = false) REQUIRES(jobLock);
  void noteFailure(Share& s, int err);
  void publishProgress(Share& s);
  void leave(Share& s) REQUIRES(jobLock);
  // The walk is over, done or failed: every thread waiting in it is woken.
  void endLocked() REQUIRES(jobLock);

  std::atomic<std::uint64_t> progressFiles_{0};
  std::atomic<std::uint64_t> progressBytes_{0};
  int rootFd_ = -1;

  JobMutex mu_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::vector<Item> stack_ GUARDED_BY(jobLock);
  Node* root_ GUARDED_BY(jobLock) = nullptr;
  unsigned inflight_ GUARDED_BY(jobLock) = 0;
  unsigned idle_ GUARDED_BY(jobLock) = 0;
  bool finished_ GUARDED_BY(jobLock) = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> entries_{0};
  std::atomic<unsigned> allowed_{0};
  unsigned walkers_ GUARDED_BY(jobLock) = 0;  // pool threads in walk()
  std::optional<Error> error_ GUARDED_BY(jobLock);

  HeldFolders held_;
  LoopCheck loops_;
  std::unique_ptr<CallSlots> callSlots_ GUARDED_BY(jobLock);

  ByteCount bytes_ GUARDED_BY(jobLock) = 0;
  std::uint64_t files_ GUARDED_BY(jobLock) = 0;
  std::uint64_t reopenCalls_ GUARDED_BY(jobLock) = 0;
  std::vector<LinkedFile> linked_ GUARDED_BY(jobLock);
};

}  // namespace orvane::walk
