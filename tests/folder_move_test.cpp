// Moving a folder without replacing anything: within one file system by
// rename, across file systems by copy and removal, and what is left on disk
// when a move fails.
#include "platform/posix/folder_move.h"

#include <gtest/gtest.h>
#include <sys/fanotify.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "fs_fixture.h"

namespace orvane {
namespace {

using test::TempDir;

Folder folderAt(const std::string& path) { return Folder{path.substr(path.rfind('/') + 1), path}; }

// A tree with one of everything the copy must keep: nested and empty
// folders, a read-only folder, file modes and times (one after 2038, which
// 32-bit targets read only with a 64-bit time_t), symlinks (one dangling),
// a hard link, a FIFO and a name that is not UTF-8.
void buildTree(const std::string& root) {
  test::makeDir(root + "/sub/deeper");
  test::makeDir(root + "/empty", 0700);
  test::writeFile(root + "/a.txt", "alpha", 0640);
  test::writeFile(root + "/sub/b.bin", std::string(300000, 'b'), 0600);
  test::writeFile(root + "/sub/deeper/run.sh", "#!/bin/sh\n", 0755);
  test::writeFile(root + "/caf\xe9", "latin-1 name");
  ::symlink("a.txt", (root + "/link").c_str());
  ::symlink("/nowhere/at/all", (root + "/sub/dangling").c_str());
  ::link((root + "/a.txt").c_str(), (root + "/sub/hard").c_str());
  ::mkfifo((root + "/pipe").c_str(), 0620);
  test::makeDir(root + "/readonly");
  test::writeFile(root + "/readonly/kept", "kept");
  ::chmod((root + "/readonly").c_str(), 0555);
  for (const char* rel : {"/a.txt", "/sub/b.bin", "/sub/deeper/run.sh", "/link", "/readonly/kept", "/pipe"}) {
    test::setTimes(root + rel, 1500000000);
  }
  test::writeFile(root + "/sub/2100", "dated 1 January 2100");
  test::setTimes(root + "/sub/2100", 4102444800);
  for (const char* rel : {"/sub/deeper", "/sub", "/empty", "/readonly", ""}) test::setTimes(root + rel, 1400000000);
}

TEST(FolderMove, WithinOneFileSystemRenamesTheWholeTree) {
  TempDir tmp;
  test::makeDir(tmp / "from");
  test::makeDir(tmp / "to");
  buildTree(tmp / "from/zero");
  const auto before = test::snapshot(tmp / "from/zero");
  const ino_t inode = test::inodeOf(tmp / "from/zero");

  ASSERT_TRUE(moveFolderNoReplace(folderAt(tmp / "from/zero"), tmp / "to/"));

  EXPECT_FALSE(test::exists(tmp / "from/zero"));
  EXPECT_EQ(test::inodeOf(tmp / "to/zero"), inode);
  EXPECT_EQ(test::snapshot(tmp / "to/zero"), before);
}

// An entry of the folder's name in the destination, on this and on another
// file system: 58, and neither side changes. Plain rename would have
// replaced the empty folder.
TEST(FolderMove, AnExistingEntryOfThatNameIsNeverReplaced) {
  struct Case {
    const char* name;
    std::string destinationBase;
    bool existingIsFile;
  };
  const std::vector<Case> cases = {
      {"empty folder, same file system", "/tmp", false},
      {"file, same file system", "/tmp", true},
      {"empty folder, other file system", "/dev/shm", false},
      {"file, other file system", "/dev/shm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir dst(c.destinationBase);
    test::makeDir(src / "zero");
    test::writeFile(src / "zero/inside", "");
    if (c.existingIsFile) {
      test::writeFile(dst / "zero", "already here");
    } else {
      test::makeDir(dst / "zero");
    }
    const auto srcBefore = test::snapshot(src.path());
    const auto dstBefore = test::snapshot(dst.path());

    auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");

    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().isNameTaken()) << r.error().message();
    EXPECT_EQ(test::snapshot(src.path()), srcBefore);
    EXPECT_EQ(test::snapshot(dst.path()), dstBefore);
  }
}

TEST(FolderMove, AcrossFileSystemsCopiesEverythingThenRemovesTheSource) {
  TempDir src("/dev/shm");
  TempDir dst;
  buildTree(src / "zero");
  const auto before = test::snapshot(src / "zero");

  ASSERT_TRUE(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));

