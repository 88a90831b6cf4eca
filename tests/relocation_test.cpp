// The relocation of zero-byte folders, on real folders in temporary
// directories: the order of its steps, which rows qualify, collisions,
// errors, and the summary.
#include "folder_list/zero_cut.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "folder_list/finished_row.h"
#include "fs_fixture.h"
#include "move_fixture.h"
#include "platform/posix/posix_folder_service.h"
#include "relocation_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using test::kTaken;
using test::kZero;
using test::Relocation;
using test::runZeroCut;
using test::TempDir;

// The end of the summary that names the folders not moved: each path, and
// in words what happened to it.
std::string failedFolders(const std::vector<std::pair<std::string, std::string>>& folders) {
  std::string text = "\n\n移動に失敗したフォルダ:";
  for (const auto& [path, why] : folders) text += "\n" + path + ": " + why;
  return text;
}
const std::string kLink = "シンボリックリンクのため、移動しませんでした";
const std::string kHoldsAMount = "中に別のファイルシステムがあるか、移動中に中身が変わったため、移動しませんでした";
const std::string kGone = "フォルダが元の場所にありません";

TEST(ZeroCutTexts, SummaryReadsExactly) {
  EXPECT_EQ(zeroCutSummary(3, 1),
            "3 個のフォルダを移動し、リストから削除しました。 \n"
            "1 個のアイテムは移動に失敗し、×印が付けられました。 \n\n"
            "移動先のフォルダを開きますので、内容を確認してください。");
}

TEST(ZeroCutTexts, OnlyARowMeasuredAsZeroBytesQualifies) {
  RowStore rows;
  const struct {
    const char* what;
    std::function<void()> append;
    bool qualifies;
  } cases[] = {
      {"0 bytes", [&] { appendReadableRow(rows, "a", {0, 0}, "/a"); }, true},
      {"1 byte", [&] { appendReadableRow(rows, "a", {1, 1}, "/a"); }, false},
      {"100,000,000,000 bytes", [&] { appendReadableRow(rows, "a", {100000000000u, 1}, "/a"); }, false},
      {"2^64 bytes", [&] { appendReadableRow(rows, "a", {ByteCount::fromHalves(1, 0), 4}, "/a"); }, false},
      {"unreadable", [&] { appendUnreadableRow(rows, "a", "/a"); }, false},
      {"being measured", [&] { rows.add("a"); }, false},
  };
  for (const auto& c : cases) {
    rows.clear();
    c.append();
    EXPECT_EQ(isZeroBytes(rows.at(0)), c.qualifies) << c.what;
  }
}

TEST_F(Relocation, CancelOnlyTogglesTheBusyState) {
  test::makeDir(tmp / "a/zero");
  addRow(tmp / "a/zero", kZero);
  rec.answer.reset();
  run();
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "idle"));
  EXPECT_EQ(rows.count(), 1u);
  EXPECT_TRUE(test::exists(tmp / "a/zero"));
}

// Two empty folders of one name: the higher row moves first, the other
// collides with it, keeps its row with the cross icon and is counted.
TEST_F(Relocation, TheSecondFolderOfOneNameIsMarkedAndCounted) {
  test::makeDir(tmp / "a/zero");
  test::makeDir(tmp / "b/zero");
  test::makeDir(tmp / "dest");
  test::writeFile(tmp / "b/zero/.marker-b", "");
  addRow(tmp / "a/zero", kZero);
  addRow(tmp / "b/zero", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_THAT(pathsLeft(), ElementsAre(tmp / "a/zero"));
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::MoveFailed);
  EXPECT_TRUE(test::exists(tmp / "dest/zero/.marker-b"));
  EXPECT_TRUE(test::exists(tmp / "a/zero"));
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "idle"));
  EXPECT_EQ(rec.texts[0],
            zeroCutSummary(1, 1) + failedFolders({{tmp / "a/zero", kTaken}}));
}

TEST_F(Relocation, AnEmptyFolderOfThatNameInTheDestinationIsNotReplaced) {
  test::makeDir(tmp / "a/zero");
  test::makeDir(tmp / "dest/zero");
  const ino_t existing = test::inodeOf(tmp / "dest/zero");
  addRow(tmp / "a/zero", kZero);
  rec.answer = tmp / "dest/";

  run();

  EXPECT_EQ(rows.count(), 1u);
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::MoveFailed);
  EXPECT_TRUE(test::exists(tmp / "a/zero"));
  EXPECT_EQ(test::inodeOf(tmp / "dest/zero"), existing);
  EXPECT_EQ(rec.texts.at(0),
            zeroCutSummary(0, 1) + failedFolders({{tmp / "a/zero", kTaken}}));
}

