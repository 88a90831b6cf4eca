// The history on a small file system of its own (a tmpfs mounted by root in
// a private mount namespace) filled to within a few pages: a full disk
// costs the measurements in hand and says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>


#include "history/history_store.h"
#include "history_fixture.h"

namespace orvane {
namespace {

using test::describe;
using test::readable;
using test::stateOf;
using test::utc;

// tmpfs allocates whole pages: 4 KiB on x86, up to 64 KiB on arm64.
const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Fills the file system at `dir` (a file "filler" in it) until `pages`
// pages are left free; returns the bytes then free.
std::uint64_t leaveFree(const std::string& dir, std::size_t pages) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string page(kPage, 'f');
  off_t size = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += static_cast<off_t>(kPage);
  std::ignore = ::ftruncate(fd, size - static_cast<off_t>(pages * kPage));
  ::close(fd);
  struct statvfs vfs {};
  ::statvfs(dir.c_str(), &vfs);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

class HistoryFullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a tmpfs of its own in a private mount namespace";
    test::makeDir(disk);
  }

  // What body says, run in a child on a tmpfs of 256 pages at `disk` with
  // the history's folder made, the disk filled to leave `pages` free.
  std::string onNearlyFullDisk(std::size_t pages, const std::function<std::string()>& body) {
    return test::childSays([&] {
      if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
      const std::string size = "size=" + std::to_string(256 * kPage) + ",mode=0755";
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0) return std::string("mount failed");
      test::makeDir(disk + "/orvane", 0700);
      if (const std::uint64_t left = leaveFree(disk, pages); left != pages * kPage) {
        return "left free: " + std::to_string(left);
      }
      return body();
    });
  }
  void makeRoom() const { ::unlink((disk + "/filler").c_str()); }

  test::TempDir dir;
  const std::string disk = dir / "disk";
  const std::string file = disk + "/orvane/history.sqlite3";
};

// A recording the full disk refuses costs that recording, says so in
// SQLite's own words, and leaves the history as it was and in use.
TEST_F(HistoryFullDiskTest, ARecordingRefusedByAFullDiskSaysSoAndCostsOnlyItself) {
  const std::string said = onNearlyFullDisk(128, [&] {
    std::string out;
    HistoryStore store(test::at(file));
    out += std::string(store.record("/data/a", readable(utc(2024, 5, 1), 123, 4)) ? "recorded" : "not recorded");
    std::vector<PathMeasurement> batch;
    for (int i = 0; i < 20000; ++i) batch.emplace_back("/data/folder" + std::to_string(i), readable(utc(2024, 5, 2), i));
    leaveFree(disk, 0);
    out += store.record(batch) ? " recorded" : " not recorded";
    out += " " + stateOf(store) + " " + store.problemDetail();
    makeRoom();
    out += store.record("/data/b", readable(utc(2024, 5, 3), 1)) ? " recorded" : " not recorded";
    out += " " + describe(store.previous("/data/a", utc(2024, 6, 1)));
    out += " " + describe(store.previous("/data/folder7", utc(2024, 6, 1)));
    return out + " " + test::rawQuery(file, "PRAGMA integrity_check");
  });
  EXPECT_EQ(said, "recorded not recorded ReadWrite/None record: database or disk is full recorded " +
                      describe(readable(utc(2024, 5, 1), 123, 4)) + " none ok");
}

}  // namespace
}  // namespace orvane
