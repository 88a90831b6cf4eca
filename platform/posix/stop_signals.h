#pragma once
// SIGTERM, SIGHUP and SIGINT as a request to stop instead of an end on the
// spot: a session logging out, a terminal closing or Ctrl+C then lets a move
// in hand finish or undo its folder (hand `requested` to
// moveFolderNoReplace), and the program ends itself afterwards.
//
//   auto stop = installStopSignals();
//   // The event loop watches stop->fd (QSocketNotifier, Read) and, once it
//   // turns readable, asks the work in hand to stop and quits when it has.
//   moveFolderNoReplace(folder, destination, stop->requested);
// Thread: the window's, once at start-up; never touches a file system.

#include <atomic>

#include "platform/error.h"

namespace orvane {

struct StopSignals {
  // Set by the first of the three signals and never cleared.
  const std::atomic<bool>* requested;
  // The reading end of a pipe that gets a byte at every such signal
  // (non-blocking, close-on-exec; the program may read it empty).
  int fd;
};

// Installs the handlers, for the whole process and its threads, the first
// time it is called; later calls return the same. Nothing here ends the
// program: once installed, these signals only set `requested` and write to
// the pipe. A program that starts others gives them the default handlers
// back by exec, which resets them. Fails where the pipe or a handler cannot
// be made, and then installs nothing.
Result<StopSignals> installStopSignals();

// The signal that asked first; 0 while none has.
int firstStopSignal();

}  // namespace orvane
