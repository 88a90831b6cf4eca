// A folder moved into its own tree where bind mounts make rename answer
// EXDEV, so that the move would copy: the folder would be copied into its
// own copy without end. Refused as rename refuses it (EINVAL), within a
// moment, nothing changed. (Into its own subfolder on one mount, and into a
// mount inside it: folder_move_test.)
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "move_fixture.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

// Longer than any refusal takes: a move still under way by then copies
// itself (the child dies of SIGALRM, and inChild gives -1).
constexpr unsigned kSecondsToAnswer = 5;

const int kInsideItself = messageNumber(Error::fromErrno(EINVAL));

// True when the move in the child was refused as a move into itself. Else
// what a copy of itself left is removed, far too deep to be compared (a
// snapshot of it would take all the memory there is).
bool refusedInTime(int result, const TempDir& tmp) {
  if (result == kInsideItself) return true;
  ADD_FAILURE() << "the move answered " << result << " (-1: still under way after " << kSecondsToAnswer << " s)";
  test::removeDeep(tmp.path());
  return false;
}

// Where the mount's root lies in the folder (the first cases), climbing ".."
// from the destination passes the mount's root by its mount point and never
// meets the folder; only the folder's own tree holds the destination. Its
// modification time, set in the past, shows that no copy was begun there
// and undone.
TEST(MoveIntoItself, ThroughABindMountIsRefusedBeforeCopying) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  struct Case {
    const char* name;
    const char* bound;        // the folder mounted, from tmp
    const char* at;           // where, from tmp
    const char* destination;  // from tmp
  };
  const std::vector<Case> cases = {
      {"a subfolder of the folder, mounted outside it", "zero/sub", "other/mnt", "other/mnt"},
      {"below such a mount", "zero/sub", "other/mnt", "other/mnt/deeper"},
      {"the folder itself, mounted outside it", "zero", "other/mnt", "other/mnt/sub"},
      {"the folder's parent, mounted inside the folder", "", "zero/mnt", "zero/mnt/zero/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    test::makeDir(tmp / "zero/sub/deeper");
    test::makeDir(tmp / "zero/mnt");
    test::makeDir(tmp / "other/mnt");
    for (const char* rel : {"zero/sub/deeper", "zero/sub"}) test::setTimes(tmp / rel, 1500000000);
    const auto before = test::snapshot(tmp.path());

    const int result = test::inPrivateMounts([&] {
      ::alarm(kSecondsToAnswer);
      if (::mount((tmp / c.bound).c_str(), (tmp / c.at).c_str(), nullptr, MS_BIND, nullptr) != 0) return 102;
      auto r = moveFolderNoReplace(folderAt(tmp / "zero"), tmp / c.destination + "/");
      return r ? 103 : messageNumber(r.error());
    });

    if (refusedInTime(result, tmp)) {
      EXPECT_EQ(test::snapshot(tmp.path()), before);
    }
  }
}

// The destination put into the folder while the copy runs (renamed there on
// the same file system, shown where the move was told by a bind mount): the
// copy meets it in a folder it lists later and does not go in. The copier
// is held at its opening of that folder (a permission event) while the
// destination is moved, so the order is certain. Nothing is left of the
// copy, and the folder is as it was once the destination is back.
TEST(MoveIntoItself, TheCopyNeverEntersItsDestination) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts and holding an opening (fanotify) need root";
  TempDir tmp;
  test::makeDir(tmp / "zero/a/b");
  test::writeFile(tmp / "zero/a/f", "");
  test::makeDir(tmp / "elsewhere");
  test::makeDir(tmp / "dst");
  test::setTimes(tmp / "zero/a", 1500000000);
  const auto before = test::snapshot(tmp / "zero");

  const int result = test::inPrivateMounts([&] {
    ::alarm(kSecondsToAnswer);
    if (::mount((tmp / "elsewhere").c_str(), (tmp / "dst").c_str(), nullptr, MS_BIND, nullptr) != 0) return 102;
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fan < 0) return 104;
    if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, (tmp / "zero/a").c_str()) != 0) {
      return 105;
    }
    std::atomic<bool> done{false};
    std::atomic<bool> putInside{false};
    std::thread listener([&] {
      // The check before copying opens the folder too: only an opening
      // while a copy is in the making moves the destination.
      while (!done) {
        pollfd readable{fan, POLLIN, 0};
        if (::poll(&readable, 1, 20) != 1) continue;
        fanotify_event_metadata event {};
        if (::read(fan, &event, sizeof event) < static_cast<ssize_t>(sizeof event)) return;
        if (!putInside && !test::temporaryIn(tmp / "dst").empty()) {
          putInside = ::rename((tmp / "elsewhere").c_str(), (tmp / "zero/a/elsewhere").c_str()) == 0;
        }
        const fanotify_response allow{event.fd, FAN_ALLOW};
        const ssize_t written = ::write(fan, &allow, sizeof allow);
        (void)written;
        ::close(event.fd);
      }
    });
    auto r = moveFolderNoReplace(folderAt(tmp / "zero"), tmp / "dst/");
    done = true;
    listener.join();
    ::close(fan);
    if (!putInside) return 106;
    if (!test::namesIn(tmp / "dst").empty()) return 107;
    if (::rename((tmp / "zero/a/elsewhere").c_str(), (tmp / "elsewhere").c_str()) != 0) return 108;
    test::setTimes(tmp / "zero/a", 1500000000);  // as before this test's own renames
    return r ? 103 : messageNumber(r.error());
  });

  if (refusedInTime(result, tmp)) {
    EXPECT_EQ(test::snapshot(tmp / "zero"), before);
  }
}

}  // namespace
}  // namespace orvane
