#include "platform/posix/walk_job.h"

#include <dirent.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/file_system_kinds.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"

namespace orvane::walk {

namespace {

// Marks this thread in a call on the file system for its scope, in its slot
// of a watched walk (call_watch.h): a store to its own cache line at each
// end. The calls of reopening a folder closed early and of closing one are
// left unmarked: they are few, and the thread choice counts the calls of
// threads that are waiting, not each call.
class InCall {
 public:
  explicit InCall(Share& s) : s_(s) { mark(); }
  ~InCall() { mark(); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  void mark() {
    if (s_.slot) s_.slot->calls.store(++s_.calls, std::memory_order_relaxed);
  }
  Share& s_;
};

// What f returns, called with this thread marked in a call.
template <class F>
auto marked(Share& s, F f) {
  InCall in(s);
  return f();
}

}  // namespace

void Job::start(int rootFd, const struct stat& st) {
  JobLock lk(mu_);
  rootFd_ = rootFd;
  root_ = new Node;
  root_->fd = rootFd;
  root_->dev = st.st_dev;
  root_->ino = st.st_ino;
  root_->hasId = true;
  root_->idAtOpen = true;
  root_->pinned = true;
  root_->users = 1;
  root_->pending = 1;
  stack_.push_back(Item{root_, true, {}});
}

const CallSlots& Job::watchCalls() {
  JobLock lk(mu_);
  if (!callSlots_) callSlots_ = std::make_unique<CallSlots>(kMaxThreads);
  return *callSlots_;
}

void Job::walk(Share& s, std::optional<Clock::time_point> deadline) {
  JobLock lk(mu_);
  const bool pooled = !deadline;
  if (pooled) ++walkers_;
  if (pooled && callSlots_) {
    s.slot = callSlots_->claim(::gettid());
    if (s.slot) s.calls = s.slot->calls.load(std::memory_order_relaxed);
  }
  const auto tooMany = [&]() REQUIRES(jobLock) { return pooled && walkers_ > allowed_.load(std::memory_order_relaxed); };
  for (;;) {
    Item item;
    if (s.next) {
      // A subfolder of the folder just walked: walked on here, with no
      // other thread woken for it nor the stack's round trip.
      if (finished_ || tooMany()) break;
      item = std::move(*s.next);
      s.next.reset();
    } else {
      while (stack_.empty() && inflight_ > 0 && !finished_ && !tooMany()) {
        ++idle_;
        mu_.wait(workCv_);
        --idle_;
      }
      if (finished_) break;
      // Before a thread too many leaves: the last folder may just have been
      // walked by it, and the threads waiting for more would wait for ever.
      if (stack_.empty() && inflight_ == 0) {  // the whole tree is done
        endLocked();
        break;
      }
      if (tooMany()) break;
      item = std::move(stack_.back());
      stack_.pop_back();
      ++inflight_;
    }
    const bool onTime = run(item, s, deadline);
    if (!s.next) --inflight_;
    if (!s.fds.toRegain.empty()) {
      // Before the next pop: it is most likely a subfolder of the folder
      // being regained.
      lk.unlock();
      held_.settle(s.fds);
      lk.lock();
    }
    if (s.failure) {
      failLocked(*s.failure);
      s.failure.reset();
    }
    if (!onTime) break;
  }
  if (pooled) --walkers_;
  if (s.slot) {
    callSlots_->release(s.slot);
    s.slot = nullptr;
  }
  // A subfolder kept for this thread goes back to the stack for another
  // (or, once the walk has failed, for the job to free).
  if (s.next) {
    stack_.push_back(std::move(*s.next));
    s.next.reset();
    --inflight_;
  }
  // Leaving with work on the stack (one thread too many): the wake-up this
  // thread may have taken goes to another.
  if (!stack_.empty()) workCv_.notify_one();
  leave(s);
  lk.unlock();
  held_.settle(s.fds);
}

bool Job::run(Item& item, Share& s, const std::optional<Clock::time_point>& deadline) {
  Node* n = item.node;
  Node* parentInUse = nullptr;
  if (item.opened) {
    mu_.unlock();
    held_.settle(s.fds);
  } else if (openItem(n, s)) {
    parentInUse = n->parent;
  } else {
    mu_.lock();
    return true;
  }

  std::vector<char> rest;
  const bool handedOver = readFolder(n, item.leftover, s, deadline, &rest);
  publishProgress(s);

  mu_.lock();
  if (parentInUse) {
    held_.release(parentInUse, s.fds);
    childDone(parentInUse, s);
  }
  // The last subfolder found is walked next by this thread: on a tree with
  // no breadth (a chain of folders) no level is handed over.
  if (!s.children.empty()) pushChildren(n, s, !handedOver && !s.failure && !stopping(s));
  if (handedOver) {
    stack_.push_back(Item{n, true, std::move(rest)});
    return false;
  }
  --n->users;
  --n->pending;
  if (n->pending == 0) {
    finishNode(n, s);
  } else {
    held_.hold(n, s.fds);
  }
  return !(deadline && Clock::now() >= *deadline);
}

bool Job::openItem(Node* n, Share& s) {
  Node* p = n->parent;
  const int pfd = held_.acquire(p, s.fds);
  if (pfd < 0) {
    if (-pfd != ENOENT) noteFailure(s, -pfd);
    childDone(p, s);
    unref(n);
    mu_.unlock();
    held_.settle(s.fds);
    return false;
  }
  const dev_t pdev = p->dev;
  mu_.unlock();
  held_.settle(s.fds);
  int err = 0;
  const int fd = openSubfolder(pfd, pdev, n, s, &err);
  if (fd < 0) {
    if (err != 0 && err != ENOENT) noteFailure(s, err);
    publishProgress(s);
    JobLock lk(mu_);
    held_.release(p, s.fds);
    childDone(p, s);
    unref(n);
    lk.unlock();
    held_.settle(s.fds);
    return false;
  }
  return true;
}

void Job::adopt(Node* n, int fd, const struct stat* st) {
  n->fd = fd;
  n->users = 1;
  n->pending = 1;
  if (st) {
    n->dev = st->st_dev;
    n->ino = st->st_ino;
    n->hasId = true;
    n->idAtOpen = true;
  }
}

int Job::openSubfolder(int pfd, dev_t pdev, Node* n, Share& s, int* err) {
  const auto open = [&] {
    InCall in(s);
    UniqueFd fd(retryInterrupted([&] { return ::openat(pfd, n->name.c_str(), kOpenDirFlags); }));
    *err = fd ? 0 : errno;
    return fd;
  };
  UniqueFd fd = open();
  if (!fd && (*err == EMFILE || *err == ENFILE)) {
    {
      JobLock lk(mu_);
      held_.closeIdle(s.fds);
    }
    held_.settle(s.fds);
    fd = open();
  }
  if (!fd && (*err == ENOTDIR || *err == ELOOP)) {
    // No longer a folder (replaced meanwhile): count it as what it is now.
    statEntry(pfd, n->name.c_str(), s, false);
    *err = 0;
    return -1;
  }
  if (!fd) return -1;
  struct stat st {};
  const bool known = marked(s, [&] { return retryInterrupted([&] { return ::fstat(fd.get(), &st); }); }) == 0;
  // A folder that is its own ancestor again would lead round and round.
  if (loops_.returnsToAncestor(n, known ? &st : nullptr)) return -1;
  // Only where the device changes (a mount point) can a folder lead into a
  // pseudo file system; statfs is asked there alone, as it is far dearer
  // than fstat (ext4 sums its free-space counters under a lock).
  struct statfs fs {};
  if ((!known || st.st_dev != pdev) &&
      marked(s, [&] { return retryInterrupted([&] { return ::fstatfs(fd.get(), &fs); }); }) == 0 &&
      isPseudoFileSystem(static_cast<long>(fs.f_type))) {
    return -1;
  }
  const int opened = fd.release();
  adopt(n, opened, known ? &st : nullptr);
  return opened;
}

bool Job::readFolder(Node* n, std::vector<char>& leftover, Share& s, const std::optional<Clock::time_point>& deadline,
                     std::vector<char>* rest) {
  const int fd = fdInUse(n);
  unsigned sinceCheck = 0;
  for (;;) {
    if (stopping(s)) break;
    const char* data;
    std::size_t length;
    if (!leftover.empty()) {
      data = leftover.data();
      length = leftover.size();
    } else {
      if (deadline && Clock::now() >= *deadline) return true;
      const ssize_t got = [&] {
        InCall in(s);
        return retryInterrupted([&] { return ::getdents64(fd, s.buffer, kDirentBufferBytes); });
      }();
      if (got < 0) {
        if (errno != ENOENT) noteFailure(s, errno);  // ENOENT: the folder was removed meanwhile
        break;
      }
      if (got == 0) break;
      // A large folder: let other threads start on the subfolders found so far.
      if (!s.children.empty()) {
        JobLock lk(mu_);
        pushChildren(n, s);
      }
      data = s.buffer;
      length = static_cast<std::size_t>(got);
    }

    for (std::size_t pos = 0; pos < length;) {
      if (++sinceCheck == 64) {
        sinceCheck = 0;
        if (stopping(s)) break;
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
      lookAt(fd, name, entry.d_type, s);
      if (s.failure) return false;
    }
    leftover.clear();
    if (s.failure) break;
  }
  if (!s.failure && s.cancel && s.cancel->load(std::memory_order_relaxed)) {
    s.failure = Error(ErrorKind::Interrupted);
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
  const int rc = [&] {
    InCall in(s);
    return retryInterrupted([&] { return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT); });
  }();
  if (rc != 0) {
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
  progressFiles_.fetch_add(s.unpublishedFiles, std::memory_order_relaxed);
  // The running count stays at 2^64 - 1 rather than wrap round to a small
  // number.
  std::uint64_t shown = progressBytes_.load(std::memory_order_relaxed);
  while (!progressBytes_.compare_exchange_weak(shown, (ByteCount(shown) + s.unpublishedBytes).saturated64(),
                                               std::memory_order_relaxed)) {
  }
  s.unpublishedFiles = 0;
  s.unpublishedBytes = 0;
}

namespace {

// A refusal wins over any other failure met at the same time: it is the one
// a caller tells apart.
void keepFailure(std::optional<Error>& kept, const Error& e) {
  if (!kept || (e.isPermissionDenied() && !kept->isPermissionDenied())) kept = e;
}

}  // namespace

void Job::noteFailure(Share& s, int err) {
  keepFailure(s.failure, Error::fromErrno(err));
  stop_.store(true, std::memory_order_relaxed);
}

void Job::failLocked(const Error& e) {
  keepFailure(error_, e);
  stop_ = true;
  endLocked();
}

void Job::endLocked() {
  finished_ = true;
  done_ = true;
  workCv_.notify_all();
  doneCv_.notify_all();
}

// n is read and all its subfolders are opened.
void Job::finishNode(Node* n, Share& s) {
  held_.finished(n, s.fds, stop_.load(std::memory_order_relaxed));
  unref(n);
}

// One subfolder of p has been opened (or given up on).
void Job::childDone(Node* p, Share& s) {
  --p->pending;
  if (p->pending == 0) finishNode(p, s);
}

void Job::pushChildren(Node* n, Share& s, bool keepOne) {
  const auto k = static_cast<int>(s.children.size());
  n->pending += k;
  n->refs += k;
  const std::uint32_t bitsBelow = LoopCheck::ancestorBitsBelow(n);
  for (Node* c : s.children) {
    c->parent = n;
    c->depth = n->depth + 1;
    c->ancestorBits = bitsBelow;
  }
  if (keepOne) {
    s.next = Item{s.children.back(), false, {}};
    s.children.pop_back();
  }
  for (Node* c : s.children) stack_.push_back(Item{c, false, {}});
  const auto shared = static_cast<unsigned>(s.children.size());
  s.children.clear();
  for (unsigned i = 0; i < idle_ && i < shared; ++i) workCv_.notify_one();
}

// A thread leaves the job: its counts go into the job's. Lock held.
void Job::leave(Share& s) {
  for (Node* c : s.children) delete c;  // found after a failure: never shared
  s.children.clear();
  publishProgress(s);
  bytes_ += s.bytes;
  files_ += s.files;
  reopenCalls_ += s.fds.reopenCalls;
  s.fds.reopenCalls = 0;
  linked_.insert(linked_.end(), s.linked.begin(), s.linked.end());
  s.bytes = 0;
  s.files = 0;
  s.linked.clear();
}

Job::~Job() {
  Share s(nullptr);
  JobLock lk(mu_);
  // Left over only when the walk stopped early: give every item back so
  // that all folders are closed and freed. No thread is in the job any more.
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
  if (rootFd_ >= 0) s.fds.toClose.push_back(rootFd_);
  lk.unlock();
  held_.settle(s.fds);
}

Result<FolderSize> Job::finish(SizeQueryControl* control) {
  JobLock lk(mu_);
  // Every other descriptor was closed as the threads left; the pool may
  // still hold the job a moment longer, the caller's descriptors not.
  if (stack_.empty() && rootFd_ >= 0) {
    ::close(rootFd_);
    rootFd_ = -1;
  }
  if (error_) return *error_;

  // Each hard-linked inode once.
  std::sort(linked_.begin(), linked_.end(), [](const LinkedFile& a, const LinkedFile& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
  });
  ByteCount total = bytes_;
  std::uint64_t files = files_;
  for (std::size_t i = 0; i < linked_.size(); ++i) {
    if (i > 0 && linked_[i].dev == linked_[i - 1].dev && linked_[i].ino == linked_[i - 1].ino) continue;
    total += linked_[i].size;
    ++files;
  }
  if (control) {
    control->files.store(files, std::memory_order_relaxed);
    control->bytes.store(total.saturated64(), std::memory_order_relaxed);
  }
  return FolderSize{total, files};
}

}  // namespace orvane::walk
