#pragma once
// How many processors this process may run on.

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orvane {

// The processors this process may run on (taskset and cgroups included),
// at least 1.
inline unsigned usableCoreCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orvane
