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

// As above, and `interrupted` tells whether a try before the last answered
// EINTR. A call that makes an entry may have made it on such a try all the
// same (a FUSE server may answer EINTR after the work is done), so that the
// next try fails with EEXIST: only the caller can tell whether the entry
// found is the one it made.
template <class Call>
auto retryInterrupted(Call&& call, bool& interrupted) -> decltype(call()) {
  interrupted = false;
  for (int tries = 1;; ++tries) {
    const auto result = call();
    if (result != -1 || errno != EINTR || tries == kInterruptedTries) return result;
    interrupted = true;
  }
}

// A call that makes an entry, made again after EINTR; an EEXIST after an
// interrupted try counts as made when isMade() finds the entry to be the
// one asked for. 0, or -1 with errno set.
template <class Make, class IsMade>
int makeRetryingInterrupted(Make&& make, IsMade&& isMade) {
  bool interrupted = false;
  if (retryInterrupted(make, interrupted) == 0) return 0;
  if (errno != EEXIST || !interrupted) return -1;
  if (isMade()) return 0;
  errno = EEXIST;
  return -1;
}

}  // namespace orvane
