#include "platform/posix/held_folders.h"

#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>

#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"

namespace orvane::walk {

namespace {

// Longest path of several names given to one call when a folder is reopened.
constexpr std::size_t kPieceBytes = 2048;

// Opens the folder at rel, one name or several joined by "/" below dirFd,
// following a symlink at no level (as one openat per name would). -1 and
// errno on failure.
int openFolderPath(int dirFd, const std::string& rel) {
  if (rel.find('/') == std::string::npos) return retryInterrupted([&] { return ::openat(dirFd, rel.c_str(), kOpenDirFlags); });
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kOpenDirFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = retryInterrupted([&] { return ::syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how); });
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    noOpenat2 = true;  // an older kernel, or a sandbox that forbids the call
  }
  UniqueFd current;  // not open while still at dirFd
  for (std::size_t at = 0; at <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', at), rel.size());
    const std::string name = rel.substr(at, end - at);
    UniqueFd next(retryInterrupted([&] { return ::openat(current ? current.get() : dirFd, name.c_str(), kOpenDirFlags); }));
    if (!next) return -1;  // the owner keeps errno as it closes
    current = std::move(next);
    at = end + 1;
  }
  return current.release();
}

}  // namespace

FdBudget fdBudget() {
  rlimit rl{};
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) soft = rl.rlim_cur;
  const unsigned budget = static_cast<unsigned>(std::min<rlim_t>(soft / 2, 1u << 20));
  const unsigned maxThreads = std::clamp(budget / 8, 1u, kMaxThreads);
  const unsigned rest = budget > maxThreads * 3 ? budget - maxThreads * 3 : 0;
  return {maxThreads, std::clamp(rest, 8u, 256u)};
}

void unref(Node* n) {
  while (n && --n->refs == 0) {
    Node* p = n->parent;
    delete n;
    n = p;
  }
}

int HeldFolders::acquire(Node* p, FdChores& c) {
  // Being reopened from below costs two or three calls: far cheaper than
  // from above.
  while (p->fd < 0 && p->regaining) mu_.wait(regained_);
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
  Node* base = chain.back()->parent;  // open, and in use by this thread
  ++base->users;
  int from = base->fd;  // where the next step starts
  mu_.unlock();
  settle(c);
  UniqueFd loose;  // from, while it is no folder's own
  for (std::size_t i = chain.size();;) {
    const std::size_t stop = i == 1 ? 0 : std::bit_floor(i - 1);
    loose = UniqueFd(openChain(from, chain, i - 1, stop, c));
    const int err = errno;
    if (!loose) {
      mu_.lock();
      release(base, c);
      return -err;
    }
    from = loose.get();
    i = stop;
    Node* k = chain[stop];
    mu_.lock();
    if (stop != 0 && k->fd < 0 && k->pending == 0) {  // nothing left to open in it: not worth keeping
      mu_.unlock();
      continue;
    }
    ++k->users;  // before hold, which closes only folders nobody uses
    if (k->fd < 0) {
      k->fd = loose.release();
      hold(k, c);
    } else {
      c.toClose.push_back(loose.release());  // another thread reopened it meanwhile
    }
    release(base, c);
    base = k;
    from = k->fd;
    if (stop == 0) return p->fd;
    mu_.unlock();
    settle(c);
  }
}

// Opens chain[to] from dirFd, the folder above chain[from], through the
// names from chain[from] down to chain[to]; without the lock (names never
// change). -1 and errno on failure.
int HeldFolders::openChain(int dirFd, const std::vector<Node*>& chain, std::size_t from, std::size_t to,
                           FdChores& c) {
  UniqueFd reached;  // not open while still at dirFd
  std::string piece;
  for (std::size_t i = from + 1; i-- > to;) {
    piece += chain[i]->name;
    const bool last = i == to;
    if (!last && piece.size() + chain[i - 1]->name.size() < kPieceBytes) {
      piece += '/';
      continue;
    }
    UniqueFd next(openFolderPath(reached ? reached.get() : dirFd, piece));
    ++c.reopenCalls;
    if (!next) return -1;  // the owner keeps errno as it closes
    reached = std::move(next);
    piece.clear();
  }
  return reached.release();
}

