#include "platform/open_file_limit.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace orvane {

namespace {

// Enough for the size walk's most threads (three descriptors each) and its
// idle folders, in the half of the limit a walk takes.
constexpr rlim_t kWantedOpenFiles = 4096;

std::mutex gMutex;
std::optional<rlim_t> gSessionLimit;

}  // namespace

void raiseOpenFileLimit() {
  const std::lock_guard lock(gMutex);
  rlimit rl{};
  if (gSessionLimit || ::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  gSessionLimit = rl.rlim_cur;
  // Desktops often start programs with a soft limit of 1024 under a far
  // higher hard one.
  const rlim_t wanted = std::min(rl.rlim_max, kWantedOpenFiles);
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < wanted) {
    const rlimit raised{wanted, rl.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &raised);
  }
}

rlim_t sessionOpenFileLimit() {
  {
    const std::lock_guard lock(gMutex);
    if (gSessionLimit) return *gSessionLimit;
  }
  rlimit rl{};
  return ::getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_cur : RLIM_INFINITY;
}

}  // namespace orvane
