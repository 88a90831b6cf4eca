#pragma once
// The walk job: one size query's shared stack of folders still to open, the
// folders met so far, and what each thread counts. Internal to the size
// walk (folder_walker.cpp drives it, worker_pool.cpp lends it threads).

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane::walk {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// Takes the job's mutex again. Its holders keep it for well under a
// microsecond, so a short spin first saves most of the sleeps and wake-ups a
// plain lock costs when all cores walk.
inline void relock(Lock& lk) {
  for (int i = 0; i < 100; ++i) {
    if (lk.try_lock()) return;
    __builtin_ia32_pause();
  }
  lk.lock();
}

inline constexpr std::size_t kDirentBufferBytes = 64 * 1024;
inline constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr unsigned kMaxThreads = 256;

struct LinkedFile {
  dev_t dev;
  ino_t ino;
  std::uint64_t size;
};

// A folder met during the walk. Lives while it still has unopened
// subfolders or any descendant lives (a descendant may need its name to
// reopen a path). Every field but parent and name is guarded by the job's
// mutex.
struct Node {
  Node* parent = nullptr;
  std::string name;
  int fd = -1;
  int users = 0;    // threads using fd right now (reading, or opening a child)
  int pending = 0;  // subfolders not yet opened, plus 1 while being read
  int refs = 1;     // its own, plus one per live child
  bool pinned = false;  // the walk's root: fd stays open for the whole walk
  bool held = false;    // in the job's list of idle open folders
  bool hasId = false;   // dev and ino known (kept when fd is closed early)
  bool regaining = false;  // a thread is reopening it through ".." from below
  dev_t dev = 0;
  ino_t ino = 0;
  Node* prevHeld = nullptr;
  Node* nextHeld = nullptr;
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
  std::vector<int> toClose;     // closed once the job's mutex is released
  struct Regain {
    int fd;      // a finished folder's descriptor
    Node* node;  // the ancestor to reopen from it
    int levels;  // how many ".." up
  };
  std::vector<Regain> toRegain;
  std::uint64_t reopenCalls = 0;
  std::optional<Error> failure;
};

// Descriptors a walk may take: half of the soft limit, the rest is left to
// the program. Split between threads (three each at most) and idle folders.
struct FdBudget {
  unsigned maxThreads;
  unsigned heldCap;
};

// Raises the open-file soft limit towards the hard one as far as a walk has
// use for, and splits what the walk may take.
FdBudget fdBudget();

class Job {
 public:
  Job(SizeQueryControl* control, unsigned heldCap)
      : cancel_(control ? &control->cancel : nullptr),
        progressFiles_(control ? &control->files : nullptr),
        progressBytes_(control ? &control->bytes : nullptr),
        heldCap_(heldCap) {}

  // Starts the walk at an opened root folder.
  void start(int rootFd, const struct stat& st) {
    root_ = new Node;
    root_->fd = rootFd;
    root_->dev = st.st_dev;
    root_->ino = st.st_ino;
    root_->hasId = true;
    root_->pinned = true;
    root_->users = 1;
    root_->pending = 1;
    stack_.push_back(Item{root_, true, {}});
  }

  // Takes folders off the stack and walks them until the job is done. With a
  // deadline, returns once it has passed, leaving the rest on the stack.
  void walk(Share& s, std::optional<Clock::time_point> deadline);

  // After every thread has left: gives back what is left on the stack (only
  // after a failure) and closes the root. Returns the result.
  Result<FolderSize> finish(int rootFd, SizeQueryControl* control);

  bool finished() {
    Lock lk(mu_);
    return finished_;
  }
  std::atomic<bool>& done() { return done_; }
  std::mutex& mutex() { return mu_; }
  std::condition_variable& doneSignal() { return doneCv_; }
  bool finishedLocked() const { return finished_; }
  std::uint64_t reopenCalls() const { return reopenCalls_; }  // once every thread has left
  std::uint64_t entriesWalked() const { return entries_.load(std::memory_order_relaxed); }
  // Pool threads beyond count leave the walk when they next look for work.
  void allow(unsigned count) { allowed_.store(count, std::memory_order_relaxed); }
  void failLocked(const Error& e);

  // Pool bookkeeping, guarded by the pool's mutex.
  unsigned wanted = 0;
  unsigned active = 0;

 private:
  bool stopping() const {
    return stop_.load(std::memory_order_relaxed) || (cancel_ && cancel_->load(std::memory_order_relaxed));
  }
  // Walks one item; called and returns with lk held. False when the
  // deadline passed (the item may have been put back half read).
  bool run(Item& item, Share& s, Lock& lk, const std::optional<Clock::time_point>& deadline);
  // Opens the folder of an item not opened yet, below its parent. Called
  // with lk held; true with lk released once n->fd is open (its parent then
  // in use), false with lk held when the folder is given up on.
  bool openItem(Node* n, Share& s, Lock& lk);
  // Opens subfolder n of p, open as pfd, without the lock. -1 with *err set
  // on failure, or with *err 0 where n is passed over: no longer a folder
  // (counted as what it is now) or a pseudo file system.
  int openSubfolder(int pfd, Node* p, Node* n, Share& s, Lock& lk, int* err);
  // Reads the entries of the open folder n; without the lock. True when it
  // stopped for the deadline; the unread entries are then in *rest.
  bool readFolder(Node* n, std::vector<char>& leftover, Share& s, Lock& lk,
                  const std::optional<Clock::time_point>& deadline, std::vector<char>* rest);
  void lookAt(int dirFd, const char* name, unsigned char type, Share& s);
  void countStat(const struct stat& st, Share& s);
  void statEntry(int dirFd, const char* name, Share& s, bool directoryExpected);

  // The held-descriptor cache (held_folders.cpp): folders kept open while
  // they have subfolders to open, at most heldCap_ idle ones, the others
  // closed and reopened when needed.
  int acquireFd(Node* p, Share& s, Lock& lk);
  int openChain(int dirFd, const std::vector<Node*>& chain, std::size_t from, std::size_t to, Share& s);
  void useDone(Node* n, Share& s);
  void hold(Node* n, Share& s);
  void unlinkHeld(Node* n);
  void evict(Node* n, Share& s);
  void evictAllIdle(Share& s);
  void finishNode(Node* n, Share& s);
  void childDone(Node* p, Share& s);
  void unref(Node* n);
  void pushChildren(Node* n, Share& s);
  void noteFailure(Share& s, int err);
  void afterUnlock(Share& s, Lock& lk);
  void regainAncestors(Share& s, Lock& lk);
  void publishProgress(Share& s);
  void leave(Share& s);

  std::atomic<bool>* cancel_;
  std::atomic<std::uint64_t>* progressFiles_;
  std::atomic<std::uint64_t>* progressBytes_;

  std::mutex mu_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::condition_variable regainCv_;
  std::vector<Item> stack_;
  Node* root_ = nullptr;
  unsigned inflight_ = 0;
  unsigned idle_ = 0;
  bool finished_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> entries_{0};
  std::atomic<unsigned> allowed_{0};
  unsigned walkers_ = 0;  // pool threads in walk()
  std::optional<Error> error_;

  Node* heldHead_ = nullptr;
  Node* heldTail_ = nullptr;
  unsigned heldCount_ = 0;
  unsigned heldCap_;

  ByteCount bytes_ = 0;
  std::uint64_t files_ = 0;
  std::uint64_t reopenCalls_ = 0;
  std::vector<LinkedFile> linked_;
};

}  // namespace orvane::walk
