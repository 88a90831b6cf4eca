#include "platform/posix/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <optional>

namespace orvane {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGHUP, SIGINT};

// What the handler touches: lock-free atomics and a descriptor, nothing that
// a signal arriving in the middle of anything could find half made.
std::atomic<bool> requested{false};
std::atomic<int> firstSignal{0};
std::atomic<int> pipeWriter{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
  const int saved = errno;
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  requested.store(true);
  const char byte = 1;
  // A full pipe already says what this byte would.
  const ssize_t written = ::write(pipeWriter.load(), &byte, 1);
  static_cast<void>(written);
  errno = saved;
}

}  // namespace

Result<StopSignals> installStopSignals() {
  static std::mutex mutex;
  static std::optional<StopSignals> installed;
  const std::lock_guard lock(mutex);
  if (installed) return *installed;

  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return Error::fromErrno(errno);
  pipeWriter = ends[1];
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  // Restarted: the calls of work in hand go on, and it looks at the request
  // between its steps.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
  std::array<struct sigaction, kStopSignals.size()> before{};
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (::sigaction(kStopSignals[i], &action, &before[i]) == 0) continue;
    const int err = errno;
    while (i-- > 0) ::sigaction(kStopSignals[i], &before[i], nullptr);
    pipeWriter = -1;
    ::close(ends[0]);
    ::close(ends[1]);
    return Error::fromErrno(err);
  }
  installed = StopSignals{&requested, ends[0]};
  return *installed;
}

int firstStopSignal() { return firstSignal.load(); }

}  // namespace orvane
