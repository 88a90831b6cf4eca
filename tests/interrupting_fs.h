#pragma once
// A FUSE file system of the tests' own, held in memory and served by a
// thread of this process: a small tree of folders and files of set sizes in
// which every entry answers its first few lookups, attribute reads, folder
// opens and listings with EINTR, as a FUSE server may although nobody
// cancelled anything. Nothing is cached by the kernel (all timeouts 0), so
// every call of a walk reaches the server.
//
// Mounting needs /dev/fuse, and root (or fusermount3). Mount it in a forked
// child, inside a private mount namespace when root, so that a test that
// dies leaves no mount behind.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class InterruptingFs {
 public:
  struct Entry {
    std::string path;  // relative to the mount point, "a/b"; folders before what they hold
    bool folder = false;
    std::uint64_t size = 0;
    bool typeInListing = true;  // false: listed as DT_UNKNOWN, so only a stat tells
  };

  // Mounts the tree at mountPoint (an empty folder); every entry answers
  // its first `interruptions` calls of each kind with EINTR.
  InterruptingFs(const std::string& mountPoint, const std::vector<Entry>& tree, int interruptions);
  ~InterruptingFs();  // unmounts
  InterruptingFs(const InterruptingFs&) = delete;
  InterruptingFs& operator=(const InterruptingFs&) = delete;

  // "" when mounted, or why not.
  const std::string& failure() const;
  // EINTR answers given so far, by kind of call ("lookup", "getattr",
  // "opendir", "readdir").
  std::map<std::string, int> interruptionsGiven() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace orvane::test
