#pragma once
// A FUSE file system of the tests' own, served by a program of its own
// (orvane_stuck_fs, orvane_loop_fs) and mounted on a temporary folder.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "walk_fixture.h"

namespace orvane::test {

// program MOUNTPOINT args..., started in the background; mounted() once the
// mount point shows another device.
class DaemonMount {
 public:
  DaemonMount(const std::string& program, const std::vector<std::string>& args) {
    mnt_ = tree_.at("mnt");
    tree_.dir("mnt");
    std::vector<std::string> all{program, mnt_};
    all.insert(all.end(), args.begin(), args.end());
    daemon_ = ::fork();
    if (daemon_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    struct stat parent {};
    ::stat(tree_.root().c_str(), &parent);
    for (int i = 0; i < 500 && !mounted_; ++i) {
      struct stat st {};
      mounted_ = ::stat(mnt_.c_str(), &st) == 0 && st.st_dev != parent.st_dev;
      if (mounted_) break;
      if (::waitpid(daemon_, nullptr, WNOHANG) == daemon_) {  // it could not mount
        daemon_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~DaemonMount() {
    killDaemon();
    if (::umount2(mnt_.c_str(), MNT_DETACH) != 0) runCommand({"fusermount3", "-uz", mnt_});
  }
  DaemonMount(const DaemonMount&) = delete;
  DaemonMount& operator=(const DaemonMount&) = delete;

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
  TempTree tree_;
  std::string mnt_;
  pid_t daemon_ = 0;
  bool mounted_ = false;
};

}  // namespace orvane::test
