#pragma once
// The held-descriptor cache of a walk job: which folders' descriptors stay
// open, and reopening the others when a subfolder of theirs comes up.
// Internal to the size walk (walk_job.cpp uses it).
//
// A folder's descriptor is a plain integer in its Node, guarded by the job's
// lock: it moves between folders, threads and the lists of what to do once
// the lock is released. Once out of a Node it goes into a thread's chores
// (FdChores), and settle() is the one place that closes those, after the
// lock is released (those climbed from towards an ancestor too; the root's
// goes the same way when the job finishes). On their way into a Node
// (opened, not stored yet) descriptors are held by a UniqueFd.

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/walk_lock.h"

namespace orvane::walk {

inline constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
inline constexpr unsigned kMaxThreads = 256;  // the most a walk runs with

// Descriptors a walk may take: half of the soft limit, the rest is left to
// the program. Split between threads (three each at most) and idle folders.
struct FdBudget {
  unsigned maxThreads;
  unsigned heldCap;
};

// Splits what a walk may take of the open-file soft limit as it is now (the
// program raises it once at start-up: raiseOpenFileLimit).
FdBudget fdBudget();

// A folder met during the walk. Lives while it still has unopened
// subfolders or any descendant lives (a descendant may need its name to
// reopen a path). parent, depth and ancestorBits are set once, under the
// lock, before any other thread can see the folder, and name never
// changes: all are read without the lock. So are dev and ino where
// idAtOpen says they were set before any other thread could see the
// folder: they never change then. Those read without the lock come first,
// apart from what other threads write.
struct Node {
  Node* parent = nullptr;
  dev_t dev GUARDED_BY(jobLock) = 0;
  ino_t ino GUARDED_BY(jobLock) = 0;
  std::uint32_t depth = 0;         // levels below the walk's root
  std::uint32_t ancestorBits = 0;  // the ancestors' identities, a bit each (loop_check.h)
  std::string name;
  Node* prevHeld GUARDED_BY(jobLock) = nullptr;
  Node* nextHeld GUARDED_BY(jobLock) = nullptr;
  int fd GUARDED_BY(jobLock) = -1;
  int users GUARDED_BY(jobLock) = 0;    // threads using fd right now (reading, or opening a child)
  int pending GUARDED_BY(jobLock) = 0;  // subfolders not yet opened, plus 1 while being read
  int refs GUARDED_BY(jobLock) = 1;     // its own, plus one per live child
  bool pinned GUARDED_BY(jobLock) = false;  // the walk's root: fd stays open for the whole walk
  bool held GUARDED_BY(jobLock) = false;    // in the list of idle open folders
  bool hasId GUARDED_BY(jobLock) = false;   // dev and ino known (kept when fd is closed early)
  bool regaining GUARDED_BY(jobLock) = false;  // a thread is reopening it through ".." from below
  bool idAtOpen = false;                    // dev and ino known since the folder was opened
  std::atomic<bool> marked{false};          // in the loop check's filter (loop_check.h)
};

// The descriptor of a folder this thread uses (users counts it): it stays
// open and unchanged until the thread lets it go, so it is read without the
// lock.
inline int fdInUse(const Node* n) NO_THREAD_SAFETY_ANALYSIS { return n->fd; }

// One reference to n gone: the folder is freed with the last one, and so on
// up its ancestors.
void unref(Node* n) REQUIRES(jobLock);

// What a thread does with descriptors once it has released the job's lock.
struct FdChores {
  std::vector<int> toClose;
  struct Regain {
    int fd;      // a finished folder's descriptor
    Node* node;  // the ancestor to reopen from it
    int levels;  // how many ".." up
    dev_t dev;   // the ancestor's, to tell it is still the same folder
    ino_t ino;
  };
  std::vector<Regain> toRegain;
  std::uint64_t reopenCalls = 0;  // spent reopening folders closed early
};

// Folders kept open while they have subfolders to open, at most cap of them
// idle; past that the oldest idle ones are closed. A closed folder is
// reopened when a subfolder of it comes up: from a finished child through
// "..", or from the nearest open ancestor through paths of a few kilobytes,
// keeping a few ancestors on the way open, so that a reopen costs a few
// calls however deep the tree. Open descriptors stay bounded however deep
// the tree and however long its paths.
class HeldFolders {
 public:
  HeldFolders(JobMutex& mu, unsigned cap) : mu_(mu), cap_(cap) {}

  // Returns p's open descriptor, marked in use by this thread, or -errno.
  // May release the lock while it reopens p; holds it again on return.
  int acquire(Node* p, FdChores& c) REQUIRES(jobLock);
  // This thread no longer uses n's descriptor: it is closed once no thread
  // does and no subfolder of n is left to open.
  void release(Node* n, FdChores& c) REQUIRES(jobLock);
  // n, read, waits open for its subfolders to be opened.
  void hold(Node* n, FdChores& c) REQUIRES(jobLock);
  // Closes every idle folder (the process ran out of descriptors).
  void closeIdle(FdChores& c) REQUIRES(jobLock);
  // n is read and all its subfolders are opened: its descriptor goes, to
  // climb to the nearest ancestor still waiting to open subfolders if that
  // one was closed early (not once the walk stops). Does not free n.
  void finished(Node* n, FdChores& c, bool stopping) REQUIRES(jobLock);
  // Does the chores: closes, and reopens the ancestors finished() picked.
  // Called without the lock; takes it for a moment per ancestor.
  void settle(FdChores& c) EXCLUDES(jobLock);

 private:
  int openChain(int dirFd, const std::vector<Node*>& chain, std::size_t from, std::size_t to, FdChores& c)
      EXCLUDES(jobLock);
  void regain(const FdChores::Regain& r, FdChores& c) EXCLUDES(jobLock);
  void unlink(Node* n) REQUIRES(jobLock);
  void evict(Node* n, FdChores& c) REQUIRES(jobLock);
  // Closes idle folders, the oldest first, until at most keep are held.
  void closeOldest(unsigned keep, FdChores& c) REQUIRES(jobLock);

  JobMutex& mu_;
  std::condition_variable regained_;
  Node* head_ GUARDED_BY(jobLock) = nullptr;  // the oldest idle folder
  Node* tail_ GUARDED_BY(jobLock) = nullptr;
  unsigned count_ GUARDED_BY(jobLock) = 0;
  const unsigned cap_;
};

}  // namespace orvane::walk
