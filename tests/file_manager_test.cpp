// Opening the destination in the file manager: xdg-open, found on PATH,
// gets the folder as its one argument, through no shell, and the open-file
// limit the session gave the program.
#include "platform/file_manager.h"
#include "platform/open_file_limit.h"
#include "platform/qt/qt_file_manager.h"

#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include "fs_fixture.h"

namespace orvane {
namespace {

// A stand-in xdg-open that writes its arguments, one a line, and a count,
// after its open-file soft limit.
class FakeXdgOpen {
 public:
  FakeXdgOpen() : oldPath_(qgetenv("PATH")) {
    test::writeFile(dir_ / "xdg-open",
                    "#!/bin/sh\nulimit -Sn > \"" + dir_.path() + "/limit\"\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                        dir_.path() + "/args.tmp\"\nmv \"" + dir_.path() + "/args.tmp\" \"" + dir_.path() +
                        "/args\"\n",
                    0755);
    qputenv("PATH", QByteArray::fromStdString(dir_.path()) + ":" + oldPath_);
  }
  ~FakeXdgOpen() { qputenv("PATH", oldPath_); }
  // What the stand-in was started with; empty when it has not run (it is
  // given a generous while, so only a start that never happens is empty).
  std::string arguments() const {
    QDeadlineTimer deadline(20000);
    while (!test::exists(dir_ / "args") && !deadline.hasExpired()) QThread::msleep(10);
    return test::readFile(dir_ / "args");
  }
  bool ran() const { return test::exists(dir_ / "args") || test::exists(dir_ / "args.tmp"); }
  std::string openFileLimit() const {
    arguments();
    return test::readFile(dir_ / "limit");
  }

 private:
  test::TempDir dir_;
  QByteArray oldPath_;
};

TEST(FileManager, GetsTheFolderAsOneArgument) {
  FakeXdgOpen fake;
  test::TempDir tmp;
  const std::string folder = tmp / "a b; $(touch pwned) 'q'/";
  test::makeDir(folder);
  ASSERT_TRUE(makeDesktopFileManager()->open(folder));
  EXPECT_EQ(fake.arguments(), "1\n" + folder + "\n");
  EXPECT_FALSE(test::exists(tmp / "pwned"));
}

TEST(FileManager, ANameThatIsNotUtf8GoesAsAFileUrl) {
  FakeXdgOpen fake;
  ASSERT_TRUE(makeDesktopFileManager()->open("/tmp/caf\xe9 x/"));
  EXPECT_EQ(fake.arguments(), "1\nfile:///tmp/caf%E9%20x/\n");
}

TEST(FileManager, AnEmptyDestinationOpensNothing) {
  FakeXdgOpen fake;
  ASSERT_TRUE(makeDesktopFileManager()->open(""));
  QThread::msleep(200);  // not a timing check: only gives a wrong start the chance to show
  EXPECT_FALSE(fake.ran());
}

TEST(FileManager, GetsTheOpenFileLimitTheSessionGaveTheProgram) {
  // As a desktop starts programs: a soft limit of 1024 under a higher hard
  // one, which the program raises at start-up for the size walk.
  rlimit session{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &session), 0);
  session.rlim_cur = 1024;
  session.rlim_max = std::max<rlim_t>(session.rlim_max, 4096);  // as root, if need be
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &session), 0);
  raiseOpenFileLimit();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_EQ(raised.rlim_cur, 4096u);
  EXPECT_EQ(sessionOpenFileLimit(), 1024u);

  FakeXdgOpen fake;
  ASSERT_TRUE(makeDesktopFileManager()->open("/tmp/"));
  EXPECT_EQ(fake.openFileLimit(), "1024\n");
}

TEST(FileManager, FailsWhenNoFileManagerCanStart) {
  const QByteArray oldPath = qgetenv("PATH");
  test::TempDir empty;
  qputenv("PATH", QByteArray::fromStdString(empty.path()));
  auto r = makeDesktopFileManager()->open("/tmp/");
  qputenv("PATH", oldPath);
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace orvane