void HeldFolders::release(Node* n, FdChores& c) {
  --n->users;
  if (n->users == 0 && n->pending == 0 && n->fd >= 0 && !n->pinned) {
    c.toClose.push_back(n->fd);
    n->fd = -1;
  }
}

void HeldFolders::hold(Node* n, FdChores& c) {
  if (n->pinned) return;  // the root stays open and is never counted
  n->held = true;
  n->prevHeld = tail_;
  n->nextHeld = nullptr;
  if (tail_) {
    tail_->nextHeld = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  ++count_;
  // Over the cap: close the oldest idle folders; in a depth-first walk they
  // are the shallowest, the least likely to be needed soon.
  closeOldest(cap_, c);
}

void HeldFolders::closeOldest(unsigned keep, FdChores& c) {
  for (Node* v = head_; count_ > keep && v;) {
    Node* next = v->nextHeld;
    if (v->users == 0) evict(v, c);
    v = next;
  }
}

void HeldFolders::unlink(Node* n) {
  if (n->prevHeld) {
    n->prevHeld->nextHeld = n->nextHeld;
  } else {
    head_ = n->nextHeld;
  }
  if (n->nextHeld) {
    n->nextHeld->prevHeld = n->prevHeld;
  } else {
    tail_ = n->prevHeld;
  }
  n->prevHeld = n->nextHeld = nullptr;
  n->held = false;
  --count_;
}

void HeldFolders::evict(Node* n, FdChores& c) {
  unlink(n);
  if (!n->hasId) {
    struct stat st {};
    const int fd = n->fd;
    if (retryInterrupted([&] { return ::fstat(fd, &st); }) == 0) {
      n->dev = st.st_dev;
      n->ino = st.st_ino;
      n->hasId = true;
    }
  }
  c.toClose.push_back(n->fd);
  n->fd = -1;
}

void HeldFolders::closeIdle(FdChores& c) { closeOldest(0, c); }

void HeldFolders::finished(Node* n, FdChores& c, bool stopping) {
  if (n->held) unlink(n);
  if (n->pinned || n->fd < 0 || n->users != 0) return;
  // The nearest ancestor still waiting to open subfolders is where the walk
  // goes next. If it was closed early, climbing to it through ".." costs a
  // call per level between; reopening it from above, one per level of its
  // depth.
  constexpr int kMaxClimb = 64;
  Node* a = n->parent;
  int levels = 1;
  while (a && a->pending == 0 && levels < kMaxClimb) {
    a = a->parent;
    ++levels;
  }
  if (a && a->pending > 0 && a->fd < 0 && a->hasId && !a->regaining && !stopping) {
    ++a->refs;
    a->regaining = true;
    c.toRegain.push_back(FdChores::Regain{n->fd, a, levels, a->dev, a->ino});
  } else {
    c.toClose.push_back(n->fd);
  }
  n->fd = -1;
}

void HeldFolders::settle(FdChores& c) {
  for (;;) {
    for (const int fd : c.toClose) ::close(fd);
    c.toClose.clear();
    if (c.toRegain.empty()) return;
    std::vector<FdChores::Regain> regains;
    regains.swap(c.toRegain);
    for (const FdChores::Regain& r : regains) regain(r, c);
  }
}

// Reopens an ancestor finished() picked from a finished child's descriptor
// through "..": a call per level between, where reopening from above would
// cost one per level of its depth.
void HeldFolders::regain(const FdChores::Regain& r, FdChores& c) {
  UniqueFd up(r.fd);
  c.reopenCalls += static_cast<std::uint64_t>(r.levels);
  for (int i = 0; i < r.levels && up; ++i) {
    up = UniqueFd(retryInterrupted([&] { return ::openat(up.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  }
  struct stat st {};
  if (up && (retryInterrupted([&] { return ::fstat(up.get(), &st); }) != 0 || st.st_dev != r.dev || st.st_ino != r.ino)) {
    up.reset();  // not the same folder any more (moved meanwhile)
  }
  JobLock lk(mu_);
  Node* p = r.node;
  p->regaining = false;
  regained_.notify_all();
  if (up && p->fd < 0 && p->pending > 0) {
    p->fd = up.release();
    hold(p, c);
  }
  unref(p);
}

}  // namespace orvane::walk
