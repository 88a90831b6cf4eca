// What a move across file systems may take away from the source: only what
// it copied, folders as well as files, and nothing at all from a tree it
// could not remove whole (checked before anything is copied).
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "move_fixture.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

// Folders made by a second party in parts of the source the copy has
// already passed (one empty, one holding a folder), during a move of a
// large zero-byte tree from ext4 to tmpfs. A copied folder is finished when
// its copy has the source's mode 0755 again (copies in the making are
// 0700): from then on nothing made in its source can be in the copy.
TEST(MoveRemoval, FoldersMadeInCopiedPartsDuringTheMoveStayAndTheMoveFails) {
  constexpr int kFolders = 80;
  TempDir src;
  TempDir dst("/dev/shm");
  test::makeWideTree(src / "zero", kFolders, 100);
  std::atomic<bool> moving{true};
  std::vector<std::string> made;  // below zero/

  std::thread secondParty([&] {
    std::set<int> done;
    const auto makeFolder = [&](const std::string& rel) {
      if (::mkdir((src / ("zero/" + rel)).c_str(), 0755) == 0) made.push_back(rel);
    };
    while (moving && done.size() < kFolders) {
      const std::string temporary = test::temporaryIn(dst.path());
      const std::string copy = dst / (temporary.empty() ? "zero" : temporary);
      for (int d = 0; d < kFolders; ++d) {
        const std::string sub = "s" + std::to_string(d);
        struct stat st {};
        if (done.count(d) || ::lstat((copy + "/" + sub).c_str(), &st) != 0 || (st.st_mode & 07777) != 0755) continue;
        done.insert(d);
        if (done.size() == 1) makeFolder("late-top");
        makeFolder(sub + "/late-empty");
        makeFolder(sub + "/late-outer");
        makeFolder(sub + "/late-outer/inner");
      }
    }
  });
  auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");
  moving = false;
  secondParty.join();

  ASSERT_FALSE(made.empty()) << "the copy ended before any folder of it was finished";
  ASSERT_FALSE(r) << made.size() << " folders made in copied parts, and the move reported success";
  EXPECT_TRUE(r.error().is(ErrorKind::MoveRefused)) << r.error().message();
  for (const std::string& rel : made) EXPECT_TRUE(test::exists(src / ("zero/" + rel))) << rel << " is gone";
  EXPECT_EQ(test::namesIn(dst / "zero").size(), static_cast<std::size_t>(kFolders)) << "the copy is whole";
  EXPECT_EQ(test::temporaryIn(dst.path()), "");
}

// A file added to or removed from an already-copied folder, seen by the
// removal: the folder's copy is not what it holds now, so it stays.
TEST(MoveRemoval, AFolderChangedAfterItWasCopiedStays) {
  constexpr int kFolders = 100;
  TempDir src("/dev/shm");
  TempDir dst;
  test::makeWideTree(src / "zero", kFolders, 60);
  std::atomic<bool> moving{true};
  std::string changed;  // the folder a file was taken from
  std::thread secondParty([&] {
    while (moving && changed.empty()) {
      const std::string temporary = test::temporaryIn(dst.path());
      for (int d = 0; d < kFolders && !temporary.empty(); ++d) {
        const std::string sub = "s" + std::to_string(d);
        struct stat st {};
        if (::lstat((dst / (temporary + "/" + sub)).c_str(), &st) != 0 || (st.st_mode & 07777) != 0755) continue;
        if (::unlink((src / ("zero/" + sub + "/f0")).c_str()) == 0) changed = sub;
        break;
      }
    }
  });
  auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");
  moving = false;
  secondParty.join();

  ASSERT_FALSE(changed.empty()) << "the copy ended before a folder of it was finished";
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::MoveRefused)) << r.error().message();
  EXPECT_TRUE(test::exists(src / ("zero/" + changed + "/f1")));
  EXPECT_TRUE(test::exists(dst / ("zero/" + changed + "/f0"))) << "the copy holds the folder as it was copied";
}

// chattr +i / +a through the inode flags, on ext4.
bool addInodeFlags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int now = 0;
  const bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 && (now |= flags, ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
  ::close(fd);
  return ok;
}

void clearInodeFlags(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int now = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0) {
    now &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    ::ioctl(fd, FS_IOC_SETFLAGS, &now);
  }
  ::close(fd);
}

// Takes the flags away again before the temporary folders go.
struct SealedEntries {
  std::vector<std::string> paths;
  ~SealedEntries() {
    for (const std::string& p : paths) clearInodeFlags(p);
  }
};

