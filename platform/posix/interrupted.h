#pragma once
// Calls that a file system may fail with EINTR although nobody cancelled
// anything: a signal came while the call waited, or a FUSE server answered
// so. They are simply made again. The tries are bounded, so that a server
// that answers EINTR for ever still ends in a failure rather than a call
// that never returns.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/unique_fd.h"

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

// Creates the regular file `name` in dir for writing (O_EXCL, not
// following a link), made again after EINTR. An EEXIST after an interrupted
// try is taken as that try's own file only when the entry is a regular file
// still empty, as a file just made is: it is opened again, never truncated,
// and anything else there fails with EEXIST. Only the caller can tell that
// nothing else could have made the name meanwhile. Invalid, with errno set,
// on failure.
inline UniqueFd createNewFile(int dir, const std::string& name, mode_t mode) {
  bool interrupted = false;
  UniqueFd fd(retryInterrupted(
      [&] { return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); },
      interrupted));
  if (fd || errno != EEXIST || !interrupted) return fd;
  // O_NONBLOCK: a FIFO found there must not make the open wait for a reader.
  fd.reset(retryInterrupted([&] { return ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
  struct stat st {};
  if (!fd || retryInterrupted([&] { return ::fstat(fd.get(), &st); }) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode) || st.st_size != 0) {
    errno = EEXIST;
    return UniqueFd();
  }
  return fd;
}

}  // namespace orvane
