// orvane --csv FILE DIR..., the program started for real with no display in
// its environment: the file it writes is byte for byte the file the
// window's export writes after a drop of the same folders, and its exit
// status tells written, written with an unreadable folder, and nothing
// written; its progress goes to standard error only on a terminal.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "answering_seams.h"
#include "app/window_seams.h"
#include "csv_run.h"
#include "daemon_mount.h"
#include "folder_list/main_window.h"
#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "planted_links.h"
#include "platform/posix/cp932.h"
#include "window_jobs.h"

namespace orvane {
namespace {

using test::AnsweringSaveDialog;
using test::kProgramVariable;
using test::makeTree;
using test::Ran;
using test::readFile;
using test::RecordedMessages;
using test::runOrvane;
using test::with;
using test::writeFile;

// Set in the run of this program as uid 65534 that a run as root starts.
constexpr const char* kTreeVariable = "ORVANE_CSV_TEST_TREE";

void lockTree(const std::string& root) {
  ::chmod((root + "/locked").c_str(), 0);
  ::chmod((root + "/inner/deep").c_str(), 0);
}

// The folders as a user would name them: a duplicate, a file and a path
// that is not there among them.
std::vector<std::string> namedIn(const std::string& root) {
  return {root + "/a",     root + "/caf\xE9", root + "/file.txt", root + "/写真,\"旅\"", root + "/gone",
          root + "/a/",    root + "/empty",   root + "/locked",   root + "/inner",        root + "/caf\xE9"};
}

// As the unprivileged user, so that the locked folders are refused.
void compareWithTheWindow(const std::string& root) {
  const std::vector<std::string> folders = namedIn(root);

  AnsweringSaveDialog dialog;
  dialog.answer = root + "/window.csv";
  RecordedMessages messages;
  MainWindowSeams seams = desktopSeams();
  seams.saveDialog = &dialog;
  seams.messages = &messages;
  {
    MainWindow w(seams);
    w.dropFolders(folders);
    ASSERT_TRUE(test::waitForJobs(w, 60000));
    ASSERT_EQ(w.rows().count(), 6u);
    w.exportAction->trigger();
    ASSERT_TRUE(test::waitForJobs(w, 60000));
    // The one word the window adds: a name CP932 cannot hold ("caf\xE9") was
    // written with "?", as --csv writes it too.
    ASSERT_EQ(messages.shown.size(), 1u);
    ASSERT_THAT(messages.shown.front(), ::testing::HasSubstr("置き換えて書き出しました"));
  }
  const std::string exported = readFile(root + "/window.csv");
  ASSERT_FALSE(exported.empty());
  // The lines of the unreadable folders and of the others, as a check of the
  // tree rather than of the program.
  ASSERT_THAT(exported, ::testing::HasSubstr("caf?,"));
  ASSERT_THAT(exported, ::testing::HasSubstr("\"\x8e\xca\x90\x5e,\"\"\x97\xb7\"\"\""));
  auto encoder = Cp932Encoder::open();
  ASSERT_TRUE(encoder);
  std::string notice;
  encoder.value().append(kUnreadableNotice, notice);
  ASSERT_THAT(exported, ::testing::HasSubstr("locked," + notice + ",,,," + root + "/locked\r\n"));
  ASSERT_THAT(exported, ::testing::HasSubstr("inner," + notice + ",,,," + root + "/inner\r\n"));

  // No progress where no terminal watches: only what the file leaves out.
  const std::string leftOut =
      "orvane: " + root + "/file.txt: " + std::strerror(ENOTDIR) + " \u2014 passed over\n" +
      "orvane: " + root + "/gone: " + std::strerror(ENOENT) + " \u2014 passed over\n" +
      "orvane: bytes of names that are not UTF-8 became \"?\" in 1 row: " + root + "/caf\uFFFD; no type of CSV keeps them\n";
  const Ran toFile = runOrvane(with({"--csv", root + "/run.csv"}, folders));
  EXPECT_EQ(toFile.status, 3) << toFile.err;
  EXPECT_EQ(toFile.err, leftOut);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(readFile(root + "/run.csv"), exported);

  const Ran toStdout = runOrvane(with({"--csv", "-"}, folders));
  EXPECT_EQ(toStdout.status, 3) << toStdout.err;
  EXPECT_EQ(toStdout.err, leftOut);
  EXPECT_EQ(toStdout.out, exported);
}

TEST(CsvWithoutWindow, WritesTheBytesTheWindowExports) {
  if (const char* tree = std::getenv(kTreeVariable)) {
    compareWithTheWindow(tree);
    return;
  }
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  lockTree(root);
  if (::geteuid() != 0) {
    compareWithTheWindow(root);
    return;
  }
  // Root reads every folder: this program again, as user and group 65534,
  // both programs copied where that user may run them.
  const std::string program = tmp / "orvane";
  const std::string self = tmp / "csv_run_test";
  std::filesystem::copy_file(ORVANE_BINARY, program);
  std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), self);
  test::chownTree(tmp.path(), test::kNobody);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kTreeVariable), QString::fromLocal8Bit(root.data()));
  env.insert(QString::fromLatin1(kProgramVariable), QString::fromStdString(program));
  env.insert(QStringLiteral("HOME"), QString::fromStdString(tmp.path()));
  // The history and settings of the build's tests belong to root: this
  // user's own, so that both the window and the run record without a word.
  env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(tmp / "state"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(tmp / "config"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral("setpriv"),
              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
               QString::fromStdString(self),
               QStringLiteral("--gtest_filter=CsvWithoutWindow.WritesTheBytesTheWindowExports")});
  ASSERT_TRUE(child.waitForFinished(120000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(CsvWithoutWindow, ExitStatusTellsWhatWasWritten) {
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  const std::string before = "the file as it was\r\n";
  writeFile(tmp / "kept.csv", before);

  // Written: every folder readable, every name in CP932.
  Ran run = runOrvane({"--csv", tmp / "kept.csv", root + "/a", root + "/empty", root + "/a/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(tmp / "kept.csv"), "a,00.0,000002.9,00002931.2,00003001500," + root + "/a\r\n" +
                                            "empty,00.0,000000.0,00000000.0,0000000000," + root + "/empty\r\n");

  // Nothing written: an existing file stays as it was.
  writeFile(tmp / "kept.csv", before);
  struct Failure {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Failure> failures = {
      {{"--csv", tmp / "kept.csv", root + "/gone", root + "/file.txt"}, "nothing to write"},
      {{"--csv", tmp / "kept.csv"}, "nothing to write"},
      {{"--csv", root + "/empty", root + "/a"}, "75 "},            // the target is a folder
      {{"--csv", tmp / "no/such.csv", root + "/a"}, "/no"},        // its folder is missing
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.args[1]);
    run = runOrvane(f.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, ::testing::StartsWith("orvane: "));
    EXPECT_THAT(run.err, ::testing::HasSubstr(f.said));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(tmp / "kept.csv"), before);
  }
  EXPECT_FALSE(test::exists(tmp / "no"));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::AnyOf("list", "kept.csv"));

  // A mistake on the command line.
  run = runOrvane({root + "/a", "--csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(readFile(tmp / "kept.csv"), before);
}

// What the file leaves out of what was asked, a path passed over or a name
// that lost characters, is said on standard error, a line each, and the
// status is 3; the file holds the bytes it holds without a word.
TEST(CsvWithoutWindow, SaysWhatItLeftOutAndEndsWithStatusThree) {
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  for (const char* name : {"😀", "café", "🍣1", "🍣2", "🍣3", "🍣4"}) test::makeDir(root + "/" + name);
  const std::string a = root + "/a";
  const std::string aLine = "a,00.0,000002.9,00002931.2,00003001500," + a + "\r\n";
  const auto emptyLine = [&](const std::string& shownAs) {
    return shownAs + ",00.0,000000.0,00000000.0,0000000000," + root + "/" + shownAs + "\r\n";
  };
  const std::string keepThem = "; to keep them, export the list from the window as CSV (UTF-8)\n";
  struct Case {
    std::vector<std::string> folders;
    std::string said;
    std::string file;
  };
  const std::vector<Case> cases = {
      {{a, root + "/typo"}, "orvane: " + root + "/typo: " + std::strerror(ENOENT) + " \u2014 passed over\n", aLine},
      {{root + "/file.txt", a, root + "/file.txt/inner"},
       "orvane: " + root + "/file.txt: " + std::strerror(ENOTDIR) + " \u2014 passed over\n" +
           "orvane: " + root + "/file.txt/inner: " + std::strerror(ENOTDIR) + " \u2014 passed over\n",
       aLine},
      {{root + "/😀", a, root + "/café"},
       "orvane: characters code page 932 lacks became \"?\" in 2 rows: " + root + "/😀, " + root + "/café" + keepThem,
       emptyLine("?") + aLine + emptyLine("caf?")},
      {{root + "/🍣1", root + "/🍣2", root + "/🍣3", root + "/🍣4", root + "/😀", root + "/café"},
       "orvane: characters code page 932 lacks became \"?\" in 6 rows: " + root + "/🍣1, " + root + "/🍣2, " + root +
           "/🍣3, " + root + "/🍣4, " + root + "/😀 and 1 more" + keepThem,
       emptyLine("?1") + emptyLine("?2") + emptyLine("?3") + emptyLine("?4") + emptyLine("?") + emptyLine("caf?")},
      {{"file://elsewhere.example" + a, a}, "orvane: not a folder on this computer, passed over: file://elsewhere.example" + a + "\n",
       aLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const Ran toFile = runOrvane(with({"--csv", tmp / "list.csv"}, c.folders));
    EXPECT_EQ(toFile.status, 3);
    EXPECT_EQ(toFile.err, c.said);
    EXPECT_EQ(readFile(tmp / "list.csv"), c.file);
    const Ran toStdout = runOrvane(with({"--csv", "-"}, c.folders));
    EXPECT_EQ(toStdout.status, 3);
    EXPECT_EQ(toStdout.err, c.said);
    EXPECT_EQ(toStdout.out, c.file);
  }
}

// The file named is another user's link in a sticky folder: followed only
// as the kernel follows it (see planted_links.h), else refused on standard
// error with status 1, the file it leads to as it was and none made.
TEST(CsvWithoutWindow, FollowsALinkPlantedInAStickyFolderOnlyWhereTheKernelDoes) {
  ASSERT_EQ(::geteuid(), 0u) << "needs root: to set fs.protected_symlinks, and to plant links as another user";
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  ASSERT_EQ(test::makePlantedLinks(tmp.path()), "");
  const std::string before = "the file as it was\r\n";
  const std::string listed = "a,00.0,000002.9,00002931.2,00003001500," + root + "/a\r\n";
  test::ProtectedSymlinks setting;
  for (const int protect : {0, 1}) {
    ASSERT_EQ(setting.set(protect), "");
    for (const test::PlantedLink& link : test::kPlantedLinks) {
      SCOPED_TRACE(std::string(link.name) + " with fs.protected_symlinks=" + std::to_string(protect));
      const std::string at = tmp / "sticky/" + link.name;
      const bool follows = !(protect == 1 && link.refused);
      ASSERT_EQ(test::kernelFollows(at), follows) << "the kernel";
      writeFile(tmp / "mine/list.csv", before, 0640);
      std::filesystem::remove(tmp / "mine/new.csv");

      const Ran run = runOrvane({"--csv", at, root + "/a"});
      const std::string target = tmp / link.file;
      if (follows) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(target), listed);
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "orvane: 70 アクセスが拒否されました。 (" + at + ": Permission denied)\n");
        EXPECT_EQ(readFile(tmp / "mine/list.csv"), before);
        EXPECT_FALSE(test::exists(tmp / "mine/new.csv"));
      }
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(std::filesystem::read_symlink(at), link.to);
      // No temporary file left.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "sticky"), {}), 4);
    }
  }
}

// On a FUSE file system without end whose folders' inode numbers come round
// (orvane_loop_fs: every folder one number, or every 40 levels), the run
// ends, counting each folder once: a folder that is its own ancestor again
// is not entered, and makes nothing unreadable.
TEST(CsvWithoutWindow, EndsOnATreeThatLoopsBack) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse: the endless mount cannot be made";
  struct Case {
    const char* period;
    const char* mountBytes;  // the files "f" of the levels before it comes round, and the twins' 2100 bytes
    const char* belowBytes;  // the same from one level down, without the twins
  };
  for (const Case& c : {Case{"1", "00000002101", "00000000002"}, Case{"40", "00000002920", "00000000860"}}) {
    SCOPED_TRACE(std::string("a period of ") + c.period);
    test::DaemonMount mount(ORVANE_LOOP_FS, {c.period});
    ASSERT_TRUE(mount.mounted()) << "orvane_loop_fs did not mount";
    const std::string mnt = mount.root();
    const Ran run = runOrvane({"--csv", "-", mnt, mnt + "/a"});
    ASSERT_EQ(run.status, 0) << "-1: still walking after 60 s; " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, ::testing::HasSubstr(std::string(",") + c.mountBytes + "," + mnt + "\r\n"));
    EXPECT_THAT(run.out, ::testing::HasSubstr(std::string(",") + c.belowBytes + "," + mnt + "/a\r\n"));
  }
}

TEST(CsvWithoutWindow, ProgressShowsOnATerminalOnly) {
  test::TempDir tmp;
  const std::string root = tmp / "list";
  makeTree(root);
  int terminal = -1;
  int side = -1;
  ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const std::string file = tmp / "list.csv";
  const std::string a = root + "/a";
  const std::string empty = root + "/empty";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(side, STDERR_FILENO);
    ::close(terminal);
    ::close(side);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::execl(ORVANE_BINARY, "orvane", "--csv", file.c_str(), a.c_str(), empty.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(side);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Each folder's "i / n" over the last, the line cleared at the end.
  EXPECT_THAT(shown, ::testing::HasSubstr("\r\033[K1 / 2"));
  EXPECT_THAT(shown, ::testing::HasSubstr("\r\033[K2 / 2"));
  EXPECT_THAT(shown, ::testing::EndsWith("\r\033[K"));
  EXPECT_THAT(readFile(file), ::testing::StartsWith("a,"));
}

}  // namespace
}  // namespace orvane
