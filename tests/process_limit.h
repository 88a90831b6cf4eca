#pragma once
// A user whose process limit is reached: RLIMIT_NPROC counts every process
// and thread of a real user id (root is not held to it), so a child that
// becomes a user of its own, sets the limit and starts that many processes
// of the user can start no thread at all, as when the user's other programs
// hold them.

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace orvane::test {

// A user id no account has and no other test uses at the same time.
inline uid_t userOfItsOwn() { return 70000 + static_cast<uid_t>(::getpid() % 20000); }

// Runs body in a forked child as `user` (gid the same, no groups) under a
// process limit of `limit`, with `limit - 1 - spare` other processes of the
// user alive while body runs: with spare 0 body's process can start no
// thread or process (so it may execute a program that then can start none);
// with spare 1 it can start one. Returns body's exit code, or 128 + the
// signal that ended it (as a shell says it); 120 when the user or the limit
// could not be had.
inline int atProcessLimit(uid_t user, rlim_t limit, int spare, const std::function<int()>& body) {
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::alarm(120);
    const rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_NPROC, &lim) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
      ::_exit(120);
    }
    // This process and body's count too.
    const rlim_t others = limit - 2 - static_cast<rlim_t>(spare);
    const pid_t self = ::getpid();
    std::vector<pid_t> pausing;
    for (rlim_t i = 0; i < others; ++i) {
      const pid_t other = ::fork();
      if (other == 0) {
        // Gone with this process, also should it be ended by the alarm.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self) ::_exit(0);
        for (;;) ::pause();
      }
      if (other < 0) break;
      pausing.push_back(other);
    }
    int rc = 120;
    if (pausing.size() == others) {
      const pid_t ran = ::fork();
      // An exception out of body ends its process, not a test run in it.
      if (ran == 0) ::_exit([&]() noexcept { return body(); }());
      int status = 0;
      if (ran > 0 && ::waitpid(ran, &status, 0) == ran) {
        rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    for (const pid_t other : pausing) ::kill(other, SIGKILL);
    for (const pid_t other : pausing) ::waitpid(other, nullptr, 0);
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(holder, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace orvane::test
