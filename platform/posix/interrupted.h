#pragma once
// Calls that a file system may fail with EINTR although nobody cancelled
// anything: a signal came while the call waited, or a FUSE server answered
// so. They are simply made again. The tries are bounded, so that a server
// that answers EINTR for ever still ends in a failure rather than a call
// that never returns.

#include <cerrno>

namespace orvane {

inline constexpr int kInterruptedTries = 100;

// call() returns -1 with errno set on failure, as system calls do.
template <class Call>
auto retryInterrupted(Call&& call) -> decltype(call()) {
  for (int tries = 1;; ++tries) {
    const auto result = call();
    if (result != -1 || errno != EINTR || tries == kInterruptedTries) return result;
  }
}

}  // namespace orvane
