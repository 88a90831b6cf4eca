// Calls a file system fails with EINTR although nobody cancelled are made
// again: on a FUSE mount of the tests' own whose every entry answers its
// first calls of each kind with EINTR, a folder opens and measures its true
// size with one thread or many, and its subfolders are listed, where they
// would fail as "18" (interrupted); a folder moves off it and onto it, and
// an export replaces a file on it, also when the server answers EINTR after
// doing the work, so that a call made again finds the entry already made,
// renamed or gone.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "interrupting_fs.h"
#include "move_fixture.h"
#include "platform/posix/drives.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/posix/save_file.h"

namespace orvane {
namespace {

using test::InterruptingFs;

constexpr int kInterruptions = 2;

// Files in folders listed with and without their type, and a folder wide
// enough that the walk goes on past the calling thread's first moments.
std::vector<InterruptingFs::Entry> tree() {
  std::vector<InterruptingFs::Entry> t = {
      {"top", true},
      {"top/a.bin", false, 1000},
      {"top/b.bin", false, 20000, false},
      {"top/empty", true},
      {"top/sub", true},
      {"top/sub/c.bin", false, 300000},
      {"top/sub/deeper", true, 0, false},
      {"top/sub/deeper/d.bin", false, 4000000, false},
      {"top/wide", true},
  };
  for (int i = 0; i < 300; ++i) t.push_back({"top/wide/f" + std::to_string(i), false, 1});
  return t;
}
constexpr std::uint64_t kTopBytes = 1000 + 20000 + 300000 + 4000000 + 300;

// Which kinds of call the server answered with EINTR; all four, or the test
// proves nothing.
std::string interruptedKinds(const InterruptingFs& fs) {
  std::string kinds;
  for (const auto& [kind, count] : fs.interruptionsGiven()) {
    if (count > 0) kinds += kind + " ";
  }
  return kinds;
}

std::string textOf(const Result<FolderSize>& r) {
  return r ? decimalDigits(r.value().bytes) : r.error().numberAndDescription();
}

// Each case mounts at `at` in a forked child, in a mount namespace of its
// own when root, and reports what it saw.
class InterruptedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here: the FUSE mount cannot be made";
    test::makeDir(at);
  }
  static std::string inChild(const std::function<std::string()>& fn) {
    return test::reportFromChild(false, [&] {
      ::alarm(60);  // a retry that never ends fails the test rather than hanging it
      if (::geteuid() == 0 && !test::enterPrivateMounts()) return std::string("no private mount namespace");
      return fn();
    });
  }

  test::TempDir tmp;
  const std::string at = tmp / "mnt";
};

TEST_F(InterruptedCallsTest, AFuseServerAnsweringEintrIsAskedAgainNotTakenForACancel) {
  struct Case {
    const char* what;
    unsigned threads;  // for the walk; 0 the walker's own choice
  };
  const Case cases[] = {{"one thread", 1}, {"eight threads", 8}, {"walker's choice", 0}};
  const std::string got = inChild([&] {
    std::ostringstream report;
    for (const Case& c : cases) {
      InterruptingFs fs(at, tree(), kInterruptions);
      if (!fs.failure().empty()) return "mount: " + fs.failure();
      auto service = makePosixFolderService();
      auto folder = service->getFolder(at + "/top");
      report << c.what << ": ";
      if (!folder) {
        report << "open " << folder.error().numberAndDescription() << "\n";
        continue;
      }
      SizeQueryControl control;
      WalkStats stats;
      report << folder.value().name << " " << textOf(walkFolderSize(folder.value().path, &control, {c.threads, &stats}))
             << " " << control.files << " files";
      // Past the calling thread's first moments, on the threads asked for.
      if (c.threads != 0) report << " on " << stats.threads;
      report << "; interrupted " << interruptedKinds(fs) << "\n";
    }
    // The folder lists of the destination picker: a listing, and a stat
    // for the entry listed without its type.
    InterruptingFs fs(at, tree(), kInterruptions);
    if (!fs.failure().empty()) return "mount: " + fs.failure();
    auto drives = makePosixDriveSource();
    for (const char* folder : {"/top", "/top/sub"}) {
      auto names = drives->subdirectories(at + folder);
      report << folder << ":";
      if (!names) {
        report << " " << names.error().numberAndDescription();
      } else {
        std::sort(names.value().begin(), names.value().end());
        for (const std::string& name : names.value()) report << " " << name;
      }
      report << "\n";
    }
    report << "interrupted " << interruptedKinds(fs) << "\n";
    return report.str();
  });

  std::string expected;
  for (const Case& c : cases) {
    expected += std::string(c.what) + ": top " + std::to_string(kTopBytes) + " 304 files" +
                (c.threads != 0 ? " on " + std::to_string(c.threads) : "") +
                "; interrupted getattr lookup opendir readdir \n";
  }
  expected += "/top: empty sub wide\n/top/sub: deeper\ninterrupted getattr lookup opendir readdir \n";
  EXPECT_EQ(got, expected);
}


