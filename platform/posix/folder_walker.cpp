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

#include "platform/posix/folder_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posix/cores.h"
#include "platform/posix/native_path.h"

namespace orvane {

bool isPseudoFileSystem(long fsType) {
  // Magic numbers missing from <linux/magic.h>.
  constexpr long kConfigFs = 0x62656570;
  constexpr long kFuseCtl = 0x65735543;
  constexpr long kMqueue = 0x19800202;
  constexpr long kRpcPipeFs = 0x67596969;
  constexpr long kNfsd = 0x6e667364;
  switch (fsType) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case kConfigFs:
    case kFuseCtl:
    case kMqueue:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case NSFS_MAGIC:
    case kRpcPipeFs:
    case kNfsd:
      return true;
    default:
      return false;
  }
}

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::unique_lock<std::mutex>;

// Takes the job's mutex again. Its holders keep it for well under a
// microsecond, so a short spin first saves most of the sleeps and wake-ups a
// plain lock costs when all cores walk.
void relock(Lock& lk) {
  for (int i = 0; i < 100; ++i) {
    if (lk.try_lock()) return;
    __builtin_ia32_pause();
  }
  lk.lock();
}

constexpr std::size_t kDirentBufferBytes = 64 * 1024;
// How long the calling thread walks alone before handing over to the pool.
constexpr auto kSoloTime = std::chrono::milliseconds(2);
// How often the calling thread looks at the walk when it has nothing to pump.
constexpr auto kWatchInterval = std::chrono::milliseconds(4);
constexpr unsigned kMaxThreads = 256;
constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Longest path of several names given to one call when a folder is reopened.
constexpr std::size_t kPieceBytes = 2048;

// Opens the folder at rel, one name or several joined by "/" below dirFd,
// following a symlink at no level (as one openat per name would). -1 and
// errno on failure.
int openFolderPath(int dirFd, const std::string& rel) {
  if (rel.find('/') == std::string::npos) return ::openat(dirFd, rel.c_str(), kOpenDirFlags);
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kOpenDirFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    noOpenat2 = true;  // an older kernel, or a sandbox that forbids the call
  }
  int fd = dirFd;
  for (std::size_t at = 0; at <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', at), rel.size());
    const int next = ::openat(fd, rel.substr(at, end - at).c_str(), kOpenDirFlags);
    const int err = errno;
    if (fd != dirFd) ::close(fd);
    errno = err;
    if (next < 0) return -1;
    fd = next;
    at = end + 1;
  }
  return fd;
}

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
  std::uint64_t bytes = 0;  // regular files with a single link
  std::uint64_t files = 0;
  std::uint64_t unpublishedFiles = 0;
  std::uint64_t unpublishedBytes = 0;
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

char* threadBuffer() {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[kDirentBufferBytes]);
  return buffer.get();
}

// Descriptors a walk may take: half of the soft limit, the rest is left to
// the program. Split between threads (three each at most) and idle folders.
struct FdBudget {
  unsigned maxThreads;
  unsigned heldCap;
};

// Enough for kMaxThreads threads and the idle folders.
constexpr rlim_t kWantedOpenFiles = 4096;