// Trees the move could copy but not remove afterwards: refused as a whole
// before anything is copied, the source as it was, the destination empty.
// Inside the tree that is MoveRefused (the row is marked and the run goes
// on); the folder itself, judged as rename judges it, fails with
// PermissionDenied as rename on one file system does.
TEST(MoveRemoval, ATreeThatCouldNotBeRemovedIsRefusedBeforeCopying) {
  struct Case {
    const char* name;
    bool asNobody;
    // Spoils the tree below src/zero; the entries given flags are noted.
    std::function<bool(const std::string& src, SealedEntries&)> spoil;
    int number;
  };
  const auto flagged = [](const char* rel, int flags) {
    return [rel, flags](const std::string& src, SealedEntries& sealed) {
      sealed.paths.push_back(src + rel);
      return addInodeFlags(src + rel, flags);
    };
  };
  const int refused = messageNumber(Error(ErrorKind::MoveRefused));
  const int denied = messageNumber(Error::fromErrno(EPERM));
  const std::vector<Case> cases = {
      {"an immutable file", false, flagged("/zero/a/b/file", FS_IMMUTABLE_FL), refused},
      {"an append-only file", false, flagged("/zero/a/b/file", FS_APPEND_FL), refused},
      {"an immutable folder", false, flagged("/zero/a/b", FS_IMMUTABLE_FL), refused},
      {"an append-only folder", false, flagged("/zero/a", FS_APPEND_FL), refused},
      {"the folder itself immutable", false, flagged("/zero", FS_IMMUTABLE_FL), denied},
      {"its parent append-only", false, flagged("", FS_APPEND_FL), denied},
      {"a folder without write permission", true,
       [](const std::string& src, SealedEntries&) { return ::chmod((src + "/zero/a/b").c_str(), 0555) == 0; }, refused},
      {"a folder without search permission", true,
       [](const std::string& src, SealedEntries&) { return ::chmod((src + "/zero/a").c_str(), 0644) == 0; }, refused},
      {"another owner's file in another owner's sticky folder", true,
       [](const std::string& src, SealedEntries&) {
         return ::lchown((src + "/zero/a").c_str(), 0, 0) == 0 && ::chmod((src + "/zero/a").c_str(), 01777) == 0 &&
                ::lchown((src + "/zero/a/other").c_str(), 0, 0) == 0;
       },
       refused},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "setting inode flags and owners needs root";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir dst("/dev/shm");
    test::makeDir(src / "zero/a/b");
    test::writeFile(src / "zero/a/b/file", "");
    test::writeFile(src / "zero/a/other", "");
    test::chownTree(src.path(), test::kNobody);
    test::chownTree(dst.path(), test::kNobody);
    SealedEntries sealed;
    ASSERT_TRUE(c.spoil(src.path(), sealed)) << std::strerror(errno);
    const auto before = test::snapshot(src.path());

    const int number = test::inChild([&] {
      if (c.asNobody && !test::becomeNobody()) return 1;
      return test::exitCodeOf(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));
    });

    EXPECT_EQ(number, c.number);
    EXPECT_EQ(test::snapshot(src.path()), before);
    EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{}) << "nothing was copied";
  }
}

// What a sticky folder allows its owner, or the owner of the entries, moves.
TEST(MoveRemoval, StickyFoldersMoveWhereTheirEntriesMayBeRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving entries to other owners needs root";
  struct Case {
    const char* name;
    uid_t folderOwner;
    uid_t entryOwner;
  };
  const std::vector<Case> cases = {
      {"own sticky folder, another owner's file", test::kNobody, 0},
      {"another owner's sticky folder, own file", 0, test::kNobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir dst("/dev/shm");
    test::makeDir(src / "zero/shared");
    test::writeFile(src / "zero/shared/entry", "");
    test::chownTree(src.path(), test::kNobody);
    test::chownTree(dst.path(), test::kNobody);
    ::lchown((src / "zero/shared").c_str(), c.folderOwner, c.folderOwner);
    ::chmod((src / "zero/shared").c_str(), 01777);
    ::lchown((src / "zero/shared/entry").c_str(), c.entryOwner, c.entryOwner);

    const int number = test::inChild([&] {
      if (!test::becomeNobody()) return 1;
      return test::exitCodeOf(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));
    });

    EXPECT_EQ(number, 0);
    EXPECT_FALSE(test::exists(src / "zero"));
    EXPECT_TRUE(test::exists(dst / "zero/shared/entry"));
  }
}

}  // namespace
}  // namespace orvane
