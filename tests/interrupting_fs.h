#pragma once
// A FUSE file system of the tests' own, held in memory and served by a
// thread of this process: a tree of folders, files of set sizes, symbolic
// links and hard links, which a move can also write to and remove from.
// Every entry answers its first few calls of each kind (lookups, attribute
// reads and changes, opens, reads, writes, listings, extended attributes,
// making, linking, renaming and removing entries...) with EINTR, as a FUSE
// server may although nobody cancelled anything. Nothing is cached by the
// kernel (all timeouts 0, direct I/O), so every call reaches the server.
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
    std::uint64_t size = 0;  // a file's bytes: contentsOf(size)
    bool typeInListing = true;  // false: listed as DT_UNKNOWN, so only a stat tells
    std::string linkTarget = {};  // not empty: a symbolic link to this
    std::string sameAs = {};      // not empty: a hard link to the file at this path
    std::string userAttribute = {};  // not empty: the value of the attribute "user.orvane"
  };

  // When a call that makes, renames or removes an entry answers EINTR: in
  // place of the work, or after doing it (the hard case for a caller that
  // makes the call again).
  enum class Interrupting { InsteadOfTheWork, AfterTheWork };

  // Mounts the tree at mountPoint (an empty folder); every entry answers
  // its first `interruptions` calls of each kind with EINTR.
  InterruptingFs(const std::string& mountPoint, const std::vector<Entry>& tree, int interruptions,
                 Interrupting when = Interrupting::InsteadOfTheWork);
  ~InterruptingFs();  // unmounts
  InterruptingFs(const InterruptingFs&) = delete;
  InterruptingFs& operator=(const InterruptingFs&) = delete;

  // "" when mounted, or why not.
  const std::string& failure() const;
  // EINTR answers given so far, by kind of call ("lookup", "getattr",
  // "opendir", "readdir", "mkdir", ...).
  std::map<std::string, int> interruptionsGiven() const;
  // From now on every call is answered: for looking at the result.
  void stopInterrupting();

  // The bytes of a file of the tree of that size.
  static std::string contentsOf(std::uint64_t size);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace orvane::test