FdBudget fdBudget() {
  rlimit rl{};
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    // Desktops often start programs with a soft limit of 1024 and a far
    // higher hard one: raise the soft limit as far as the walk has use for.
    const rlim_t wanted = std::min(rl.rlim_max, kWantedOpenFiles);
    if (rl.rlim_cur < wanted) {
      rlimit raised{wanted, rl.rlim_max};
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl.rlim_cur = wanted;
    }
    soft = rl.rlim_cur;
  }
  const unsigned budget = static_cast<unsigned>(std::min<rlim_t>(soft / 2, 1u << 20));
  const unsigned maxThreads = std::clamp(budget / 8, 1u, kMaxThreads);
  const unsigned rest = budget > maxThreads * 3 ? budget - maxThreads * 3 : 0;
  return {maxThreads, std::clamp(rest, 8u, 256u)};
}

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
  Result<std::uint64_t> finish(int rootFd, SizeQueryControl* control);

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
  // Reads the entries of the open folder n; without the lock. True when it
  // stopped for the deadline; the unread entries are then in *rest.
  bool readFolder(Node* n, std::vector<char>& leftover, Share& s, Lock& lk,
                  const std::optional<Clock::time_point>& deadline, std::vector<char>* rest);
  void lookAt(int dirFd, const char* name, unsigned char type, Share& s);
  void countStat(const struct stat& st, Share& s);
  void statEntry(int dirFd, const char* name, Share& s, bool directoryExpected);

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

  std::uint64_t bytes_ = 0;
  std::uint64_t files_ = 0;
  std::uint64_t reopenCalls_ = 0;
  std::vector<LinkedFile> linked_;
};

void Job::walk(Share& s, std::optional<Clock::time_point> deadline) {
  Lock lk(mu_);
  const bool pooled = !deadline;
  if (pooled) ++walkers_;
  const auto tooMany = [&] { return pooled && walkers_ > allowed_.load(std::memory_order_relaxed); };
  for (;;) {
    while (stack_.empty() && inflight_ > 0 && !finished_ && !tooMany()) {
      ++idle_;
      workCv_.wait(lk);
      --idle_;
    }
    if (finished_ || tooMany()) break;
    if (stack_.empty()) {  // and nothing in flight: the whole tree is done
      finished_ = true;
      done_ = true;
      workCv_.notify_all();
      doneCv_.notify_all();
      break;
    }
    Item item = std::move(stack_.back());
    stack_.pop_back();
    ++inflight_;
    const bool onTime = run(item, s, lk, deadline);
    --inflight_;
    if (!s.toRegain.empty()) {
      // Before the next pop: it is most likely a subfolder of the folder
      // being regained.
      lk.unlock();
      afterUnlock(s, lk);
      relock(lk);
    }
    if (s.failure) {
      failLocked(*s.failure);
      s.failure.reset();
    }
    if (!onTime) break;
  }
  if (pooled) --walkers_;
  // Leaving with work on the stack (one thread too many): the wake-up this
  // thread may have taken goes to another.
  if (!stack_.empty()) workCv_.notify_one();
  leave(s);
  lk.unlock();
  afterUnlock(s, lk);
}

bool Job::run(Item& item, Share& s, Lock& lk, const std::optional<Clock::time_point>& deadline) {
  Node* n = item.node;
  Node* parentInUse = nullptr;

  if (!item.opened) {
    Node* p = n->parent;
    const int pfd = acquireFd(p, s, lk);
    if (pfd < 0) {
      if (-pfd != ENOENT) noteFailure(s, -pfd);
      childDone(p, s);
      unref(n);
      return true;
    }
    lk.unlock();
    afterUnlock(s, lk);
    int fd = ::openat(pfd, n->name.c_str(), kOpenDirFlags);
    int err = fd < 0 ? errno : 0;
    if (fd < 0 && (err == EMFILE || err == ENFILE)) {
      relock(lk);
      evictAllIdle(s);
      lk.unlock();
      afterUnlock(s, lk);
      fd = ::openat(pfd, n->name.c_str(), kOpenDirFlags);
      err = fd < 0 ? errno : 0;
    }
    if (fd < 0 && (err == ENOTDIR || err == ELOOP)) {
      // No longer a folder (replaced meanwhile): count it as what it is now.
      statEntry(pfd, n->name.c_str(), s, false);
      err = 0;
    }
    if (fd >= 0) {
      // Only where the device changes (a mount point) can a folder lead into
      // a pseudo file system; statfs is asked there alone, as it is far
      // dearer than fstat (ext4 sums its free-space counters under a lock).
      struct stat st {};
      const bool known = ::fstat(fd, &st) == 0;
      if (known) {
        n->dev = st.st_dev;
        n->ino = st.st_ino;
        n->hasId = true;
      }
      struct statfs fs {};
      if ((!known || st.st_dev != p->dev) && ::fstatfs(fd, &fs) == 0 &&
          isPseudoFileSystem(static_cast<long>(fs.f_type))) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      if (err != 0 && err != ENOENT) noteFailure(s, err);
      publishProgress(s);
      relock(lk);
      useDone(p, s);
      childDone(p, s);
      unref(n);
      return true;
    }
    n->fd = fd;  // n is still private to this thread: none of its children is shared yet
    n->users = 1;
    n->pending = 1;
    parentInUse = p;
  } else {
    lk.unlock();
    afterUnlock(s, lk);
  }

  std::vector<char> rest;
  const bool handedOver = readFolder(n, item.leftover, s, lk, deadline, &rest);
  publishProgress(s);

  relock(lk);
  if (parentInUse) {
    useDone(parentInUse, s);
    childDone(parentInUse, s);
  }
  if (!s.children.empty()) pushChildren(n, s);
  if (handedOver) {
    stack_.push_back(Item{n, true, std::move(rest)});
    return false;
  }
  --n->users;
  --n->pending;
  if (n->pending == 0) {
    finishNode(n, s);
  } else {
    hold(n, s);
  }
  return !(deadline && Clock::now() >= *deadline);
}

