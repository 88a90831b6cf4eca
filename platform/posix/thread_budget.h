#pragma once
// How many threads the size walk may keep, under the per-user process
// limit. Internal to the size walk.

namespace orvane::walk {

// Threads the walk's pool may have alive at once, poolThreads of them alive
// now: at most `most`, and under RLIMIT_NPROC (which counts every thread of
// every process of the user) no more than leaves a margin for the user's
// other programs: a file manager to start, a thread the window system
// needs. 0 when there is no room. Counting the user's threads reads /proc,
// so the count is kept for a moment and reused.
unsigned threadBudget(unsigned most, unsigned poolThreads);

}  // namespace orvane::walk
