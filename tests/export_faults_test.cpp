// How the export replaces a file, on real files: the list is written to a
// temporary file beside the chosen one, which takes its place only when
// whole. A full or read-only file system, a refusal or a failure part way
// leaves an earlier file byte for byte as it was and nothing else behind.
// The replaced file's mode and owner stay, links are followed where the
// kernel follows them (not one another user planted in /tmp), and a target
// that is no regular file (a FIFO, whose open would block for ever) is
// refused without being opened.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <map>
#include <sstream>

#include "export_fixture.h"
#include "planted_links.h"

namespace orvane {
namespace {

using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kOldList = "old,00.0,000000.0,00000000.0,00000000001,/old\r\n";
const std::string kNewList = "a,00.0,000000.0,00000000.0,00000000001,/a\r\n";
// The message of a failure, then the busy calls: the numbered text, and on
// its own line the file or folder concerned ("~" the test's folder) and why.
std::string diskFull(const std::string& where) {
  return "61 ディスクの空き容量が不足しています。\n" + where + " [no icon]\nbusy;idle;";
}
std::string denied(const std::string& where) { return "70 アクセスが拒否されました。\n" + where + " [no icon]\nbusy;idle;"; }
std::string refused(const std::string& where) {
  return "75 パスまたはファイルへのアクセス中にエラーが発生しました。\n" + where + " [no icon]\nbusy;idle;";
}

// A file's mode, owner, group and contents.
std::string fileState(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << std::oct << (st.st_mode & 0177777) << std::dec << " " << st.st_uid << ":" << st.st_gid << " "
    << readFile(path);
  return s.str();
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + " ";
  return s;
}

// tmpfs allocates whole pages of the kernel's size: 4 KiB on x86, 4, 16 or
// 64 KiB on arm64.
const std::size_t kPageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Fills the file system holding dir to within one page: a filler file grows
// until nothing is left, then gives one page back. Returns the bytes left
// free.
std::uint64_t fillToWithinAPage(const std::string& dir) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string page(kPageBytes, 'f');
  off_t size = 0;
  while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) size += static_cast<off_t>(kPageBytes);
  std::ignore = ::ftruncate(fd, size - static_cast<off_t>(kPageBytes));
  ::close(fd);
  struct statvfs vfs {};
  ::statvfs(dir.c_str(), &vfs);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// --- Failures leave the earlier file --------------------------------------

TEST_F(CsvExportTest, FullOrReadOnlyFileSystemLeavesTheEarlierFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a tmpfs of its own in a private mount namespace";
  // About 15 KB of lines for each 4 KiB of a page: more than the page left free.
  for (std::size_t i = 0; i < 300 * (kPageBytes / 4096); ++i) {
    addReadable(rows, "folder" + std::to_string(i), 1u + i, "/data/folder" + std::to_string(i));
  }
  const std::string at = dir + "/mnt";
  test::makeDir(at);
  struct Case {
    const char* what;
    std::function<std::string()> fault;  // "" when made
    std::string message;
    std::string names;
  };
  const Case cases[] = {
      {"full",
       [&] {
         const std::uint64_t left = fillToWithinAPage(at);
         return left == kPageBytes ? std::string() : "left free: " + std::to_string(left);
       },
       diskFull("~/mnt/list.csv: No space left on device"), "filler list.csv "},
      {"read-only",
       [&] {
         return ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? std::string()
                                                                                            : "remount failed";
       },
       denied("~/mnt/list.csv: Read-only file system"), "list.csv "},
  };
  for (const Case& c : cases) {
    messages.shown.clear();
    busy.clear();
    dialog.answer = at + "/list.csv";
    const std::string got = reportFromChild(false, [&] {
      if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
      if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return std::string("mount failed");
      writeFile(at + "/list.csv", kOldList, 0640);
      const std::string before = fileState(at + "/list.csv");
      if (const std::string failed = c.fault(); !failed.empty()) return failed;
      runExport();
      return outcome() + "\n" + (fileState(at + "/list.csv") == before ? "kept " : "changed ") + joined(namesIn(at));
    });
    EXPECT_EQ(got, c.message + "\nkept " + c.names) << c.what;
  }
}

TEST_F(CsvExportTest, FailurePartWayLeavesTheEarlierFileAsItWas) {
  // Enough rows for several buffer loads, and a file size limit in between.
  for (int i = 0; i < 4000; ++i) addReadable(rows, "folder" + std::to_string(i), 1000u * i, "/data/folder" + std::to_string(i));
  constexpr rlim_t kLimit = 100000;
  writeFile(dir + "/list.csv", kOldList, 0640);
  const std::string before = fileState(dir + "/list.csv");
  dialog.answer = dir + "/list.csv";

  const std::string got = reportFromChild(false, [&] {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    runExport();
    return outcome();
  });

  EXPECT_EQ(got, diskFull("~/list.csv: File too large"));
  EXPECT_EQ(fileState(dir + "/list.csv").substr(0, 200), before);  // a cut-off list would be long
  EXPECT_THAT(namesIn(dir), ElementsAre("list.csv"));
}

TEST_F(CsvExportTest, RefusedTargetsAreLeftAsTheyWereWhenRunUnprivileged) {
  addReadable(rows, "a", 1, "/a");
  writeFile(dir + "/readonly.csv", "keep", 0444);
  // Writable, but in a folder the user may not write: it cannot be replaced
  // by rename, and is never written in place.
  writeFile(dir + "/writable.csv", "keep", 0666);
  test::makeDir(dir + "/locked", 0555);
  // A folder of the user's own does not make a read-only file in it writable.
  test::makeDir(dir + "/own", 0755);
  writeFile(dir + "/own/readonly.csv", "keep", 0444);
  test::chownTree(dir + "/own", test::kNobody);
  const auto before = test::snapshot(dir);

  for (const char* target : {"readonly.csv", "writable.csv", "locked/new.csv", "own/readonly.csv"}) {
    messages.shown.clear();
    busy.clear();
    dialog.answer = dir + "/" + target;
    const std::string got = reportFromChild(true, [&] {
      runExport();
      return outcome();
    });
    EXPECT_EQ(got, denied("~/" + std::string(target) + ": Permission denied")) << target;
  }
  // Nothing made, nothing changed, not even a folder's modification time.
  EXPECT_EQ(test::snapshot(dir), before);
}

// --- What the new file is ----------------------------------------------------

TEST_F(CsvExportTest, ReplacedFileKeepsItsModeAndOwnerAndANewOneFollowsTheUmask) {
  addReadable(rows, "a", 1, "/a");
  // As root the replaced file's owner is another user's; otherwise the
  // user's own (a user cannot give a file away).
  const uid_t owner = ::geteuid() == 0 ? test::kNobody : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? test::kNobody : ::getegid();
  for (const mode_t mode : {0600, 0640, 0604, 0750, 02640}) {
    writeFile(dir + "/list.csv", kOldList, mode);
    ASSERT_EQ(::chown((dir + "/list.csv").c_str(), owner, group), 0);
    ASSERT_EQ(::chmod((dir + "/list.csv").c_str(), mode), 0);  // chown drops set-id bits
    dialog.answer = dir + "/list.csv";
    runExport();
    std::ostringstream expected;
    expected << std::oct << (S_IFREG | mode) << std::dec << " " << owner << ":" << group << " " << kNewList;
    EXPECT_EQ(fileState(dir + "/list.csv"), expected.str()) << std::oct << mode;
    EXPECT_THAT(namesIn(dir), ElementsAre("list.csv"));
  }

  for (const mode_t mask : {022, 077, 0}) {
    const std::string name = "new" + std::to_string(mask) + ".csv";
    dialog.answer = dir + "/" + name;
    const mode_t was = ::umask(mask);
    runExport();
    ::umask(was);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(readFile(dir + "/" + name), kNewList);
    std::filesystem::remove(dir + "/" + name);
  }
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(CsvExportTest, LinksAreFollowedToTheFileTheyLeadTo) {
  addReadable(rows, "a", 1, "/a");
  test::makeDir(dir + "/real");
  ASSERT_EQ(::symlink("real/list.csv", (dir + "/link.csv").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/link.csv").c_str(), (dir + "/real/chain.csv").c_str()), 0);  // to a link
  ASSERT_EQ(::symlink("real/new.csv", (dir + "/dangling.csv").c_str()), 0);
  ASSERT_EQ(::symlink("loop2", (dir + "/loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir + "/loop2").c_str()), 0);

  for (const char* through : {"link.csv", "real/chain.csv"}) {
    writeFile(dir + "/real/list.csv", kOldList, 0640);
    messages.shown.clear();
    dialog.answer = dir + "/" + through;
    runExport();
    EXPECT_THAT(messages.shown, IsEmpty()) << through;
    EXPECT_EQ(readFile(dir + "/real/list.csv"), kNewList) << through;
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/real/list.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << through;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << through;
  }
  EXPECT_EQ(std::filesystem::read_symlink(dir + "/link.csv"), "real/list.csv");
  EXPECT_EQ(std::filesystem::read_symlink(dir + "/real/chain.csv"), dir + "/link.csv");

  // A link to nothing yet: the file it names is made.
  dialog.answer = dir + "/dangling.csv";
  runExport();
  EXPECT_EQ(readFile(dir + "/real/new.csv"), kNewList);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling.csv"));

  // Links in a circle lead nowhere: refused.
  messages.shown.clear();
  busy.clear();
  dialog.answer = dir + "/loop1";
  runExport();
  EXPECT_EQ(outcome(), refused("~/loop1: Too many levels of symbolic links"));

  EXPECT_THAT(namesIn(dir), ElementsAre("dangling.csv", "link.csv", "loop1", "loop2", "real"));
  EXPECT_THAT(namesIn(dir + "/real"), ElementsAre("chain.csv", "list.csv", "new.csv"));
}

// In a sticky folder everyone may write, another user's link to a file of
// the user's, or to where the user could make one, is followed only as the
// kernel follows it: under fs.protected_symlinks=1 (Debian's default) it is
// refused, and nothing is replaced or made; under 0 it is followed, as an
// open by the shell would follow it. The user's own link there is followed
// either way.
TEST_F(CsvExportTest, LinksPlantedInAStickyFolderAreFollowedOnlyWhereTheKernelFollowsThem) {
  ASSERT_EQ(::geteuid(), 0u) << "needs root: to set fs.protected_symlinks, and to plant links as another user";
  addReadable(rows, "a", 1, "/a");
  ASSERT_EQ(test::makePlantedLinks(dir), "");
  test::ProtectedSymlinks setting;
  for (const int protect : {0, 1}) {
    ASSERT_EQ(setting.set(protect), "");
    for (const test::PlantedLink& link : test::kPlantedLinks) {
      SCOPED_TRACE(std::string(link.name) + " with fs.protected_symlinks=" + std::to_string(protect));
      const std::string at = dir + "/sticky/" + link.name;
      const bool follows = !(protect == 1 && link.refused);
      ASSERT_EQ(test::kernelFollows(at), follows) << "the kernel";
      writeFile(dir + "/mine/list.csv", kOldList, 0640);
      std::filesystem::remove(dir + "/mine/new.csv");
      const std::string before = fileState(dir + "/mine/list.csv");
      messages.shown.clear();
      busy.clear();
      dialog.answer = at;
      runExport();

      const std::string target = dir + "/" + link.file;
      if (follows) {
        // A replaced file keeps its mode, a new one has what the umask leaves.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const mode_t mode = target.ends_with("list.csv") ? 0640 : 0666 & ~mask;
        std::ostringstream expected;
        expected << std::oct << (S_IFREG | mode) << std::dec << " 0:0 " << kNewList;
        EXPECT_EQ(outcome(), "busy;idle;");
        EXPECT_EQ(fileState(target), expected.str());
      } else {
        EXPECT_EQ(outcome(), denied("~/sticky/" + std::string(link.name) + ": Permission denied"));
        EXPECT_EQ(fileState(dir + "/mine/list.csv"), before);
        EXPECT_EQ(fileState(dir + "/mine/new.csv"), "missing");
      }
      EXPECT_EQ(std::filesystem::read_symlink(at), link.to);
      EXPECT_THAT(namesIn(dir + "/sticky"), ElementsAre("nowhere.csv", "own.csv", "planted.csv", "through.csv"));
    }
  }
}

// The same link planted just after the kernel looked and found nothing
// there (orvane_planting_fs), as the kernel's look alone would let it
// through: followed only as the kernel's rule follows it.
TEST_F(CsvExportTest, ALinkPlantedJustAfterTheKernelLookedIsFollowedOnlyWhereTheKernelWould) {
  ASSERT_EQ(::geteuid(), 0u) << "needs root: to set fs.protected_symlinks, and to mount a FUSE file system";
  addReadable(rows, "a", 1, "/a");
  test::makeDir(dir + "/mine");
  test::makeDir(dir + "/mnt");
  const std::string mnt = dir + "/mnt";
  const std::string list = dir + "/mine/list.csv";
  test::ProtectedSymlinks setting;
  for (const int protect : {0, 1}) {
    SCOPED_TRACE("fs.protected_symlinks=" + std::to_string(protect));
    ASSERT_EQ(setting.set(protect), "");
    writeFile(list, kOldList, 0640);
    const std::string before = fileState(list);
    messages.shown.clear();
    busy.clear();
    dialog.answer = mnt + "/planted.csv";
    // Mounted in a private mount namespace, which goes with the child.
    const std::string got = reportFromChild(false, [&] {
      if (!test::enterPrivateMounts()) return std::string("no private mount namespace");
      const pid_t server = ::fork();
      if (server == 0) {
        ::execl(ORVANE_PLANTING_FS, ORVANE_PLANTING_FS, mnt.c_str(), list.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      struct stat parent {};
      struct stat st {};
      ::stat(dir.c_str(), &parent);
      for (int i = 0; i < 500 && (::stat(mnt.c_str(), &st) != 0 || st.st_dev == parent.st_dev); ++i) ::usleep(10000);
      const bool mounted = st.st_dev != parent.st_dev;
      if (mounted) runExport();
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
      return mounted ? outcome() : std::string("not mounted");
    });
    if (protect == 1) {
      EXPECT_EQ(got, denied("~/mnt/planted.csv: Permission denied"));
      EXPECT_EQ(fileState(list), before);
    } else {
      EXPECT_EQ(got, "busy;idle;");
      EXPECT_EQ(fileState(list), "100640 0:0 " + kNewList);
    }
    EXPECT_THAT(namesIn(dir + "/mine"), ElementsAre("list.csv"));
  }
}

// A socket file at path, as a running program leaves one.
bool makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

TEST_F(CsvExportTest, TargetsThatAreNoRegularFileAreRefusedWithoutBeingOpened) {
  addReadable(rows, "a", 1, "/a");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("fifo", (dir + "/fifo-link").c_str()), 0);
  test::makeDir(dir + "/folder");
  ASSERT_TRUE(makeSocket(dir + "/socket"));
  std::vector<std::string> targets = {"fifo", "fifo-link", "folder", "folder/", "socket"};
  // A node of /dev/full's kind, in a folder of the test's own: a replace
  // that went wrong must never reach the real one.
  if (::mknod((dir + "/device").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    targets.push_back("device");
  } else {
    std::cout << "[   NOTE   ] no device node made (" << std::strerror(errno) << "): that case is left out\n";
  }
  const auto before = test::snapshot(dir);

  // In a child with an alarm: an open of the FIFO would wait for ever.
  const std::string got = reportFromChild(false, [&] {
    ::alarm(10);
    std::string report;
    for (const std::string& target : targets) {
      messages.shown.clear();
      busy.clear();
      dialog.answer = dir + "/" + target;
      runExport();
      report += target + ": " + outcome() + "\n";
    }
    return report;
  });

  std::string expected;
  // Each named as reached through links; a name ending in "/" is no file.
  const std::map<std::string, std::string> where = {{"fifo-link", "~/fifo"}, {"folder/", "~/folder/: Is a directory"}};
  for (const std::string& target : targets) {
    expected += target + ": " + refused(where.count(target) ? where.at(target) : "~/" + target) + "\n";
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(test::snapshot(dir), before);
}

}  // namespace
}  // namespace orvane
