// Calls a file system fails with EINTR although nobody cancelled are made
// again: on a FUSE mount of the tests' own whose every entry answers its
// first lookups, attribute reads, folder opens and listings with EINTR, a
// folder opens and measures its true size with one thread or many, and its
// subfolders are listed, where they would fail as "18" (interrupted).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "fs_fixture.h"
#include "interrupting_fs.h"
#include "platform/posix/drives.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/posix_folder_service.h"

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

std::string textOf(const Result<std::uint64_t>& r) {
  return r ? std::to_string(r.value()) : r.error().numberAndDescription();
}

TEST(InterruptedCallsTest, AFuseServerAnsweringEintrIsAskedAgainNotTakenForACancel) {
  if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here: the FUSE mount cannot be made";
  test::TempDir tmp;
  const std::string at = tmp / "mnt";
  test::makeDir(at);

  struct Case {
    const char* what;
    unsigned threads;  // for the walk; 0 the walker's own choice
  };
  const Case cases[] = {{"one thread", 1}, {"eight threads", 8}, {"walker's choice", 0}};
  const std::string got = test::reportFromChild(false, [&] {
    ::alarm(60);  // a retry that never ends fails the test rather than hanging it
    if (::geteuid() == 0 && !test::enterPrivateMounts()) return std::string("no private mount namespace");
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

}  // namespace
}  // namespace orvane
