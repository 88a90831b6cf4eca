#pragma once
// The open-file limit: raised once at start-up for the size walk, whose
// threads each hold a few folders open, while the programs Orvane starts
// get back the soft limit the session gave it.
// Thread: the main thread at start-up, before any other thread; never
// touches a file system.

#include <sys/resource.h>

namespace orvane {

// Raises the open-file soft limit towards the hard one, as far as the size
// walk has use for, and keeps the soft limit the session gave. Called once
// at start-up, by the program and the tools that walk; a walk without it
// keeps within the limit as it is. Later calls change nothing.
void raiseOpenFileLimit();

// The open-file soft limit the session gave the program: as it was before
// raiseOpenFileLimit, or as it is now where that was never called.
rlim_t sessionOpenFileLimit();

}  // namespace orvane
