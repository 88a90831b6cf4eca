// The held-descriptor cache of a walk job. A folder's descriptor stays open
// while some of its subfolders are still unopened; at most heldCap of these
// wait open and idle, and past that the oldest idle ones are closed. A
// closed folder is reopened when a subfolder of it comes up: from a finished
// child through "..", or from the nearest open ancestor through paths of a
// few kilobytes, keeping a few ancestors on the way open, so that a reopen
// costs a few calls however deep the tree. Open descriptors stay bounded
// however deep the tree and however long its paths.
//
// Descriptors are plain integers here rather than owned objects: they move
// between folders, threads and the lists of what to close once the job's
// mutex is released, and every one is closed in exactly one place
// (afterUnlock, or finish at the end).

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "platform/posix/interrupted.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/walk_job.h"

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
    if (retryInterrupted([&] { return ::fstat(n->fd, &st); }) == 0) {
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

// Reopens the ancestors finishNode picked, each from a finished child's
// descriptor through "..": a call per level between, where reopening from
// above would cost one per level of its depth. Called without the lock.
void Job::regainAncestors(Share& s, Lock& lk) {
  std::vector<Share::Regain> regain;
  regain.swap(s.toRegain);
  for (const auto& [childFd, p, levels] : regain) {
    UniqueFd up(childFd);
    s.reopenCalls += static_cast<std::uint64_t>(levels);
    for (int i = 0; i < levels && up; ++i) {
      up = UniqueFd(retryInterrupted([&] { return ::openat(up.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    }
    struct stat st {};
    if (up && (retryInterrupted([&] { return ::fstat(up.get(), &st); }) != 0 || st.st_dev != p->dev || st.st_ino != p->ino)) {
      up.reset();  // not the same folder any more (moved meanwhile)
    }
    relock(lk);
    p->regaining = false;
    regainCv_.notify_all();
    if (up && p->fd < 0 && p->pending > 0) {
      p->fd = up.release();
      hold(p, s);
    }
    unref(p);
    lk.unlock();
    up.reset();
    for (const int fd : s.toClose) ::close(fd);
    s.toClose.clear();
  }
}

}  // namespace orvane::walk
