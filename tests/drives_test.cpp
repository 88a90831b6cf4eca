// The picker's drives: which mounts are drives, and each drive's current
// directory.
#include "platform/posix/drives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

// A desktop with a USB stick, a bind-mounted file, a second mount over
// /mnt/data, and the pseudo and memory file systems every Linux has.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime shared:2 - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=12331856k\n"
    "26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw,size=24680692k\n"
    "27 24 0:25 / /dev/pts rw,relatime - devpts devpts rw,mode=600\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "29 28 0:26 / /mnt/sandbox/python ro,nosuid - tmpfs model_tools ro,size=4k\n"
    "30 28 8:1 / /home rw,relatime shared:3 - ext4 /dev/sda1 rw\n"
    "31 28 8:17 / /media/user/USB\\040STICK rw,nosuid master:4 - vfat /dev/sdb1 rw\n"
    "32 28 254:0 /etc/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
    "33 28 8:2 / /boot/efi rw - vfat /dev/sda2 rw\n"
    "34 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "35 28 0:40 / /mnt/data rw - ext4 /dev/sdc1 rw\n"
    "36 28 0:41 / /mnt/data rw - tmpfs tmpfs rw\n"
    "37 28 0:42 / /mnt/tiny rw - ext2 /dev/sdd1 rw\n"
    "38 23 0:30 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "garbage line\n";

TEST(Drives, RealFileSystemsByMountPointRootFirst) {
  const auto sizeOf = [](const std::string& mountPoint) -> std::optional<std::uint64_t> {
    if (mountPoint == "/etc/hostname") return std::nullopt;  // a file, not a folder
    if (mountPoint == "/mnt/tiny") return 8ull * 1024 * 1024;
    if (mountPoint == "/mnt/sandbox/python") return 4096;
    return 100ull << 30;
  };
  EXPECT_THAT(parseMountInfo(kMountInfo, sizeOf),
              ElementsAre("/", "/boot/efi", "/home", "/media/user/USB STICK"));
}

TEST(Drives, RootIsADriveWhateverItsType) {
  EXPECT_THAT(parseMountInfo("1 0 0:1 / / rw - tmpfs none rw\n", [](const std::string&) { return std::nullopt; }),
              ElementsAre("/"));
}

TEST(Drives, ThisMachineHasRootFirstAndNoPseudoMounts) {
  const auto drives = makePosixDriveSource()->drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front(), "/");
  for (const std::string& d : drives) {
    EXPECT_NE(d.rfind("/proc", 0), 0u) << d;
    EXPECT_NE(d.rfind("/sys", 0), 0u) << d;
    EXPECT_NE(d, "/dev/shm");
  }
}

TEST(Drives, APathLiesOnTheLongestMountPointHoldingIt) {
  const std::vector<std::string> drives{"/", "/home", "/home/user/usb"};
  EXPECT_EQ(driveOfPath(drives, "/home/user/usb/x"), "/home/user/usb");
  EXPECT_EQ(driveOfPath(drives, "/home/user/usbstick"), "/home");
  EXPECT_EQ(driveOfPath(drives, "/home"), "/home");
  EXPECT_EQ(driveOfPath(drives, "/homework"), "/");
}

TEST(Drives, PathChainRunsFromTheDrivesTopDown) {
  EXPECT_THAT(pathChain("/", "/a/b"), ElementsAre("/", "/a", "/a/b"));
  EXPECT_THAT(pathChain("/", "/"), ElementsAre("/"));
  EXPECT_THAT(pathChain("/home", "/home/u/docs"), ElementsAre("/home", "/home/u", "/home/u/docs"));
}

TEST(Drives, EachDriveRemembersItsCurrentDirectory) {
  DriveDirectories dirs({"/", "/home", "/media/usb"}, "/home/u/work");
  EXPECT_EQ(dirs.startDrive(), "/home");
  EXPECT_EQ(dirs.currentDirectoryOf("/home"), "/home/u/work");
  EXPECT_EQ(dirs.currentDirectoryOf("/media/usb"), "/media/usb");
  dirs.remember("/media/usb", "/media/usb/photos");
  dirs.remember("/home", "/home/u");
  EXPECT_EQ(dirs.currentDirectoryOf("/media/usb"), "/media/usb/photos");
  EXPECT_EQ(dirs.currentDirectoryOf("/home"), "/home/u");
  EXPECT_EQ(dirs.currentDirectoryOf("/"), "/");
}

TEST(Drives, SubdirectoriesListsFoldersAndLinksToFolders) {
  test::TempDir tmp;
  test::makeDir(tmp / "d/one");
  test::makeDir(tmp / "d/two");
  test::writeFile(tmp / "d/file", "");
  ::symlink("one", (tmp / "d/link").c_str());
  ::symlink("file", (tmp / "d/filelink").c_str());
  auto source = makePosixDriveSource();
  auto names = source->subdirectories(tmp / "d");
  ASSERT_TRUE(names);
  std::vector<std::string> sorted = names.value();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_THAT(sorted, ElementsAre("link", "one", "two"));
  auto missing = source->subdirectories(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().systemErrno(), ENOENT) << missing.error().message();
}

}  // namespace
}  // namespace orvane
