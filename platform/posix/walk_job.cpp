#include "platform/posix/walk_job.h"

#include <dirent.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/file_system_kinds.h"
#include "platform/posix/interrupted.h"

namespace orvane::walk {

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
    if (finished_) break;
    // Before a thread too many leaves: the last folder may just have been
    // walked by it, and the threads waiting for more would wait for ever.
    if (stack_.empty() && inflight_ == 0) {  // the whole tree is done
      finished_ = true;
      done_ = true;
      workCv_.notify_all();
      doneCv_.notify_all();
      break;
    }
    if (tooMany()) break;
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
    if (!openItem(n, s, lk)) return true;
    parentInUse = n->parent;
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

bool Job::openItem(Node* n, Share& s, Lock& lk) {
  Node* p = n->parent;
  const int pfd = acquireFd(p, s, lk);
  if (pfd < 0) {
    if (-pfd != ENOENT) noteFailure(s, -pfd);
    childDone(p, s);
    unref(n);
    return false;
  }
  lk.unlock();
  afterUnlock(s, lk);
  int err = 0;
  const int fd = openSubfolder(pfd, p, n, s, lk, &err);
  if (fd < 0) {
    if (err != 0 && err != ENOENT) noteFailure(s, err);
    publishProgress(s);
    relock(lk);
    useDone(p, s);
    childDone(p, s);
    unref(n);
    return false;
  }
  n->fd = fd;  // n is still private to this thread: none of its children is shared yet
  n->users = 1;
  n->pending = 1;
  return true;
}

int Job::openSubfolder(int pfd, Node* p, Node* n, Share& s, Lock& lk, int* err) {
  int fd = retryInterrupted([&] { return ::openat(pfd, n->name.c_str(), kOpenDirFlags); });
  *err = fd < 0 ? errno : 0;
  if (fd < 0 && (*err == EMFILE || *err == ENFILE)) {
    relock(lk);
    evictAllIdle(s);
    lk.unlock();
    afterUnlock(s, lk);
    fd = retryInterrupted([&] { return ::openat(pfd, n->name.c_str(), kOpenDirFlags); });
    *err = fd < 0 ? errno : 0;
  }
  if (fd < 0 && (*err == ENOTDIR || *err == ELOOP)) {
    // No longer a folder (replaced meanwhile): count it as what it is now.
    statEntry(pfd, n->name.c_str(), s, false);
    *err = 0;
    return -1;
  }
  if (fd < 0) return -1;
  // Only where the device changes (a mount point) can a folder lead into a
  // pseudo file system; statfs is asked there alone, as it is far dearer
  // than fstat (ext4 sums its free-space counters under a lock).
  struct stat st {};
  const bool known = retryInterrupted([&] { return ::fstat(fd, &st); }) == 0;
  if (known) {
    n->dev = st.st_dev;
    n->ino = st.st_ino;
    n->hasId = true;
  }
  struct statfs fs {};
  if ((!known || st.st_dev != p->dev) && retryInterrupted([&] { return ::fstatfs(fd, &fs); }) == 0 &&
      isPseudoFileSystem(static_cast<long>(fs.f_type))) {
    ::close(fd);
    return -1;
  }
  return fd;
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
      const ssize_t got = retryInterrupted([&] { return ::getdents64(n->fd, s.buffer, kDirentBufferBytes); });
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
  if (retryInterrupted([&] { return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT); }) != 0) {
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
  if (!s.toRegain.empty()) regainAncestors(s, lk);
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

}  // namespace orvane::walk
