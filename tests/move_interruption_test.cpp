// A move across file systems stopped in the middle: by a stop request, by
// SIGTERM (a session logging out) turned into one, or killed outright. The
// copy is made under a temporary name, so nothing half made ever stands
// under the folder's real name.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "move_fixture.h"
#include "platform/posix/stop_signals.h"

namespace orvane {
namespace {

using test::folderAt;
using test::TempDir;

// Each of the three signals sets the request and writes to the pipe; the
// process lives on, and the first signal is the one remembered.
TEST(StopSignals, EachSignalBecomesAStopRequest) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    const int result = test::inChild([signal] {
      auto stop = installStopSignals();
      if (!stop) return 10;
      if (stop.value().requested->load() || firstStopSignal() != 0) return 11;
      if (::raise(signal) != 0) return 12;
      if (!stop.value().requested->load() || firstStopSignal() != signal) return 13;
      pollfd readable{stop.value().fd, POLLIN, 0};
      if (::poll(&readable, 1, 0) != 1) return 14;
      ::raise(signal == SIGINT ? SIGTERM : SIGINT);
      if (firstStopSignal() != signal) return 15;
      auto again = installStopSignals();
      if (!again || again.value().fd != stop.value().fd) return 16;
      return 0;
    });
    EXPECT_EQ(result, 0);
  }
}

// A stop request before the move, or in the middle of its copy: the
// temporary copy goes, the source stays as it was, Interrupted (18).
TEST(MoveInterruption, AStopRequestUndoesTheCopyAndLeavesTheSource) {
  for (const bool midCopy : {false, true}) {
    SCOPED_TRACE(midCopy ? "in the middle of the copy" : "before the move");
    TempDir src;
    TempDir dst("/dev/shm");
    test::makeWideTree(src / "zero", 60, 100);
    const auto before = test::snapshot(src.path());
    std::atomic<bool> stop{!midCopy};
    std::thread stopper([&] {
      if (midCopy && !test::awaitTemporary(dst.path(), 3).empty()) stop = true;
    });

    auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/", &stop);
    stopper.join();

    ASSERT_TRUE(stop) << "the copy ended before it was seen";
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorKind::Interrupted)) << r.error().message();
    EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{});
    EXPECT_EQ(test::snapshot(src.path()), before);
  }
}

// A stop request while the copy is in one folder of many entries is heard
// at the next entry, not once the folder is done: no more than the entry in
// hand is made after it, the copy is undone, the source stays whole.
TEST(MoveInterruption, AStopRequestIsHeardWithinOneFolder) {
  TempDir src;
  TempDir dst("/dev/shm");
  test::makeWideTree(src / "zero", 1, 20000);
  const auto before = test::snapshot(src.path());
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  std::size_t atStop = 0;
  std::size_t mostSeen = 0;
  std::thread stopper([&] {
    const std::string copy = test::awaitTemporary(dst.path(), 1);
    if (copy.empty()) return;
    const std::string folder = dst / (copy + "/s0");
    while (!ended && test::namesIn(folder).size() < 1000) std::this_thread::sleep_for(std::chrono::microseconds(200));
    stop = true;
    atStop = test::namesIn(folder).size();
    while (!ended) mostSeen = std::max(mostSeen, test::namesIn(folder).size());
  });

  auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/", &stop);
  ended = true;
  stopper.join();

  ASSERT_TRUE(stop) << "the copy ended before it was seen";
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::Interrupted)) << r.error().message();
  EXPECT_LE(mostSeen, atStop + 1) << "entries copied after the stop request (" << atStop << " before)";
  EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{});
  EXPECT_EQ(test::snapshot(src.path()), before);
}

// Starts a child that moves src/zero into dst the way the program does,
// with the stop signals installed, and sends it `signal` once its copy is
// under way. Returns the child's wait status.
int moveInChildAndSignal(const TempDir& src, const TempDir& dst, int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto stop = installStopSignals();
    if (!stop) ::_exit(100);
    ::_exit(test::exitCodeOf(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/", stop.value().requested)));
  }
  const bool underWay = !test::awaitTemporary(dst.path(), 3).empty();
  ::kill(child, signal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return underWay ? status : -1;
}

// SIGTERM in the middle of copying a large zero-byte tree: the child
// undoes its copy and ends with Interrupted; nothing under the real name,
// no temporary copy left, the source whole.
TEST(MoveInterruption, SigtermInTheMiddleOfTheCopyUndoesIt) {
  TempDir src;
  TempDir dst("/dev/shm");
  test::makeWideTree(src / "zero", 100, 100);
  const auto before = test::snapshot(src.path());

  const int status = moveInChildAndSignal(src, dst, SIGTERM);

  ASSERT_NE(status, -1) << "no copy was seen under way";
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of its signal";
  EXPECT_EQ(WEXITSTATUS(status), messageNumber(Error(ErrorKind::Interrupted)));
  EXPECT_EQ(test::namesIn(dst.path()), std::vector<std::string>{});
  EXPECT_EQ(test::snapshot(src.path()), before);
}

// SIGKILL in the middle: what is left is at most the temporary copy, never
// the real name, so a second try moves the folder; the leftover is not
// touched by it.
TEST(MoveInterruption, SigkillLeavesOnlyATemporaryCopyAndASecondTryMoves) {
  TempDir src("/dev/shm");
  TempDir dst;
  test::makeWideTree(src / "zero", 100, 100);
  const auto before = test::snapshot(src / "zero");

  const int status = moveInChildAndSignal(src, dst, SIGKILL);

  ASSERT_NE(status, -1) << "no copy was seen under way";
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = test::namesIn(dst.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(isMoveTemporary(left[0])) << left[0];
  EXPECT_EQ(test::snapshot(src / "zero"), before);
  const std::size_t leftEntries = test::namesIn(dst / left[0]).size();

  ASSERT_TRUE(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));
  EXPECT_FALSE(test::exists(src / "zero"));
  EXPECT_EQ(test::snapshot(dst / "zero"), before);
  EXPECT_EQ(test::namesIn(dst.path()), (std::vector<std::string>{left[0], "zero"}));
  EXPECT_EQ(test::namesIn(dst / left[0]).size(), leftEntries);
}

// Temporary names: one already taken (by a move of a process with the same
// id, killed long ago) is passed over and left alone; a name as long as a
// name may be, and one of multi-byte characters, still fit.
TEST(MoveInterruption, TemporaryNamesNeverMeetRealOnes) {
  const std::string longest(255, 'n');
  std::string japanese;
  for (int i = 0; i < 85; ++i) japanese += "\xe3\x81\x82";  // "あ", 255 bytes in all
  for (const std::string& name : {std::string("zero"), longest, japanese}) {
    SCOPED_TRACE(name.size());
    TempDir src;
    TempDir dst("/dev/shm");
    test::makeDir(src / (name + "/inner"));
    const std::string taken = std::string(kMoveTemporary) + std::to_string(::getpid()) + "-0-zero";
    test::makeDir(dst / taken);
    test::writeFile(dst / (taken + "/left"), "from before");

    ASSERT_TRUE(moveFolderNoReplace(folderAt(src / name), dst.path() + "/"));

    EXPECT_TRUE(test::exists(dst / (name + "/inner")));
    EXPECT_EQ(test::namesIn(dst.path()).size(), 2u);
    EXPECT_EQ(test::readFile(dst / (taken + "/left")), "from before");
  }
}

}  // namespace
}  // namespace orvane