// A listed path that is by now a symbolic link to a folder: neither moves,
// the row is marked and counted as failed, and the run goes on with the
// next row.
TEST_F(Relocation, ALinkedFolderIsNotMovedButMarkedAndCounted) {
  test::makeDir(tmp / "src/zero1");
  test::makeDir(tmp / "src/other");
  ASSERT_EQ(::symlink("zero1", (tmp / "src/zlink").c_str()), 0);
  test::makeDir(tmp / "dest");
  addRow(tmp / "src/other", kZero);
  addRow(tmp / "src/zlink", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_THAT(pathsLeft(), ElementsAre(tmp / "src/zlink"));
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::MoveFailed);
  EXPECT_EQ(std::filesystem::read_symlink(tmp / "src/zlink"), "zero1");
  EXPECT_TRUE(test::exists(tmp / "src/zero1"));
  EXPECT_FALSE(test::exists(tmp / "dest/zlink"));
  EXPECT_TRUE(test::exists(tmp / "dest/other"));
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "idle"));
  EXPECT_EQ(rec.texts.at(0), zeroCutSummary(1, 1) + failedFolders({{tmp / "src/zlink", kLink}}));
}

// A folder holding another file system, relocated to another file system:
// marked and counted as failed, the mounted file system untouched, and the
// run goes on with the next row.
TEST_F(Relocation, AFolderHoldingAMountIsMarkedAndCounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir shm("/dev/shm");
  test::makeDir(tmp / "src/other");
  test::makeDir(tmp / "src/msrc/m");
  addRow(tmp / "src/other", kZero);
  addRow(tmp / "src/msrc", kZero);
  rec.answer = shm.path();

  const int result = test::inPrivateMounts([&] {
    if (::mount("tmpfs", (tmp / "src/msrc/m").c_str(), "tmpfs", 0, "size=1m") != 0) return 102;
    test::writeFile(tmp / "src/msrc/m/p", "");
    run();
    if (pathsLeft() != std::vector<std::string>{tmp / "src/msrc"}) return 103;
    if (rowKind(rows.at(0)) != RowKind::MoveFailed) return 104;
    if (!test::exists(tmp / "src/msrc/m/p") || test::exists(shm / "msrc")) return 105;
    if (!test::exists(shm / "other")) return 106;
    const std::string why = kHoldsAMount + " (" + tmp / "src/msrc/m)";
    return rec.texts.at(0) == zeroCutSummary(1, 1) + failedFolders({{tmp / "src/msrc", why}}) ? 0 : 107;
  });

  EXPECT_EQ(result, 0);
}

// With and without its own trailing "/", the destination gets exactly one.
TEST_F(Relocation, TheDestinationEndsInOneSeparator) {
  for (const std::string suffix : {"", "/"}) {
    SCOPED_TRACE("answer ends in '" + suffix + "'");
    TempDir here;
    test::makeDir(here / "a/zero");
    test::makeDir(here / "dest");
    rows.clear();
    rec.log.clear();
    addRow(here / "a/zero", kZero);
    rec.answer = here / ("dest" + suffix);
    run();
    EXPECT_TRUE(test::exists(here / "dest/zero"));
    EXPECT_EQ(rec.log.at(3), "open " + here / "dest/");
  }
}

// A folder gone from its listed path is marked and counted, and the run
// goes on with the rows before it. So is the second row of one folder
// dropped as "x" and as "x/": the first row's move took it away.
TEST_F(Relocation, AVanishedFolderIsMarkedAndPassed) {
  for (const char* name : {"first", "third", "twice"}) test::makeDir(tmp / (std::string("src/") + name));
  test::makeDir(tmp / "dest");
  addRow(tmp / "src/first", kZero);
  addRow(tmp / "src/twice/", kZero);
  addRow(tmp / "src/gone", kZero);
  addRow(tmp / "src/twice", kZero);
  addRow(tmp / "src/third", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_THAT(pathsLeft(), ElementsAre(tmp / "src/twice/", tmp / "src/gone"));
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::MoveFailed);
  EXPECT_EQ(rowKind(rows.at(1)), RowKind::MoveFailed);
  for (const char* name : {"first", "third", "twice"}) EXPECT_TRUE(test::exists(tmp / (std::string("dest/") + name))) << name;
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "idle"));
  EXPECT_EQ(rec.texts[0], zeroCutSummary(3, 2) + failedFolders({{tmp / "src/gone", kGone},
                                                                 {tmp / "src/twice/", kGone}}));
}