bool Job::readFolder(Node* n, std::vector<char>& leftover, Share& s, Lock& lk,
                     const std::optional<Clock::time_point>& deadline, std::vector<char>* rest) {
  unsigned sinceCheck = 0;
  for (;;) {
    if (stopping()) break;
    const char* data;
    std::size_t length;
    if (!leftover.empty()) {
      data = leftover.data();
      length = leftover.size();
    } else {
      if (deadline && Clock::now() >= *deadline) return true;
      const ssize_t got = ::getdents64(n->fd, s.buffer, kDirentBufferBytes);
      if (got < 0) {
        if (errno != ENOENT) noteFailure(s, errno);  // ENOENT: the folder was removed meanwhile
        break;
      }
      if (got == 0) break;
      // A large folder: let other threads start on the subfolders found so far.
      if (!s.children.empty()) {
        relock(lk);
        pushChildren(n, s);
        lk.unlock();
      }
      data = s.buffer;
      length = static_cast<std::size_t>(got);
    }

    for (std::size_t pos = 0; pos < length;) {
      if (++sinceCheck == 64) {
        sinceCheck = 0;
        if (stopping()) break;
        if (deadline && Clock::now() >= *deadline) {
          rest->assign(data + pos, data + length);
          return true;
        }
      }
      dirent64 entry;
      std::memcpy(&entry, data + pos, offsetof(dirent64, d_name));
      const char* name = data + pos + offsetof(dirent64, d_name);
      pos += entry.d_reclen;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      ++s.unpublishedEntries;
      lookAt(n->fd, name, entry.d_type, s);
      if (s.failure) return false;
    }
    leftover.clear();
    if (s.failure) break;
  }
  if (stopping() && !s.failure && cancel_ && cancel_->load(std::memory_order_relaxed)) {
    s.failure = Error(ErrorCode::Interrupted);
  }
  return false;
}

void Job::lookAt(int dirFd, const char* name, unsigned char type, Share& s) {
  switch (type) {
    case DT_DIR: {
      Node* c = new Node;
      c->parent = nullptr;  // set when pushed
      c->name = name;
      s.children.push_back(c);
      return;
    }
    case DT_REG:
      statEntry(dirFd, name, s, false);
      return;
    case DT_LNK:
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return;  // add nothing and are not followed
    default:  // DT_UNKNOWN: the file system does not say
      statEntry(dirFd, name, s, true);
      return;
  }
}

