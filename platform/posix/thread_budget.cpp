#include "platform/posix/thread_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/unique_fd.h"

namespace orvane::walk {

namespace {

using Clock = std::chrono::steady_clock;

// How long a count of the user's threads is trusted.
constexpr auto kCountKept = std::chrono::seconds(1);

// The number after `key` in a /proc/PID/status text, or -1.
long statusField(const char* text, const char* key) {
  const char* at = std::strstr(text, key);
  return at ? std::strtol(at + std::strlen(key), nullptr, 10) : -1;
}

// Threads of all processes whose real user is this process's: what
// RLIMIT_NPROC counts. Processes that end meanwhile are passed over.
long userThreads() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  const long uid = static_cast<long>(::getuid());
  long threads = 0;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const UniqueFd status(::openat(::dirfd(proc), (std::string(e->d_name) + "/status").c_str(), O_RDONLY | O_CLOEXEC));
    if (!status) continue;
    char text[4096];
    const ssize_t got = ::read(status.get(), text, sizeof text - 1);
    if (got <= 0) continue;
    text[got] = '\0';
    if (statusField(text, "\nUid:") != uid) continue;  // the real user comes first
    threads += std::max(1L, statusField(text, "\nThreads:"));
  }
  ::closedir(proc);
  return threads;
}

}  // namespace

unsigned threadBudget(unsigned most, unsigned poolThreads) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NPROC, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return most;
  static std::mutex mu;
  static Clock::time_point countedAt;
  static long others = -1;  // the user's threads but the pool's, when last counted
  static pid_t countedIn = 0;
  static uid_t countedFor = 0;
  std::lock_guard lk(mu);
  const Clock::time_point now = Clock::now();
  // A forked child, or one that changed its user, counts afresh.
  if (others < 0 || now - countedAt >= kCountKept || countedIn != ::getpid() || countedFor != ::getuid()) {
    others = std::max(0L, userThreads() - static_cast<long>(poolThreads));
    countedAt = now;
    countedIn = ::getpid();
    countedFor = ::getuid();
  }
  const long limit = static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1u << 30));
  // A quarter of the limit, and at least 16, stays for everything else.
  const long margin = std::max(16L, limit / 4);
  return static_cast<unsigned>(std::clamp(limit - others - margin, 0L, static_cast<long>(most)));
}

}  // namespace orvane::walk