// --- Moves ---------------------------------------------------------------

using Interrupting = InterruptingFs::Interrupting;
constexpr Interrupting kEveryWay[] = {Interrupting::InsteadOfTheWork, Interrupting::AfterTheWork};

const char* nameOf(Interrupting when) {
  return when == Interrupting::AfterTheWork ? "after the work" : "instead of the work";
}

std::string textOf(const Result<void>& r) { return r ? "moved" : r.error().message(); }

std::string joinedNames(const std::string& dir) {
  std::string names;
  for (const std::string& name : test::namesIn(dir)) names += name + " ";
  return names;
}

// Every entry below root, one a line in path order: its kind, a file's size
// and whether its bytes are those the tree gave it, a link's target, the
// entry a hard link shares its inode with, the attribute user.orvane.
std::string describe(const std::string& root) {
  std::map<std::string, std::string> lines;
  std::map<ino_t, std::vector<std::string>> namesOfInode;  // hard-linked files
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    const std::string rel = path.substr(root.size() + 1);
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::ostringstream line;
    line << rel;
    if (S_ISDIR(st.st_mode)) line << "/";
    if (S_ISLNK(st.st_mode)) line << " -> " << std::filesystem::read_symlink(path, ec).string();
    if (S_ISREG(st.st_mode)) {
      const std::string data = test::readFile(path);
      line << " " << data.size() << (data == InterruptingFs::contentsOf(data.size()) ? " bytes" : " other bytes");
      if (st.st_nlink > 1) namesOfInode[st.st_ino].push_back(rel);
    }
    char value[64];
    const ssize_t n = ::lgetxattr(path.c_str(), "user.orvane", value, sizeof value);
    if (n >= 0) line << " user.orvane=" << std::string(value, static_cast<std::size_t>(n));
    lines[rel] = line.str();
  }
  for (auto& [inode, names] : namesOfInode) {
    std::sort(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i) lines[names[i]] += " = " + names[0];
  }
  std::string out;
  for (const auto& [rel, line] : lines) out += line + "\n";
  return out;
}

// A folder with something of every kind the copy treats on its own.
std::vector<InterruptingFs::Entry> movedTree() {
  return {
      {"top", true},
      {"top/a.bin", false, 1000, true, {}, {}, "first"},
      {"top/big.bin", false, 300000},
      {"top/empty", true},
      {"top/sub", true},
      {"top/sub/c.bin", false, 70000, false},
      {"top/sub/deeper", true, 0, false},
      {"top/sub/deeper/d.bin", false, 5},
      {"top/sub/link", false, 0, true, "../a.bin"},
      {"top/sub/hard", false, 0, true, {}, "top/a.bin"},
  };
}

const std::string kMovedTree =
    "a.bin 1000 bytes user.orvane=first\n"
    "big.bin 300000 bytes\n"
    "empty/\n"
    "sub/\n"
    "sub/c.bin 70000 bytes\n"
    "sub/deeper/\n"
    "sub/deeper/d.bin 5 bytes\n"
    "sub/hard 1000 bytes user.orvane=first = a.bin\n"
    "sub/link -> ../a.bin\n";

// Off the FUSE mount into /dev/shm: everything the copy reads and the
// removal takes answers EINTR first, and the folder moves whole.
TEST_F(InterruptedCallsTest, AFolderMovesOffAFileSystemAnsweringEintr) {
  const std::string got = inChild([&] {
    std::ostringstream report;
    for (const Interrupting when : kEveryWay) {
      InterruptingFs fs(at, movedTree(), kInterruptions, when);
      if (!fs.failure().empty()) return "mount: " + fs.failure();
      test::TempDir dst("/dev/shm");
      const auto moved = moveFolderNoReplace(Folder{"top", at + "/top"}, dst.path() + "/");
      fs.stopInterrupting();
      report << nameOf(when) << ": " << textOf(moved) << "; left " << joinedNames(at) << "; interrupted "
             << interruptedKinds(fs) << "\n"
             << describe(dst / "top");
    }
    return report.str();
  });
  const std::string kinds = "access getattr getxattr listxattr lookup lseek open opendir read readdir readlink rmdir unlink ";
  EXPECT_EQ(got, "instead of the work: moved; left ; interrupted " + kinds + "\n" + kMovedTree +
                     "after the work: moved; left ; interrupted " + kinds + "\n" + kMovedTree);
}