void Job::statEntry(int dirFd, const char* name, Share& s, bool directoryExpected) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
    if (errno != ENOENT) noteFailure(s, errno);  // ENOENT: removed meanwhile
    return;
  }
  if (S_ISREG(st.st_mode)) {
    countStat(st, s);
  } else if (S_ISDIR(st.st_mode) && directoryExpected) {
    Node* c = new Node;
    c->name = name;
    s.children.push_back(c);
  }
}

void Job::countStat(const struct stat& st, Share& s) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_nlink > 1) {
    s.linked.push_back(LinkedFile{st.st_dev, st.st_ino, size});
    return;
  }
  ++s.files;
  s.bytes += size;
  ++s.unpublishedFiles;
  s.unpublishedBytes += size;
}

void Job::publishProgress(Share& s) {
  if (s.unpublishedEntries != 0) {
    entries_.fetch_add(s.unpublishedEntries, std::memory_order_relaxed);
    s.unpublishedEntries = 0;
  }
  if (s.unpublishedFiles == 0) return;
  if (progressFiles_) progressFiles_->fetch_add(s.unpublishedFiles, std::memory_order_relaxed);
  if (progressBytes_) progressBytes_->fetch_add(s.unpublishedBytes, std::memory_order_relaxed);
  s.unpublishedFiles = 0;
  s.unpublishedBytes = 0;
}

void Job::noteFailure(Share& s, int err) {
  const Error e = Error::fromErrno(err);
  if (!s.failure || (e.is(ErrorCode::PermissionDenied) && !s.failure->is(ErrorCode::PermissionDenied))) s.failure = e;
  stop_.store(true, std::memory_order_relaxed);
}

void Job::failLocked(const Error& e) {
  // A refusal wins over any other failure met at the same time: it is the
  // one a caller tells apart.
  if (!error_ || (e.is(ErrorCode::PermissionDenied) && !error_->is(ErrorCode::PermissionDenied))) error_ = e;
  stop_ = true;
  finished_ = true;
  done_ = true;
  workCv_.notify_all();
  doneCv_.notify_all();
}

// Returns p's open descriptor, marked in use, or -errno. May release the
// lock while it reopens p.
int Job::acquireFd(Node* p, Share& s, Lock& lk) {
  // Being reopened from below costs two or three calls: far cheaper than
  // from above.
  while (p->fd < 0 && p->regaining) regainCv_.wait(lk);
  if (p->fd >= 0) {
    ++p->users;
    return p->fd;
  }
  // p was closed to keep descriptors bounded: reopen it from the nearest
  // ancestor still open (the root always is), through paths of a few
  // kilobytes. Of the folders on the way, those 1, 2, 4, 8 ... levels above
  // p that still have subfolders to open stay open, so that the next reopen
  // nearby starts close by. Otherwise, on a deep tree, folders near each
  // other would each be reopened from far above, again and again.
  std::vector<Node*> chain;  // p first
  for (Node* a = p; a->fd < 0; a = a->parent) chain.push_back(a);
  Node* base = chain.back()->parent;
  ++base->users;
  int baseFd = base->fd;
  lk.unlock();
  afterUnlock(s, lk);
  int fd = baseFd;
  for (std::size_t i = chain.size(); i > 0;) {
    const std::size_t stop = i == 1 ? 0 : std::bit_floor(i - 1);
    const int next = openChain(fd, chain, i - 1, stop, s);
    const int err = errno;
    if (fd != baseFd) ::close(fd);
    fd = next;
    if (fd < 0) {
      relock(lk);
      useDone(base, s);
      return -err;
    }
    i = stop;
    Node* c = chain[stop];
    relock(lk);
    if (stop != 0 && c->fd < 0 && c->pending == 0) {  // nothing left to open in it: not worth keeping
      lk.unlock();
      continue;
    }
    if (c->fd < 0) {
      c->fd = fd;
      ++c->users;
      hold(c, s);
    } else {
      s.toClose.push_back(fd);  // another thread reopened it meanwhile
      ++c->users;
    }
    useDone(base, s);
    base = c;
    baseFd = fd = c->fd;
    if (stop == 0) break;
    lk.unlock();
    afterUnlock(s, lk);
  }
  return p->fd;
}

