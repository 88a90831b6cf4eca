// Failures made for real name the path they concern and the errno behind
// them: a move that runs out of descriptors at any point of its work, one
// whose destination fills up, one refused a folder, one whose name is
// taken; an export to a full file system or a folder it cannot use; a
// folder that does not open or measure; a folder list of the picker.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "fs_fixture.h"
#include "move_fixture.h"
#include "platform/posix/drives.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/posix/save_file.h"
#include "platform/utf8.h"

namespace orvane {
namespace {

using test::TempDir;

// "number errno path", the number the message shows, the path relative to
// base ("~" standing for it).
std::string described(const Error& e, const std::string& base) {
  std::string path = e.path();
  if (path.compare(0, base.size(), base) == 0) path = "~" + path.substr(base.size());
  return std::to_string(messageNumber(e)) + " " + (e.systemErrno() ? strerrorname_np(e.systemErrno()) : "-") + " " +
         path;
}

template <class T>
std::string described(const Result<T>& r, const std::string& base) {
  return r ? "ok" : described(r.error(), base);
}

// Leaves this process exactly `count` descriptors to open.
bool leaveFreeDescriptors(std::size_t count) {
  const rlimit limit{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  if (errno != EMFILE || held.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    ::close(held.back());
    held.pop_back();
  }
  return true;
}

// A small tree of every kind the copy treats on its own, three levels deep.
void buildTree(const std::string& zero) {
  test::makeDir(zero + "/sub/deeper");
  test::makeDir(zero + "/empty");
  test::writeFile(zero + "/a.txt", "alpha");
  test::writeFile(zero + "/sub/b.txt", "beta");
  test::writeFile(zero + "/sub/deeper/c.txt", "gamma");
  ::link((zero + "/a.txt").c_str(), (zero + "/sub/deeper/hard").c_str());
  ::symlink("../a.txt", (zero + "/sub/link").c_str());
}

// With 0, 1, 2 ... descriptors to spare, a move across file systems fails
// wherever it runs out, until it has enough. Each failure is "too many open
// files" about a folder or file of the move, on either side, and leaves
// the source whole and nothing in the destination.
TEST(FailurePaths, AMoveOutOfDescriptorsAnywhereNamesWhereAndWhy) {
  std::ostringstream got;
  std::size_t spare = 0;
  for (bool moved = false; !moved && spare < 40; ++spare) {
    TempDir src;
    TempDir dst("/dev/shm");
    buildTree(src / "zero");
    const auto before = test::snapshot(src / "zero");
    const std::string report = test::reportFromChild(false, [&] {
      if (!leaveFreeDescriptors(spare)) return std::string("could not set the descriptors aside");
      const auto r = moveFolderNoReplace(test::folderAt(src / "zero"), dst.path() + "/");
      if (r) return std::string("moved");
      const Error& e = r.error();
      const bool inMove = e.path().starts_with(src.path()) || e.path().starts_with(dst.path());
      const bool toldAsSuch = e.message() == e.numberAndDescription() + "\n" + displayUtf8(e.path()) + ": " +
                                                 "Too many open files";
      return std::to_string(messageNumber(e)) + " " + strerrorname_np(e.systemErrno()) +
             (inMove ? " in the move" : " elsewhere") + (toldAsSuch ? "" : " told otherwise: " + e.message());
    });
    moved = report == "moved";
    const bool sourceWhole = test::snapshot(src / "zero") == before;
    const bool destinationEmpty = test::namesIn(dst.path()).empty();
    if (moved) {
      EXPECT_FALSE(test::exists(src / "zero"));
      EXPECT_EQ(test::snapshot(dst / "zero"), before);
    } else {
      got << report << (sourceWhole ? "" : ", source changed") << (destinationEmpty ? "" : ", destination not empty")
          << "\n";
    }
  }
  ASSERT_GT(spare, 3u) << "a move needs a few descriptors";
  ASSERT_LT(spare, 40u) << "the move never got through";
  std::string expected;
  for (std::size_t i = 0; i + 1 < spare; ++i) expected += "75 EMFILE in the move\n";
  EXPECT_EQ(got.str(), expected);
}

// A destination that fills up: "no space left on device" about the file
// being copied, in the copy under its temporary name.
TEST(FailurePaths, AFullDestinationNamesTheFileThatDidNotFit) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir src;
  TempDir mountPoint;
  test::makeDir(src / "zero/sub");
  for (int i = 0; i < 8; ++i) test::writeFile(src / ("zero/sub/f" + std::to_string(i)), std::string(200000, 'x'));
  const auto before = test::snapshot(src.path());
  const std::string got = test::reportFromChild(false, [&] {
    if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
    if (::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("mount failed");
    const auto r = moveFolderNoReplace(test::folderAt(src / "zero"), mountPoint.path() + "/");
    if (r) return std::string("moved");
    const Error& e = r.error();
    // ~/.orvane-moving-<pid>-0-zero/sub/f<n>
    const std::string temporary = mountPoint.path() + "/" + std::string(kMoveTemporary);
    const bool inCopy = e.path().starts_with(temporary) && e.path().find("-zero/sub/f") != std::string::npos;
    return std::to_string(messageNumber(e)) + " " + strerrorname_np(e.systemErrno()) +
           (inCopy ? " in the copy" : " at " + e.path()) + "\n" +
           e.message().substr(e.message().find('\n') + 1).substr(e.path().size()) + "\n" +
           std::to_string(test::namesIn(mountPoint.path()).size()) + " left";
  });
  EXPECT_EQ(got, "61 ENOSPC in the copy\n: No space left on device\n0 left");
  EXPECT_EQ(test::snapshot(src.path()), before);
}

// Failures whose path is known exactly, each made for real.
TEST(FailurePaths, AMoveNamesTheFolderItFailedOn) {
  TempDir tmp;
  TempDir shm("/dev/shm");
  test::makeDir(tmp / "to/zero");
  test::makeDir(tmp / "from/zero/sub/closed", 0000);
  test::writeFile(tmp / "from/zero/sub/f", "f");
  test::makeDir(tmp / "from/other");
  test::chownTree(tmp.path(), test::kNobody);
  test::chownTree(shm.path(), test::kNobody);
  struct Case {
    const char* what;
    std::string folder;
    std::string destination;
    std::string expected;
  };
  const Case cases[] = {
      {"a folder that is gone", tmp / "from/gone", tmp / "to/", "53 ENOENT ~/from/gone"},
      {"a destination that is gone", tmp / "from/other", tmp / "missing/", "53 ENOENT ~/missing"},
      {"a name taken in the destination", tmp / "from/zero", tmp / "to/", "58 EEXIST ~/to/zero"},
      {"a folder below that cannot be read, to another file system", tmp / "from/zero", shm.path() + "/",
       "70 EACCES ~/from/zero/sub/closed"},
  };
  for (const Case& c : cases) {
    const std::string got = test::reportFromChild(true, [&] {
      return described(moveFolderNoReplace(test::folderAt(c.folder), c.destination), tmp.path());
    });
    EXPECT_EQ(got, c.expected) << c.what;
  }
  EXPECT_TRUE(test::namesIn(shm.path()).empty());
}

TEST(FailurePaths, AnExportNamesTheFileOrFolderItCouldNotWrite) {
  TempDir tmp;
  test::makeDir(tmp / "locked", 0555);
  test::chownTree(tmp.path(), test::kNobody);
  const auto save = [](const std::string& path) -> Result<void> {
    SaveFile file;
    if (auto r = file.open(path); !r) return r;
    if (auto r = file.append(std::string(300000, 'x')); !r) return r;
    return file.commit();
  };
  struct Case {
    const char* what;
    bool unprivileged;
    std::function<std::string()> run;
    std::string expected;
  };
  const Case cases[] = {
      {"a folder that is gone", false, [&] { return described(save(tmp / "gone/list.csv"), tmp.path()); },
       "53 ENOENT ~/gone"},
      {"a folder it may not write to", true, [&] { return described(save(tmp / "locked/list.csv"), tmp.path()); },
       "70 EACCES ~/locked/list.csv"},
      {"no descriptor left", false,
       [&] {
         if (!leaveFreeDescriptors(0)) return std::string("could not set the descriptors aside");
         return described(save(tmp / "list.csv"), tmp.path());
       },
       "75 EMFILE ~"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::reportFromChild(c.unprivileged, c.run), c.expected) << c.what;

  if (::geteuid() != 0) GTEST_SKIP() << "a full file system: mounting a small one needs root";
  test::makeDir(tmp / "full");
  const std::string full = test::reportFromChild(false, [&] {
    if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
    if (::mount("tmpfs", (tmp / "full").c_str(), "tmpfs", 0, "size=64k") != 0) return std::string("mount failed");
    return described(save(tmp / "full/list.csv"), tmp.path()) + (test::namesIn(tmp / "full").empty() ? "" : " left");
  });
  EXPECT_EQ(full, "61 ENOSPC ~/full/list.csv") << "a full file system";
}

TEST(FailurePaths, TheFolderServiceAndThePickerNameTheFolder) {
  TempDir tmp;
  test::makeDir(tmp / "closed/inner", 0000);
  ::chmod((tmp / "closed").c_str(), 0000);
  test::writeFile(tmp / "file", "");
  test::makeDir(tmp / "open/shut", 0000);
  const std::string got = test::reportFromChild(true, [&] {
    auto service = makePosixFolderService();
    std::ostringstream report;
    report << described(service->getFolder(tmp / "gone"), tmp.path()) << "\n"
           << described(service->getFolder(tmp / "file"), tmp.path()) << "\n";
    auto open = service->getFolder(tmp / "open");
    if (!open) return "open: " + open.error().message();
    const auto size = service->size(open.value());
    report << (size ? "measured" : std::to_string(messageNumber(size.error())) +
                                       (size.error().path().starts_with(tmp / "open") ? " in the folder" : " elsewhere"))
           << "\n";
    auto drives = makePosixDriveSource();
    report << described(drives->subdirectories(tmp / "gone"), tmp.path()) << "\n"
           << described(drives->subdirectories(tmp / "closed"), tmp.path()) << "\n";
    return report.str();
  });
  EXPECT_EQ(got, "53 ENOENT ~/gone\n76 ENOTDIR ~/file\n70 in the folder\n53 ENOENT ~/gone\n70 EACCES ~/closed\n");
}

}  // namespace
}  // namespace orvane
