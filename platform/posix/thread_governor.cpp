#include "platform/posix/thread_governor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/posix/directory_listing.h"
#include "platform/posix/unique_fd.h"

namespace orvane::walk {

std::uint64_t blocksRead() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::uint64_t>(ru.ru_inblock);
}

namespace {

// Threads of this process in uninterruptible sleep right now: waiting for a
// disk or a network file system to answer, not for a lock or a processor.
unsigned threadsWaiting() {
  const UniqueFd tasks(::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!tasks) return 0;
  auto entries = listDirectory(tasks.get());
  if (!entries) return 0;
  unsigned waiting = 0;
  for (const DirectoryEntry& task : entries.value()) {
    const UniqueFd stat(::openat(tasks.get(), (task.name + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat) continue;  // the thread has ended meanwhile
    char text[512];
    const ssize_t got = ::read(stat.get(), text, sizeof text - 1);
    if (got <= 0) continue;
    text[got] = '\0';
    const char* end = std::strrchr(text, ')');  // the state follows the name, which may hold anything
    waiting += end && end[1] == ' ' && end[2] == 'D';
  }
  return waiting;
}

}  // namespace

unsigned ThreadGovernor::sample(std::uint64_t entries) {
  const Clock::time_point now = Clock::now();
  if (threads_ >= most_ && before_ == 0) return threads_;
  if (now - lookedAt_ >= kLook) {
    lookedAt_ = now;
    waiting_ += threadsWaiting();
    ++looks_;
  }
  if (now - at_ < kPeriod || looks_ == 0) return threads_;
  const std::uint64_t blocks = blocksRead();
  if (blocks > blocksAt_ && before_ == 0) {
    threads_ = most_;
  } else {
    const double rate = static_cast<double>(entries - entriesAt_) / std::chrono::duration<double>(now - at_).count();
    decide(rate, static_cast<double>(waiting_) / (static_cast<double>(looks_) * threads_));
  }
  at_ = now;
  entriesAt_ = entries;
  blocksAt_ = blocks;
  looks_ = waiting_ = 0;
  return threads_;
}

void ThreadGovernor::decide(double rate, double waitingShare) {
  if (settling_) {
    settling_ = false;
  } else if (before_ != 0) {
    if (rate < rateBefore_ * kGain) {  // no faster: back, and wait longer before the next trial
      threads_ = before_;
      restFor_ = restAfterFailure_;
      restAfterFailure_ *= 2;
    }
    before_ = 0;
  } else if (restFor_ > 0) {
    --restFor_;
  } else if (waitingShare >= kWaitingShare) {
    before_ = threads_;
    rateBefore_ = rate;
    threads_ = std::min(most_, threads_ * 2);
    settling_ = true;
  }
}

}  // namespace orvane::walk