// A move the folder service refuses for another reason than a name clash
// stops the run too: here the destination lies inside the folder.
TEST_F(Relocation, ADestinationInsideTheFolderStopsTheRun) {
  test::makeDir(tmp / "a/zero/inner");
  addRow(tmp / "a/zero", kZero);
  rec.answer = tmp / "a/zero/inner";

  run();

  EXPECT_EQ(rows.count(), 1u);
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::Empty);
  EXPECT_TRUE(test::exists(tmp / "a/zero/inner"));
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message critical", "open " + tmp / "a/zero/inner/", "idle"));
}

// The same destination shown elsewhere by a bind mount, where rename
// answers EXDEV and a copy would copy the folder into itself without end:
// the run stops as soon, with the same message, nothing copied.
TEST_F(Relocation, ADestinationInsideTheFolderThroughABindMountStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  test::makeDir(tmp / "a/zero/inner");
  test::makeDir(tmp / "shown");
  addRow(tmp / "a/zero", kZero);
  rec.answer = tmp / "shown";
  const auto before = test::snapshot(tmp / "a");

  const int result = test::inPrivateMounts([&] {
    ::alarm(5);  // a copy without end dies of it
    if (::mount((tmp / "a/zero/inner").c_str(), (tmp / "shown").c_str(), nullptr, MS_BIND, nullptr) != 0) return 102;
    run();
    if (rows.count() != 1 || rowKind(rows.at(0)) != RowKind::Empty) return 103;
    const std::vector<std::string> log{"busy", "picker", "message critical", "open " + tmp / "shown/", "idle"};
    if (rec.log != log) return 104;
    return rec.texts.at(0) == zeroCutErrorMessage(Error::fromErrno(EINVAL, tmp / "shown"), tmp / "a/zero") ? 0 : 105;
  });

  if (result == -1) test::removeDeep(tmp / "a");  // the copy of itself, too deep to compare
  ASSERT_EQ(result, 0);
  EXPECT_EQ(test::snapshot(tmp / "a"), before);
}

// --- The review before anything moves -----------------------------------

// Answers the review: records what it was shown, leaves out the folders at
// the positions given, or cancels.
struct ScriptedReview : MoveReview {
  std::vector<std::string>& log;
  bool ok = true;
  std::vector<std::size_t> leaveOut;
  std::vector<ReviewedFolder> shown;
  std::string destination;
  explicit ScriptedReview(std::vector<std::string>& l) : log(l) {}
  bool confirm(std::vector<ReviewedFolder>& folders, const std::string& dest) override {
    log.push_back("review");
    shown = folders;
    destination = dest;
    for (const std::size_t i : leaveOut) folders.at(i).chosen = false;
    return ok;
  }
};