// Opens chain[to] from dirFd, the folder above chain[from], through the
// names from chain[from] down to chain[to]; without the lock (names never
// change). -1 and errno on failure.
int Job::openChain(int dirFd, const std::vector<Node*>& chain, std::size_t from, std::size_t to, Share& s) {
  int fd = dirFd;
  std::string piece;
  for (std::size_t i = from + 1; i-- > to;) {
    piece += chain[i]->name;
    const bool last = i == to;
    if (!last && piece.size() + chain[i - 1]->name.size() < kPieceBytes) {
      piece += '/';
      continue;
    }
    const int next = openFolderPath(fd, piece);
    const int err = errno;
    ++s.reopenCalls;
    if (fd != dirFd) ::close(fd);
    errno = err;
    if (next < 0) return -1;
    fd = next;
    piece.clear();
  }
  return fd;
}

void Job::useDone(Node* n, Share& s) {
  --n->users;
  if (n->users == 0 && n->pending == 0 && n->fd >= 0 && !n->pinned) {
    s.toClose.push_back(n->fd);
    n->fd = -1;
  }
}

void Job::hold(Node* n, Share& s) {
  if (n->pinned) return;  // the root stays open and is never counted
  n->held = true;
  n->prevHeld = heldTail_;
  n->nextHeld = nullptr;
  if (heldTail_) {
    heldTail_->nextHeld = n;
  } else {
    heldHead_ = n;
  }
  heldTail_ = n;
  ++heldCount_;
  // Over the cap: close the oldest idle folders; in a depth-first walk they
  // are the shallowest, the least likely to be needed soon.
  Node* v = heldHead_;
  while (heldCount_ > heldCap_ && v) {
    Node* next = v->nextHeld;
    if (v->users == 0) evict(v, s);
    v = next;
  }
}

void Job::unlinkHeld(Node* n) {
  if (n->prevHeld) {
    n->prevHeld->nextHeld = n->nextHeld;
  } else {
    heldHead_ = n->nextHeld;
  }
  if (n->nextHeld) {
    n->nextHeld->prevHeld = n->prevHeld;
  } else {
    heldTail_ = n->prevHeld;
  }
  n->prevHeld = n->nextHeld = nullptr;
  n->held = false;
  --heldCount_;
}

void Job::evict(Node* n, Share& s) {
  unlinkHeld(n);
  if (!n->hasId) {
    struct stat st {};
    if (::fstat(n->fd, &st) == 0) {
      n->dev = st.st_dev;
      n->ino = st.st_ino;
      n->hasId = true;
    }
  }
  s.toClose.push_back(n->fd);
  n->fd = -1;
}

void Job::evictAllIdle(Share& s) {
  for (Node* v = heldHead_; v;) {
    Node* next = v->nextHeld;
    if (v->users == 0) evict(v, s);
    v = next;
  }
}

// n is read and all its subfolders are opened.
void Job::finishNode(Node* n, Share& s) {
  if (n->held) unlinkHeld(n);
  if (!n->pinned && n->fd >= 0 && n->users == 0) {
    // The nearest ancestor still waiting to open subfolders is where the
    // walk goes next. If it was closed early, climbing to it through ".."
    // costs a call per level between; reopening it from above, one per level
    // of its depth.
    constexpr int kMaxClimb = 64;
    Node* a = n->parent;
    int levels = 1;
    while (a && a->pending == 0 && levels < kMaxClimb) {
      a = a->parent;
      ++levels;
    }
    if (a && a->pending > 0 && a->fd < 0 && a->hasId && !a->regaining && !stop_.load(std::memory_order_relaxed)) {
      ++a->refs;
      a->regaining = true;
      s.toRegain.push_back(Share::Regain{n->fd, a, levels});
    } else {
      s.toClose.push_back(n->fd);
    }
    n->fd = -1;
  }
  unref(n);
}

