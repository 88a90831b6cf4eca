// The message boxes of the relocation, its undo and the export for failures
// made for real: a destination on a small full or a read-only file system, a
// refusal to the unprivileged user, a file larger than the process may
// write, no descriptor left. The export keeps its numbered text; the
// relocation and its undo say in words what happened to which folder; a
// run with many failures gives one summary that names the first of them.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "folder_list/csv_export.h"
#include "folder_list/finished_row.h"
#include "folder_list/move_failure.h"
#include "folder_list/relocation_undo.h"
#include "folder_list/zero_cut.h"
#include "fs_fixture.h"
#include "message_style_text.h"
#include "platform/posix/posix_folder_service.h"

namespace orvane {
namespace {

using test::TempDir;

// Every seam of the three commands; the messages are kept as shown.
struct Seams : ListWindow, DestinationPicker, MessageBoxes, FileManager, SaveDialog {
  std::string destination;  // the picker's answer
  std::string target;       // the save dialog's
  int type = 1;             // the file type chosen there
  std::string shown;

  void setBusy(bool) override {}
  std::optional<std::string> pick() override { return destination; }
  void show(const std::string& text, MessageStyle style) override {
    shown += text + " [" + std::string(test::styleText(style)) + "]\n";
  }
  void open(const std::string&, Opened done) override { done({}); }
  bool exec() override {
    fileName = target;
    fileType = type;
    return true;
  }
};

const FolderServiceFactory kServices = [] { return Result<std::unique_ptr<FolderService>>(makePosixFolderService()); };

// Leaves this process no descriptor to open.
bool useUpDescriptors() {
  const rlimit limit{64, 64};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
  }
  return errno == EMFILE;
}

// A tmpfs at `at` with no inode left for a new entry, or one mounted
// read-only, in this process's own mount namespace.
bool mountFullTmpfs(const std::string& at) {
  return test::enterPrivateMounts() && ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,nr_inodes=1,mode=0777") == 0;
}
bool mountReadOnlyTmpfs(const std::string& at) {
  return test::enterPrivateMounts() && ::mount("tmpfs", at.c_str(), "tmpfs", MS_RDONLY, "size=64k,mode=0777") == 0;
}

// This process may write files of at most 4 KiB, and a write beyond fails
// with EFBIG instead of killing it.
bool limitFileSize() {
  const rlimit limit{4096, 4096};
  return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

const char* const kStopped =
    "エラーが発生したため、フォルダの移動を中断しました。\n"
    "移動元と移動先に同じ場所を指定しなかったか確認してください。\n\n"
    "移動先のフォルダを開きますので、内容を確認してください。\n\n";

class ErrorMessages : public ::testing::Test {
 protected:
  ErrorMessages() {
    test::makeDir(tmp / "src/zero");
    test::makeDir(tmp / "dest");
    test::makeDir(tmp / "full");
    test::makeDir(tmp / "ro");
    test::makeDir(tmp / "back/undone");  // where the last relocation took src/undone
    test::chownTree(tmp / "dest", test::kNobody);
    test::chownTree(tmp / "back", test::kNobody);
  }

  std::string relocate(const std::string& destination) {
    RowStore rows;
    appendReadableRow(rows, "zero", {0, 0}, tmp / "src/zero");
    seams.destination = destination;
    ZeroCutRun run(rows, {seams, seams, kServices, seams, seams});
    if (run.begin()) {
      while (const ZeroCutFolder* f = run.nextFolder()) {
        run.moved(moveListedFolder(*run.service(), f->path, run.destination()));
      }
      run.end([] {});
    }
    return seams.shown;
  }

  std::string exportTo(const std::string& target) {
    RowStore rows;
    appendReadableRow(rows, "a", {1, 1}, "/a");
    seams.target = target;
    exportList(rows, {seams, seams, seams});
    return seams.shown;
  }

  // The folder src/undone as the last relocation left it in back.
  std::string undo() {
    RowStore rows;
    appendReadableRow(rows, "undone", {0, 0}, tmp / "src/undone");
    rows.lastRelocation().folders.push_back({rows.at(0), tmp / "back/undone", rows.placeOf(0)});
    RelocationUndoRun run(rows, {seams, kServices, seams});
    if (run.begin()) {
      while (const std::optional<FolderMove> m = run.next()) {
        run.moved(moveListedFolder(*run.service(), m->from, m->into));
      }
      run.end([] {});
    }
    return seams.shown;
  }

  // The texts with the temporary folder as "~" and the move's temporary
  // names without the process and counter in them.
  std::string readable(const std::string& text) const {
    std::string out;
    for (std::size_t at = 0, found; at < text.size(); at = found + tmp.path().size()) {
      found = text.find(tmp.path(), at);
      if (found == std::string::npos) {
        out += text.substr(at);
        break;
      }
      out += text.substr(at, found - at) + "~";
    }
    return std::regex_replace(out, std::regex(R"(\.orvane-moving-[0-9]+-[0-9]+-)"), ".orvane-moving-*-");
  }

  TempDir tmp;
  TempDir shm{"/dev/shm"};  // another file system, where a move copies
  Seams seams;
};

TEST_F(ErrorMessages, TellWhichFolderAndWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a full file system and dropping to uid 65534 need root";
  struct Case {
    const char* what;
    bool unprivileged;
    std::function<std::string()> run;  // the messages shown, or why the fault could not be made
    std::string expected;
  };
  const Case cases[] = {
      {"relocation into a full file system", false,
       [&] { return mountFullTmpfs(tmp / "full") ? relocate(tmp / "full") : "no tmpfs"; },
       std::string(kStopped) + "移動できなかったフォルダ:\n~/src/zero: 移動先の空き容量が足りません [critical]\n"},
      {"relocation into a read-only file system", false,
       [&] { return mountReadOnlyTmpfs(tmp / "ro") ? relocate(tmp / "ro") : "no tmpfs"; },
       std::string(kStopped) + "移動できなかったフォルダ:\n~/src/zero: 読み取り専用のファイルシステムのため、移動できません (~/ro) [critical]\n"},
      {"relocation of a file larger than may be written", false,
       [&] {
         test::writeFile(tmp / "src/zero/big", std::string(20000, 'x'));  // since it was measured
         return limitFileSize() ? relocate(shm.path()) : "no file size limit";
       },
       std::string(kStopped) + "移動できなかったフォルダ:\n~/src/zero: 大きすぎて移動先に置けないファイルがあります [critical]\n"},
      {"relocation refused the folder's parent", true, [&] { return relocate(tmp / "dest"); },
       std::string(kStopped) + "移動できなかったフォルダ:\n~/src/zero: 移動する権限がありません [critical]\n"},
      {"relocation without a descriptor", false,
       [&] { return useUpDescriptors() ? relocate(tmp / "dest") : "descriptors not used up"; },
       std::string(kStopped) + "移動できなかったフォルダ:\n~/src/zero: 移動中にエラーが発生しました (~/src: Too many open files) [critical]\n"},
      {"undo refused the old place", true, [&] { return undo(); },
       "0 個のフォルダを元の場所に戻し、リストに戻しました。 \n"
       "1 個のフォルダは元の場所に同じ名前があるなどの理由で戻せず、移動先に残っています。\n\n"
       "~/back/undone: 移動する権限がありません [critical]\n"},
      {"export into a full file system", false,
       [&] { return mountFullTmpfs(tmp / "full") ? exportTo(tmp / "full/list.csv") : "no tmpfs"; },
       "61 ディスクの空き容量が不足しています。\n~/full/list.csv: No space left on device [no icon]\n"},
      {"export refused the folder", true, [&] { return exportTo(tmp / "src/list.csv"); },
       "70 アクセスが拒否されました。\n~/src/list.csv: Permission denied [no icon]\n"},
      // In UTF-8: the CP932 converter, loaded as the lines are made, fails
      // first without a descriptor, and tells only "Invalid argument".
      {"export without a descriptor", false,
       [&] {
         seams.type = 2;
         return useUpDescriptors() ? exportTo(tmp / "dest/list.csv") : "descriptors not used up";
       },
       "75 パスまたはファイルへのアクセス中にエラーが発生しました。\n~/dest: Too many open files [no icon]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readable(test::reportFromChild(c.unprivileged, c.run)), c.expected) << c.what;
  }
}

// Seven folders whose names the destination holds already: one summary,
// the count as ever, the first five named with why, and how many more.
TEST_F(ErrorMessages, ManyFailedFoldersGiveOneSummaryNamingTheFirst) {
  RowStore rows;
  for (int i = 0; i < 7; ++i) {
    const std::string name = "z" + std::to_string(i);
    test::makeDir(tmp / ("src/" + name));
    test::makeDir(tmp / ("dest/" + name));
    appendReadableRow(rows, name, {0, 0}, tmp / ("src/" + name));
  }
  seams.destination = tmp / "dest";
  ZeroCutRun run(rows, {seams, seams, kServices, seams, seams});
  ASSERT_TRUE(run.begin());
  while (const ZeroCutFolder* f = run.nextFolder()) run.moved(moveListedFolder(*run.service(), f->path, run.destination()));
  run.end([] {});

  std::string expected =
      "0 個のフォルダを移動し、リストから削除しました。 \n"
      "7 個のアイテムは移動に失敗し、×印が付けられました。 \n\n"
      "移動先のフォルダを開きますので、内容を確認してください。\n\n"
      "移動に失敗したフォルダ:";
  // From the last row to the first.
  for (int i = 6; i > 1; --i) {
    const std::string name = "z" + std::to_string(i);
    expected += "\n~/src/" + name + ": 移動先に同じ名前のフォルダかファイルがあります";
  }
  expected += "\nほか 2 個 [information]\n";
  EXPECT_EQ(readable(seams.shown), expected);
}

// The words of failures this machine cannot make for real (a quota, a
// stop request) or that only the way back meets, each named after the
// places of its own way.
TEST(MoveFailureWords, NameThePlacesOfTheirWay) {
  const struct {
    Error error;
    MoveWay way;
    const char* words;
  } cases[] = {
      {Error::fromErrno(EDQUOT, "/d/.orvane-moving-7-1-a"), MoveWay::Away, "移動先で使える容量の上限を超えました"},
      {Error(ErrorKind::Interrupted), MoveWay::Away, "移動を中断しました"},
      {Error::fromErrno(ENOENT, "/d/a"), MoveWay::Back, "フォルダが移動先にありません"},
      {Error::fromErrno(ENOENT, "/d"), MoveWay::Away, "/d が見つかりません"},
      {Error::fromErrno(EEXIST, "/s/a"), MoveWay::Back, "元の場所に同じ名前のフォルダかファイルがあります"},
      {Error::fromErrno(EACCES, "/d/.orvane-moving-7-1-a"), MoveWay::Away, "移動する権限がありません (/d)"},
      {Error(ErrorKind::MoveRefused, "/s/a/locked", EPERM), MoveWay::Away,
       "中に削除できない項目があるため、移動しませんでした (/s/a/locked)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moveFailureLine(c.error, c.way == MoveWay::Away ? "/s/a/" : "/d/a", c.way),
              std::string(c.way == MoveWay::Away ? "/s/a/: " : "/d/a: ") + c.words);
  }
}

}  // namespace
}  // namespace orvane