TEST_F(Relocation, TheReviewListsTheFoldersAndMovesOnlyThoseLeftChosen) {
  struct Case {
    const char* what;
    bool ok;
    std::vector<std::size_t> leaveOut;
    std::vector<std::string> left;  // rows that stay, by name
    std::vector<std::string> log;
  };
  const std::string dest = tmp / "dest";
  const std::vector<Case> cases = {
      {"OK on all", true, {}, {"full"},
       {"busy", "picker", "review", "message information", "open " + dest + "/", "idle"}},
      {"two left out", true, {0, 2}, {"a", "full", "c"},
       {"busy", "picker", "review", "message information", "open " + dest + "/", "idle"}},
      {"Cancel", false, {1}, {"a", "full", "b", "c"}, {"busy", "picker", "review", "idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp / "src");
    std::filesystem::remove_all(dest);
    rows.clear();
    rec.log.clear();
    rec.texts.clear();
    for (const char* name : {"a", "full", "b", "c"}) test::makeDir(tmp / ("src/" + std::string(name)));
    test::writeFile(tmp / "src/full/data", "x");
    test::makeDir(dest);
    addRow(tmp / "src/a", kZero);
    addRow(tmp / "src/full", 1);
    addRow(tmp / "src/b", kZero);
    addRow(tmp / "src/c", kZero);
    rec.answer = dest;
    ScriptedReview review(rec.log);
    review.ok = c.ok;
    review.leaveOut = c.leaveOut;

    runZeroCut(rows, {rec, rec, factory, rec, rec, &review});

    // The zero-byte rows, top to bottom, and where they go.
    ASSERT_EQ(review.shown.size(), 3u);
    EXPECT_EQ(review.shown[0].name, "a");
    EXPECT_EQ(review.shown[1].path, tmp / "src/b");
    EXPECT_EQ(review.shown[2].name, "c");
    EXPECT_EQ(review.destination, dest + "/");
    EXPECT_EQ(rec.log, c.log);
    std::vector<std::string> left;
    for (const FolderRow& r : rows.rows()) {
      left.push_back(r.name);
      EXPECT_TRUE(test::exists(r.path)) << r.path;
      EXPECT_FALSE(test::exists(dest + "/" + r.name)) << r.name;
    }
    EXPECT_EQ(left, c.left);
    if (c.ok) {
      EXPECT_EQ(rec.texts.at(0), zeroCutSummary(3 - c.leaveOut.size(), 0));
    }
  }
}

TEST_F(Relocation, NoReviewWhenNothingIsZeroBytes) {
  test::makeDir(tmp / "dest");
  rec.answer = tmp / "dest";
  ScriptedReview review(rec.log);
  runZeroCut(rows, {rec, rec, factory, rec, rec, &review});
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "idle"));
}

// An unreadable folder's size is unknown: it may hold gigabytes and is left
// where it is, like any folder that is not empty.
TEST_F(Relocation, OnlyRowsListedAsZeroBytesMove) {
  test::makeDir(tmp / "src/unreadable");
  test::writeFile(tmp / "src/unreadable/big", "lots of data");
  test::makeDir(tmp / "src/full");
  test::makeDir(tmp / "src/empty");
  test::makeDir(tmp / "dest");
  addRow(tmp / "src/unreadable", std::nullopt);
  addRow(tmp / "src/full", 12);
  addRow(tmp / "src/empty", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_THAT(pathsLeft(), ElementsAre(tmp / "src/unreadable", tmp / "src/full"));
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::Unreadable);
  EXPECT_TRUE(test::exists(tmp / "src/unreadable/big"));
  EXPECT_TRUE(test::exists(tmp / "dest/empty"));
  EXPECT_EQ(rec.texts.at(0), zeroCutSummary(1, 0));
}

TEST_F(Relocation, NothingToMoveStillGivesTheSummaryAndOpensTheDestination) {
  test::makeDir(tmp / "dest");
  rec.answer = tmp / "dest";
  run();
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "idle"));
  EXPECT_EQ(rec.texts[0], zeroCutSummary(0, 0));
}

// Four sparse files of 4 EiB on tmpfs: 2^64 bytes in all, measured and
// listed as the drop does it, is no empty folder and stays where it is.
TEST_F(Relocation, AFolderOfTwoToTheSixtyFourBytesIsNotEmpty) {
  TempDir shm("/dev/shm");
  test::makeDir(shm / "huge");
  test::makeDir(shm / "empty");
  for (const char* name : {"a", "b", "c", "d"}) {
    const int fd = ::open((shm / ("huge/" + std::string(name))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(std::int64_t{1} << 62)), 0);
    ::close(fd);
  }
  test::makeDir(tmp / "dest");
  auto service = makePosixFolderService();
  for (const char* name : {"huge", "empty"}) {
    auto folder = service->getFolder(shm / name);
    ASSERT_TRUE(folder);
    auto size = service->size(folder.value());
    ASSERT_TRUE(size);
    appendReadableRow(rows, folder.value().name, size.value(), folder.value().path);
  }
  ASSERT_EQ(rowKind(rows.at(0)), RowKind::Large);
  rec.answer = tmp / "dest";

  run();

  EXPECT_THAT(pathsLeft(), ElementsAre(shm / "huge"));
  EXPECT_TRUE(test::exists(shm / "huge/d"));
  EXPECT_FALSE(test::exists(tmp / "dest/huge"));
  EXPECT_TRUE(test::exists(tmp / "dest/empty"));
  EXPECT_EQ(rec.texts.at(0), zeroCutSummary(1, 0));
}