// Onto the FUSE mount from /dev/shm, and within it: every entry the copy
// makes, every attribute it sets and the renames answer EINTR first, and
// the tree arrives whole, as it was.
TEST_F(InterruptedCallsTest, AFolderMovesOntoAFileSystemAnsweringEintrAndWithinIt) {
  const std::string got = inChild([&] {
    std::ostringstream report;
    for (const Interrupting when : kEveryWay) {
      test::TempDir src("/dev/shm");
      const std::string zero = src / "zero";
      test::makeDir(zero + "/sub/deeper");
      test::makeDir(zero + "/empty", 0700);
      test::writeFile(zero + "/a.txt", "alpha", 0640);
      ::lsetxattr((zero + "/a.txt").c_str(), "user.orvane", "first", 5, 0);
      test::writeFile(zero + "/sub/b.bin", std::string(300000, 'b'), 0600);
      ::symlink("../a.txt", (zero + "/sub/link").c_str());
      ::link((zero + "/a.txt").c_str(), (zero + "/sub/hard").c_str());
      ::mkfifo((zero + "/pipe").c_str(), 0620);
      test::makeDir(zero + "/readonly");
      test::writeFile(zero + "/readonly/kept", "kept");
      ::chmod((zero + "/readonly").c_str(), 0555);
      for (const char* rel : {"/a.txt", "/sub/b.bin", "/sub/link", "/readonly/kept", "/pipe"}) {
        test::setTimes(zero + rel, 1500000000);
      }
      for (const char* rel : {"/sub/deeper", "/sub", "/empty", "/readonly", ""}) test::setTimes(zero + rel, 1400000000);
      const auto before = test::snapshot(zero);

      InterruptingFs fs(at, {{"to", true}, {"stay", true}, {"stay/f", false, 10}, {"again", true}}, kInterruptions,
                        when);
      if (!fs.failure().empty()) return "mount: " + fs.failure();
      const auto onto = moveFolderNoReplace(Folder{"zero", zero}, at + "/to/");
      auto across = fs.interruptionsGiven();
      const auto within = moveFolderNoReplace(Folder{"stay", at + "/stay"}, at + "/again/");
      auto renamed = fs.interruptionsGiven();
      fs.stopInterrupting();
      report << nameOf(when) << ": " << textOf(onto) << "; left " << joinedNames(src.path()) << "; same "
             << (test::snapshot(at + "/to/zero") == before) << "; interrupted " << interruptedKinds(fs) << "\n"
             << "within: " << textOf(within) << "; renames interrupted " << renamed["rename"] - across["rename"]
             << "; left " << joinedNames(at) << "\n"
             << describe(at + "/again");
    }
    return report.str();
  });
  // After the work, the first rename is done and answered EINTR; the next
  // finds the folder gone from its old name and at its new one.
  const auto within = [](int renames) {
    return "within: moved; renames interrupted " + std::to_string(renames) + "; left again to \nstay/\nstay/f 10 bytes\n";
  };
  EXPECT_EQ(got,
            "instead of the work: moved; left ; same 1; interrupted create getattr link listxattr lookup mkdir mknod "
            "opendir rename setattr setxattr symlink write \n" +
                within(kInterruptions) +
                "after the work: moved; left ; same 1; interrupted create getattr link listxattr lookup mkdir mknod "
                "open opendir rename setattr setxattr symlink write \n" +
                within(1));
}


// The export's file, replaced on the FUSE mount: its temporary file made,
// written, given the old file's mode and renamed over it through EINTR.
TEST_F(InterruptedCallsTest, AnExportReplacesAFileOnAFileSystemAnsweringEintr) {
  const std::string list(200000, 'l');
  const std::string got = inChild([&] {
    std::ostringstream report;
    for (const Interrupting when : kEveryWay) {
      InterruptingFs fs(at, {{"list.csv", false, 10}}, kInterruptions, when);
      if (!fs.failure().empty()) return "mount: " + fs.failure();
      SaveFile file;
      Result<void> saved = file.open(at + "/list.csv");
      if (saved) saved = file.append(list);
      if (saved) saved = file.commit();
      fs.stopInterrupting();
      report << nameOf(when) << ": " << (saved ? "saved" : saved.error().message()) << "; "
             << joinedNames(at) << (test::readFile(at + "/list.csv") == list ? "new" : "old") << "; interrupted "
             << interruptedKinds(fs) << "\n";
    }
    return report.str();
  });
  EXPECT_EQ(got,
            "instead of the work: saved; list.csv new; interrupted access create getattr lookup opendir rename "
            "setattr write \n"
            "after the work: saved; list.csv new; interrupted access create getattr lookup open opendir rename "
            "setattr write \n");
}

}  // namespace
}  // namespace orvane
