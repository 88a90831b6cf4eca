#pragma once
// The tests' own FUSE file system (orvane_stuck_fs) mounted on a temporary
// folder, stuck for ever in one kind of call; the test names its program
// in ORVANE_STUCK_FS.

#include "daemon_mount.h"

namespace orvane {

// orvane_stuck_fs mounted on a temporary folder, stuck in one kind of call.
class StuckMount : public test::DaemonMount {
 public:
  explicit StuckMount(const char* call) : DaemonMount(ORVANE_STUCK_FS, {call}) {}
};

}  // namespace orvane
