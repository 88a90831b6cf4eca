#pragma once
// The tests' own FUSE file system (orvane_stuck_fs) mounted on a temporary
// folder, stuck for ever in one kind of call; the test names its program
// in ORVANE_STUCK_FS.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "walk_fixture.h"

namespace orvane {

// orvane_stuck_fs mounted on a temporary folder, stuck in one kind of call.
class StuckMount {
 public:
  explicit StuckMount(const char* call) {
    mnt_ = tree_.at("mnt");
    tree_.dir("mnt");
    daemon_ = ::fork();
    if (daemon_ == 0) {
      ::execl(ORVANE_STUCK_FS, ORVANE_STUCK_FS, mnt_.c_str(), call, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    struct stat parent {};
    ::stat(tree_.root().c_str(), &parent);
    for (int i = 0; i < 500 && !mounted_; ++i) {
      struct stat st {};
      mounted_ = ::stat(mnt_.c_str(), &st) == 0 && st.st_dev != parent.st_dev;
      if (!mounted_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~StuckMount() {
    killDaemon();
    if (::umount2(mnt_.c_str(), MNT_DETACH) != 0) test::runCommand({"fusermount3", "-uz", mnt_});
  }
  StuckMount(const StuckMount&) = delete;
  StuckMount& operator=(const StuckMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& root() const { return mnt_; }
  // Ends the server: every call still waiting on it returns with an error.
  void killDaemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
    daemon_ = 0;
  }
  pid_t daemon() const { return daemon_; }

 private:
  test::TempTree tree_;
  std::string mnt_;
  pid_t daemon_ = 0;
  bool mounted_ = false;
};

}  // namespace orvane