// One subfolder of p has been opened (or given up on).
void Job::childDone(Node* p, Share& s) {
  --p->pending;
  if (p->pending == 0) finishNode(p, s);
}

void Job::unref(Node* n) {
  while (n && --n->refs == 0) {
    Node* p = n->parent;
    delete n;
    n = p;
  }
}

void Job::pushChildren(Node* n, Share& s) {
  const auto k = static_cast<int>(s.children.size());
  n->pending += k;
  n->refs += k;
  for (Node* c : s.children) {
    c->parent = n;
    stack_.push_back(Item{c, false, {}});
  }
  s.children.clear();
  for (unsigned i = 0; i < idle_ && i < static_cast<unsigned>(k); ++i) workCv_.notify_one();
}

// Work that needs no lock, done right after releasing it.
void Job::afterUnlock(Share& s, Lock& lk) {
  for (const int fd : s.toClose) ::close(fd);
  s.toClose.clear();
  if (s.toRegain.empty()) return;
  std::vector<Share::Regain> regain;
  regain.swap(s.toRegain);
  for (const auto& [childFd, p, levels] : regain) {
    int up = childFd;
    s.reopenCalls += static_cast<std::uint64_t>(levels);
    for (int i = 0; i < levels && up >= 0; ++i) {
      const int next = ::openat(up, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(up);
      up = next;
    }
    struct stat st {};
    if (up >= 0 && (::fstat(up, &st) != 0 || st.st_dev != p->dev || st.st_ino != p->ino)) {
      ::close(up);  // not the same folder any more (moved meanwhile)
      up = -1;
    }
    relock(lk);
    p->regaining = false;
    regainCv_.notify_all();
    if (up >= 0 && p->fd < 0 && p->pending > 0) {
      p->fd = up;
      hold(p, s);
      up = -1;
    }
    unref(p);
    lk.unlock();
    if (up >= 0) ::close(up);
    for (const int fd : s.toClose) ::close(fd);
    s.toClose.clear();
  }
}

// A thread leaves the job: its counts go into the job's. Lock held.
void Job::leave(Share& s) {
  for (Node* c : s.children) delete c;  // found after a failure: never shared
  s.children.clear();
  publishProgress(s);
  bytes_ += s.bytes;
  files_ += s.files;
  reopenCalls_ += s.reopenCalls;
  s.reopenCalls = 0;
  linked_.insert(linked_.end(), s.linked.begin(), s.linked.end());
  s.bytes = s.files = 0;
  s.linked.clear();
}

Result<std::uint64_t> Job::finish(int rootFd, SizeQueryControl* control) {
  Share s(nullptr);
  {
    Lock lk(mu_);
    // Left over only when the walk stopped early: give every item back so
    // that all folders are closed and freed.
    while (!stack_.empty()) {
      Item item = std::move(stack_.back());
      stack_.pop_back();
      Node* n = item.node;
      if (item.opened) {
        --n->users;
        --n->pending;
        if (n->pending == 0) finishNode(n, s);
      } else {
        childDone(n->parent, s);
        unref(n);
      }
    }
  }
  for (const int fd : s.toClose) ::close(fd);
  for (const auto& r : s.toRegain) ::close(r.fd);  // cannot happen once stopped; kept safe
  ::close(rootFd);
  if (error_) return *error_;

  // Each hard-linked inode once.
  std::sort(linked_.begin(), linked_.end(), [](const LinkedFile& a, const LinkedFile& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
  });
  std::uint64_t total = bytes_;
  std::uint64_t files = files_;
  for (std::size_t i = 0; i < linked_.size(); ++i) {
    if (i > 0 && linked_[i].dev == linked_[i - 1].dev && linked_[i].ino == linked_[i - 1].ino) continue;
    total += linked_[i].size;
    ++files;
  }
  if (control) {
    control->files.store(files, std::memory_order_relaxed);
    control->bytes.store(total, std::memory_order_relaxed);
  }
  return total;
}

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

std::atomic<WorkerPool*> gPool{nullptr};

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

// Blocks this process has read from disk so far; it rises only while a walk
// waits on the disk, never on a tree already in the page cache.
std::uint64_t blocksRead() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::uint64_t>(ru.ru_inblock);
}