  EXPECT_FALSE(test::exists(src / "zero"));
  EXPECT_EQ(test::snapshot(dst / "zero"), before);
  EXPECT_EQ(test::inodeOf(dst / "zero/a.txt"), test::inodeOf(dst / "zero/sub/hard"));
}

// A 1 GiB sparse file with three pieces of data, both ways between ext4 and
// tmpfs: the copy takes about the blocks the source takes, not 1 GiB, and
// reads the same, holes as zeros.
TEST(FolderMove, AcrossFileSystemsASparseFileStaysSparse) {
  constexpr off_t kSize = off_t{1} << 30;
  const std::vector<std::pair<off_t, std::string>> pieces = {
      {0, "head"}, {300 << 20, std::string(65536, 'x')}, {kSize - 4, "tail"}};
  for (const auto& [from, to] : {std::pair{"/tmp", "/dev/shm"}, std::pair{"/dev/shm", "/tmp"}}) {
    SCOPED_TRACE(std::string(from) + " to " + to);
    TempDir src(from);
    TempDir dst(to);
    test::makeDir(src / "zero");
    const int fd = ::open((src / "zero/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    for (const auto& [at, data] : pieces) ASSERT_EQ(::pwrite(fd, data.data(), data.size(), at), static_cast<ssize_t>(data.size()));
    ::close(fd);
    struct stat before {};
    ::stat((src / "zero/sparse").c_str(), &before);
    ASSERT_EQ(before.st_size, kSize);

    ASSERT_TRUE(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));

    struct stat after {};
    ::stat((dst / "zero/sparse").c_str(), &after);
    EXPECT_EQ(after.st_size, kSize);
    EXPECT_LE(after.st_blocks, before.st_blocks + 64) << "512-byte blocks at the source: " << before.st_blocks;
    const int copy = ::open((dst / "zero/sparse").c_str(), O_RDONLY | O_CLOEXEC);
    for (const auto& [at, data] : pieces) {
      std::string read(data.size(), '\0');
      EXPECT_EQ(::pread(copy, read.data(), read.size(), at), static_cast<ssize_t>(read.size()));
      EXPECT_EQ(read, data) << "at " << at;
    }
    std::string hole(4096, 'h');
    EXPECT_EQ(::pread(copy, hole.data(), hole.size(), 100 << 20), 4096);
    EXPECT_EQ(hole, std::string(4096, '\0'));
    ::close(copy);
  }
}

TEST(FolderMove, AcrossFileSystemsUnderFoldersThatCanBeEnteredButNotRead) {
  // Home folders are often 0711: passing through them needs no read right.
  TempDir src("/dev/shm");
  TempDir dst;
  for (const TempDir* side : {&src, &dst}) {
    test::makeDir(*side / "home/user");
    test::chownTree(*side / "home/user", test::kNobody);
    ::chmod((*side / "home").c_str(), 0711);
  }
  test::makeDir(src / "home/user/zero/inner");
  test::chownTree(src / "home/user", test::kNobody);

  const int number = test::inChild([&] {
    if (!test::becomeNobody()) return 1;
    auto r = moveFolderNoReplace(folderAt(src / "home/user/zero"), dst / "home/user/");
    return r ? 0 : messageNumber(r.error());
  });

  EXPECT_EQ(number, 0);
  EXPECT_TRUE(test::exists(dst / "home/user/zero/inner"));
  EXPECT_FALSE(test::exists(src / "home/user/zero"));
}

// Makes 30 folders of 200-byte names below root (a path of about 6,000
// bytes, past PATH_MAX) and returns the deepest one's path.
std::string makeTooLongPath(const std::string& root) {
  const std::string piece(200, 'd');
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = root;
  for (int i = 0; i < 30; ++i) {
    ::mkdirat(fd, piece.c_str(), 0755);
    const int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/" + piece;
  }
  ::mkdirat(fd, "zero", 0755);
  ::close(fd);
  return path + "/zero";
}

TEST(FolderMove, AFolderWhosePathIsTooLongForTheKernelMoves) {
  for (const char* otherSide : {"/tmp", "/dev/shm"}) {
    SCOPED_TRACE(otherSide);
    TempDir src;
    TempDir dst(otherSide);
    const std::string zero = makeTooLongPath(src.path());
    ASSERT_GT(zero.size(), static_cast<std::size_t>(PATH_MAX));

    ASSERT_TRUE(moveFolderNoReplace(folderAt(zero), dst.path() + "/"));
    EXPECT_TRUE(test::exists(dst / "zero"));
  }
}

// A listed path that is a symbolic link to a folder (the drop opened it as
// the folder) moves neither the link nor its folder, on this and on another
// file system; nor does a file put in the folder's place.
TEST(FolderMove, OnlyAFolderItselfMoves) {
  struct Case {
    const char* name;
    std::string destinationBase;
    bool replaceByFile;
    Error error;
  };
  const std::vector<Case> cases = {
      {"link, same file system", "/tmp", false, Error(ErrorKind::MoveRefused)},
      {"link, other file system", "/dev/shm", false, Error(ErrorKind::MoveRefused)},
      {"file, same file system", "/tmp", true, Error::fromErrno(ENOTDIR)},
      {"file, other file system", "/dev/shm", true, Error::fromErrno(ENOTDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir dst(c.destinationBase);
    test::makeDir(src / "zero1");
    if (c.replaceByFile) {
      test::writeFile(src / "zlink", "");
    } else {
      ASSERT_EQ(::symlink("zero1", (src / "zlink").c_str()), 0);
    }
    const auto srcBefore = test::snapshot(src.path());

    auto r = moveFolderNoReplace(folderAt(src / "zlink"), dst.path() + "/");

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.error.kind()) << r.error().message();
    EXPECT_EQ(r.error().systemErrno(), c.error.systemErrno()) << r.error().message();
    EXPECT_EQ(test::snapshot(src.path()), srcBefore);
    EXPECT_EQ(test::snapshot(dst.path()).size(), 1u) << "the destination holds only itself";
  }
}

TEST(FolderMove, IntoItsOwnSubfolderIsRefused) {
  TempDir tmp;
  test::makeDir(tmp / "zero/child");
  auto r = moveFolderNoReplace(folderAt(tmp / "zero"), tmp / "zero/child/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().systemErrno(), EINVAL) << r.error().message();
  EXPECT_TRUE(test::exists(tmp / "zero/child"));
  EXPECT_FALSE(test::exists(tmp / "zero/child/zero"));
}

TEST(FolderMove, AVanishedFolderOrDestinationFails) {
  TempDir tmp;
  test::makeDir(tmp / "to");
  auto gone = moveFolderNoReplace(folderAt(tmp / "gone"), tmp / "to/");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().systemErrno(), ENOENT) << gone.error().message();

  test::makeDir(tmp / "zero");
  auto noDestination = moveFolderNoReplace(folderAt(tmp / "zero"), tmp / "missing/");
  ASSERT_FALSE(noDestination);
  EXPECT_TRUE(test::exists(tmp / "zero"));
}

// The failures part way through a copy across file systems, each made for
// real as the unprivileged user: nothing is lost, the source stays whole
// and no half copy is left in the destination. (A tree that could be copied
// but not removed is refused before copying: move_removal_test.)
TEST(FolderMove, AFailurePartWayLeavesTheSourceWholeAndNoHalfCopy) {
  struct Case {
    const char* name;
    std::function<void(const std::string& tree)> spoil;
  };
  const std::vector<Case> cases = {
      {"a file that cannot be read",
       [](const std::string& tree) { test::writeFile(tree + "/sub/m-secret", "unreadable", 0000); }},
      {"a folder that cannot be read",
       [](const std::string& tree) { test::makeDir(tree + "/sub/m-closed", 0000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src;
    TempDir dst("/dev/shm");
    test::makeDir(src / "zero/sub");
    for (int i = 0; i < 5; ++i) test::writeFile(src / ("zero/sub/f" + std::to_string(i)), std::string(1000, 'x'));
    test::writeFile(src / "zero/top", "top");
    c.spoil(src / "zero");
    test::chownTree(src.path(), test::kNobody);
    test::chownTree(dst.path(), test::kNobody);
    const auto before = test::snapshot(src.path());

    const int number = test::inChild([&] {
      if (!test::becomeNobody()) return 1;
      auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");
      return r ? 0 : messageNumber(r.error());
    });

    EXPECT_EQ(number, 70);
    EXPECT_EQ(test::snapshot(src.path()), before);
    EXPECT_EQ(test::snapshot(dst.path()).size(), 1u) << "the destination holds only itself";
  }
}

TEST(FolderMove, ADestinationThatFillsUpKeepsNoHalfCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir src;
  TempDir mountPoint;
  test::makeDir(src / "zero/sub");
  for (int i = 0; i < 8; ++i) test::writeFile(src / ("zero/sub/f" + std::to_string(i)), std::string(200000, 'x'));
  const auto before = test::snapshot(src.path());

  const int result = test::inPrivateMounts([&] {
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m") != 0) return 102;
    auto r = moveFolderNoReplace(folderAt(src / "zero"), mountPoint.path() + "/");
    if (r) return 103;
    if (test::exists(mountPoint / "zero")) return 104;
    return messageNumber(r.error());
  });

  EXPECT_EQ(result, 61);
  EXPECT_EQ(test::snapshot(src.path()), before);
}

// A file system mounted inside the folder makes its own subfolder look like
// another device: the copy would never end; it is refused like rename's
// EINVAL.
TEST(FolderMove, IntoAMountInsideItselfIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir tmp;
  test::makeDir(tmp / "zero/mnt");
  test::writeFile(tmp / "zero/file", "data");

  const int result = test::inPrivateMounts([&] {
    // Read-only, so that only a refusal before any copying gives EINVAL.
    if (::mount("tmpfs", (tmp / "zero/mnt").c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) return 102;
    auto r = moveFolderNoReplace(folderAt(tmp / "zero"), tmp / "zero/mnt/");
    if (r) return 103;
    if (test::exists(tmp / "zero/mnt/zero")) return 104;
    return messageNumber(r.error());
  });

  EXPECT_EQ(result, messageNumber(Error::fromErrno(EINVAL)));
  EXPECT_EQ(test::readFile(tmp / "zero/file"), "data");
}

// A folder holding another file system, moved to another file system: the
// copy would walk into the mount and the removal would empty it. Refused as
// a whole before anything is copied: the mounted file system keeps its file,
// the source is as it was, the destination gets nothing. Bind mounts of the
// same file system (same device number) are found too.
TEST(FolderMove, AcrossFileSystemsAFolderHoldingAMountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  struct Case {
    const char* name;
    const char* mountAt;  // below the source folder
    std::function<int(const std::string& tmp, const std::string& at)> mount;
  };
  const auto tmpfsWithFile = [](const std::string&, const std::string& at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) return 1;
    test::writeFile(at + "/p", "");
    return 0;
  };
  const std::vector<Case> cases = {
      {"tmpfs right below", "zero/m", tmpfsWithFile},
      {"tmpfs deep below", "zero/a/b/m", tmpfsWithFile},
      {"bind mount of a folder on the same file system", "zero/m",
       [](const std::string& tmp, const std::string& at) {
         test::makeDir(tmp + "/elsewhere");
         test::writeFile(tmp + "/elsewhere/p", "");
         return ::mount((tmp + "/elsewhere").c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0 ? 1 : 0;
       }},
      {"bind mount of a single file", "zero/a/f",
       [](const std::string& tmp, const std::string& at) {
         test::writeFile(tmp + "/p", "");
         return ::mount((tmp + "/p").c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0 ? 1 : 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    TempDir dst("/dev/shm");
    const std::string at = tmp / c.mountAt;
    test::makeDir(tmp / "zero/a/b");
    test::writeFile(tmp / "zero/a/empty", "");
    if (std::string(c.mountAt).ends_with("/f")) {
      test::writeFile(at, "");
    } else {
      test::makeDir(at);
    }

    const int result = test::inPrivateMounts([&] {
      if (c.mount(tmp.path(), at) != 0) return 102;
      const auto before = test::snapshot(tmp.path());
      auto r = moveFolderNoReplace(folderAt(tmp / "zero"), dst.path() + "/");
      if (r) return 103;
      if (test::snapshot(tmp.path()) != before) return 104;
      if (test::snapshot(dst.path()).size() != 1) return 105;
      return messageNumber(r.error());
    });

    EXPECT_EQ(result, messageNumber(Error(ErrorKind::MoveRefused)));
  }
}

// What a mount leaves as it is: a rename within one file system takes the
// mount inside along, and a folder that is itself a mount point is not
// moved at all (rename says EBUSY), on the same and across file systems.
TEST(FolderMove, MountsAndRenamesWithinOneFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir tmp;
  TempDir shm("/dev/shm");
  test::makeDir(tmp / "holds/m");
  test::makeDir(tmp / "is-mount");
  test::makeDir(tmp / "dest");

  const int result = test::inPrivateMounts([&] {
    if (::mount("tmpfs", (tmp / "holds/m").c_str(), "tmpfs", 0, "size=1m") != 0) return 102;
    if (::mount("tmpfs", (tmp / "is-mount").c_str(), "tmpfs", 0, "size=1m") != 0) return 102;
    test::writeFile(tmp / "holds/m/p", "");
    test::writeFile(tmp / "is-mount/p", "");
    if (!moveFolderNoReplace(folderAt(tmp / "holds"), tmp / "dest/")) return 103;
    if (!test::exists(tmp / "dest/holds/m/p")) return 104;
    for (const std::string& to : {tmp / "dest/", shm.path() + "/"}) {
      auto r = moveFolderNoReplace(folderAt(tmp / "is-mount"), to);
      if (r) return 105;
      if (r.error().systemErrno() != EBUSY) return 106;
      if (!test::exists(tmp / "is-mount/p")) return 107;
    }
    return test::snapshot(shm.path()).size() == 1 ? 0 : 108;
  });

  EXPECT_EQ(result, 0);
}

// A file that turns up in the source while the copy runs is not in the
// copy: the source's removal must leave it. The copier is held at its
// opening of one file (a permission event) while the new file is made, so
// the order is certain.
TEST(FolderMove, AFileThatArrivesDuringTheCopyIsNotRemoved) {
  if (::geteuid() != 0) GTEST_SKIP() << "holding a file's opening (fanotify) needs root";
  TempDir src("/dev/shm");
  TempDir dst;
  test::makeDir(src / "zero");
  test::writeFile(src / "zero/a", "copied");
  const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (fan < 0 && (errno == EPERM || errno == ENOSYS)) GTEST_SKIP() << "fanotify refused: " << std::strerror(errno);
  ASSERT_GE(fan, 0) << "fanotify: " << std::strerror(errno);
  ASSERT_EQ(::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, (src / "zero/a").c_str()), 0);

  std::thread listener([&] {
    fanotify_event_metadata event {};
    if (::read(fan, &event, sizeof event) < static_cast<ssize_t>(sizeof event)) return;
    test::writeFile(src / "zero/late", "only here");
    const fanotify_response allow{event.fd, FAN_ALLOW};
    const ssize_t written = ::write(fan, &allow, sizeof allow);
    (void)written;
    ::close(event.fd);
    ::fanotify_mark(fan, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
  });
  auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");
  listener.join();
  ::close(fan);

  ASSERT_FALSE(r);
  EXPECT_EQ(test::readFile(src / "zero/late"), "only here");
  EXPECT_EQ(test::readFile(dst / "zero/a"), "copied");
}

}  // namespace
}  // namespace orvane