// Rows are found by the path's native bytes, across file systems too.
TEST_F(Relocation, FoldersMoveAcrossFileSystemsWhateverTheirNames) {
  TempDir shm("/dev/shm");
  test::makeDir(shm / "zero\xff\xfe");
  test::makeDir(shm / "plain");
  test::makeDir(tmp / "dest");
  addRow(shm / "zero\xff\xfe", kZero);
  addRow(shm / "plain", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_EQ(rows.count(), 0u);
  EXPECT_TRUE(test::exists(tmp / "dest/zero\xff\xfe"));
  EXPECT_TRUE(test::exists(tmp / "dest/plain"));
  EXPECT_FALSE(test::exists(shm / "plain"));
  EXPECT_EQ(rec.texts.at(0), zeroCutSummary(2, 0));
}

// More rows than a 16-bit index holds: every one is examined.
TEST_F(Relocation, AnyNumberOfRowsIsWalked) {
  test::makeDir(tmp / "src/low");
  test::makeDir(tmp / "src/high");
  test::makeDir(tmp / "dest");
  addRow(tmp / "src/low", kZero);
  for (int i = 0; i < 40000; ++i) addRow(tmp / ("src/n" + std::to_string(i)), 100);
  addRow(tmp / "src/high", kZero);
  rec.answer = tmp / "dest";

  run();

  EXPECT_EQ(rows.count(), 40000u);
  EXPECT_TRUE(test::exists(tmp / "dest/low"));
  EXPECT_TRUE(test::exists(tmp / "dest/high"));
  EXPECT_EQ(rec.texts.at(0), zeroCutSummary(2, 0));
}

// Errors outside the moves: no folder service, or a file manager that will
// not start after the summary. Both end in the general message.
TEST_F(Relocation, OtherFailuresEndInTheGeneralMessage) {
  test::makeDir(tmp / "dest");
  rec.answer = tmp / "dest";
  factory = [] { return Result<std::unique_ptr<FolderService>>(Error(ErrorKind::NoFolderService)); };
  run();
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message critical", "open " + tmp / "dest/", "idle"));

  rec.log.clear();
  factory = [] { return Result<std::unique_ptr<FolderService>>(makePosixFolderService()); };
  rec.fileManagerFails = true;
  run();
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", "open " + tmp / "dest/", "message critical",
                                   "open " + tmp / "dest/", "idle"));
}

// The file manager answers a while later: the list stays busy, and the run
// has not ended, until it has; on a failure, until the second try has too.
// A run abandoned meanwhile (its window closing) takes no answer.
TEST_F(Relocation, StaysBusyUntilTheFileManagerAnswers) {
  test::makeDir(tmp / "dest");
  rec.answer = tmp / "dest";
  rec.answersLater = true;
  const std::string open = "open " + tmp / "dest/";
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "it cannot start" : "it starts");
    rec.log.clear();
    rec.fileManagerFails = fails;
    ZeroCutRun run(rows, {rec, rec, factory, rec, rec});
    ASSERT_TRUE(run.begin());
    EXPECT_EQ(run.nextFolder(), nullptr);
    bool ended = false;
    run.end([&] { ended = true; });
    EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", open));
    if (fails) {
      rec.answerOpen();
      EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", open, "message critical", open));
      EXPECT_FALSE(ended);
    }
    rec.answerOpen();
    EXPECT_TRUE(ended);
    EXPECT_EQ(rec.log.back(), "idle");
  }

  rec.log.clear();
  rec.fileManagerFails = true;
  ZeroCutRun run(rows, {rec, rec, factory, rec, rec});
  ASSERT_TRUE(run.begin());
  EXPECT_EQ(run.nextFolder(), nullptr);
  bool ended = false;
  run.end([&] { ended = true; });
  run.abandon();
  rec.answerOpen();
  EXPECT_FALSE(ended);
  EXPECT_THAT(rec.log, ElementsAre("busy", "picker", "message information", open));
}

}  // namespace
}  // namespace orvane