// Threads of this process in uninterruptible sleep right now: waiting for a
// disk or a network file system to answer, not for a lock or a processor.
unsigned threadsWaiting() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  unsigned waiting = 0;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const int fd = ::openat(::dirfd(tasks), (std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    const char* end = std::strrchr(text, ')');  // the state follows the name, which may hold anything
    waiting += end && end[1] == ' ' && end[2] == 'D';
  }
  ::closedir(tasks);
  return waiting;
}

// File systems where every call may wait on a network or another process:
// a walk there wants many calls in flight from the start.
bool waitsOnOthers(long fsType) {
  constexpr long kCifs = 0xFF534D42;
  constexpr long kSmb2 = 0xFE534D42;
  constexpr long kFuse = 0x65735546;
  constexpr long kNinep = 0x01021997;
  constexpr long kCeph = 0x00c36400;
  constexpr long kLustre = 0x0BD00BD0;
  constexpr long kGpfs = 0x47504653;
  switch (fsType) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case kCifs:
    case kSmb2:
    case kFuse:
    case kNinep:
    case kCeph:
    case kLustre:
    case kGpfs:
      return true;
    default:
      return false;
  }
}

// Chooses the thread count while a walk runs. Threads that wait on the
// file system (a disk, a network) more than a little of the time mean that
// more calls in flight may walk faster: it doubles the count, and keeps the
// new one only if the entries walked per second rose with it. Reads from
// the disk go to the most threads at once, as a cold disk always gains.
class ThreadGovernor {
 public:
  ThreadGovernor(unsigned threads, unsigned most) : threads_(threads), most_(most), blocksAt_(blocksRead()) {}
  unsigned threads() const { return threads_; }
  // Called every few milliseconds; returns the thread count wanted now.
  unsigned sample(std::uint64_t entries);

 private:
  static constexpr auto kLook = std::chrono::milliseconds(4);     // between looks at the threads
  static constexpr auto kPeriod = std::chrono::milliseconds(20);  // between decisions
  static constexpr double kWaitingShare = 0.25;  // of the threads, on average, to try more
  static constexpr double kGain = 1.2;           // rate a trial must reach, over the one before it

  void decide(double rate, double waitingShare);

  unsigned threads_;
  const unsigned most_;
  unsigned before_ = 0;  // the count before a trial; 0 outside one
  double rateBefore_ = 0;
  bool settling_ = false;  // the period just after a change: new threads start
  unsigned restFor_ = 0;
  unsigned restAfterFailure_ = 1;
  Clock::time_point at_ = Clock::now();
  Clock::time_point lookedAt_ = at_;
  unsigned looks_ = 0;
  unsigned waiting_ = 0;
  std::uint64_t entriesAt_ = 0;
  std::uint64_t blocksAt_;
};

unsigned ThreadGovernor::sample(std::uint64_t entries) {
  const Clock::time_point now = Clock::now();
  if (threads_ >= most_ && before_ == 0) return threads_;
  if (now - lookedAt_ >= kLook) {
    lookedAt_ = now;
    waiting_ += threadsWaiting();
    ++looks_;
  }
  if (now - at_ < kPeriod || looks_ == 0) return threads_;
  const std::uint64_t blocks = blocksRead();
  if (blocks > blocksAt_ && before_ == 0) {
    threads_ = most_;
  } else {
    const double rate = static_cast<double>(entries - entriesAt_) / std::chrono::duration<double>(now - at_).count();
    decide(rate, static_cast<double>(waiting_) / (static_cast<double>(looks_) * threads_));
  }
  at_ = now;
  entriesAt_ = entries;
  blocksAt_ = blocks;
  looks_ = waiting_ = 0;
  return threads_;
}

void ThreadGovernor::decide(double rate, double waitingShare) {
  if (settling_) {
    settling_ = false;
  } else if (before_ != 0) {
    if (rate < rateBefore_ * kGain) {  // no faster: back, and wait longer before the next trial
      threads_ = before_;
      restFor_ = restAfterFailure_;
      restAfterFailure_ *= 2;
    }
    before_ = 0;
  } else if (restFor_ > 0) {
    --restFor_;
  } else if (waitingShare >= kWaitingShare) {
    before_ = threads_;
    rateBefore_ = rate;
    threads_ = std::min(most_, threads_ * 2);
    settling_ = true;
  }
}

}  // namespace

Result<std::uint64_t> walkFolderSize(const std::string& path, SizeQueryControl* control, const WalkOptions& options) {
  if (control && control->cancel.load()) return Error(ErrorCode::Interrupted);
  const Clock::time_point started = Clock::now();
  if (control) {
    control->files.store(0, std::memory_order_relaxed);
    control->bytes.store(0, std::memory_order_relaxed);
  }

  const int rootFd = openAnyLength(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return Error::fromErrno(errno);
  struct stat st {};
  if (::fstat(rootFd, &st) != 0) {
    const Error e = Error::fromErrno(errno);
    ::close(rootFd);
    return e;
  }
  struct statfs fs {};
  const bool typed = ::fstatfs(rootFd, &fs) == 0;
  if (typed && isPseudoFileSystem(static_cast<long>(fs.f_type))) {
    // Nothing in a pseudo file system takes disk space.
    ::close(rootFd);
    return std::uint64_t{0};
  }

  const FdBudget budget = fdBudget();
  Job job(control, budget.heldCap);
  job.start(rootFd, st);

  const auto pumpInterval =
      std::max(control ? control->pumpInterval : std::chrono::milliseconds(20), std::chrono::milliseconds(1));
  const bool pumps = control && control->pump;
  const Clock::duration solo = std::min<Clock::duration>(kSoloTime, pumpInterval);

  const auto finish = [&](unsigned threads) {
    auto result = job.finish(rootFd, control);
    if (options.stats) *options.stats = WalkStats{threads, job.reopenCalls()};
    return result;
  };
  const std::uint64_t blocksBefore = options.threads == 0 ? blocksRead() : 0;
  Share mine(threadBuffer());
  job.walk(mine, started + solo);
  if (job.finished()) return finish(1);

  // Too big to do alone: hand over to the pool and keep the caller's window
  // alive. One thread per core to begin with, unless the walk already waits
  // on the disk or the file system is one where every call waits: then as
  // many as the budget allows, so that many calls are in flight at once.
  const bool chooses = options.threads == 0;
  unsigned threads = chooses ? std::min(usableCoreCount(), budget.maxThreads) : std::min(options.threads, budget.maxThreads);
  if (chooses && (blocksRead() > blocksBefore || (typed && waitsOnOthers(static_cast<long>(fs.f_type))))) {
    threads = budget.maxThreads;
  }
  ThreadGovernor governor(threads, budget.maxThreads);
  WorkerPool& pool = WorkerPool::get();
  const bool pooled = pool.want(&job, threads);

  Clock::time_point nextPump = started + pumpInterval;
  for (;;) {
    if (!pooled) {
      // No thread could be started: walk here, a pump interval at a time.
      job.walk(mine, Clock::now() + pumpInterval);
    }
    {
      Lock lk(job.mutex());
      if (pooled && !job.finishedLocked()) {
        Clock::time_point wake = Clock::now() + kWatchInterval;
        if (pumps) wake = std::min(wake, nextPump);
        job.doneSignal().wait_until(lk, wake);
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
  return finish(threads);
}

}  // namespace orvane
