// The steps of taking folders into the list and their failure rule, on a
// scripted folder service and a host that records what the window is asked
// to do; the steps are driven here in one go, as the window's job drives
// them across turns of its event loop.
#include "folder_list/drop_ingestion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "folder_list/finished_row.h"
#include "folder_list/size_text.h"
#include "fs_fixture.h"
#include "platform/posix/posix_folder_service.h"
#include "shown_texts.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the service answers for one path.
struct ScriptedFolder {
  std::optional<Error> openFails = std::nullopt;
  std::optional<Error> sizeFails = std::nullopt;
  ByteCount size = 0;
  std::uint64_t files = 0;
};

class ScriptedService : public FolderService {
 public:
  explicit ScriptedService(std::map<std::string, ScriptedFolder> script, std::vector<std::string>* log)
      : script_(std::move(script)), log_(log) {}

  Result<Folder> getFolder(const std::string& path) override {
    log_->push_back("open " + path);
    auto it = script_.find(path);
    if (it == script_.end()) return Error::fromErrno(ENOENT, path);
    if (it->second.openFails) return it->second.openFails->withPath(path);
    return Folder{path.substr(path.rfind('/') + 1), path};
  }
  Result<FolderSize> size(const Folder& folder, SizeQueryControl* control) override {
    log_->push_back("size " + folder.path + (control ? " watched" : ""));
    const ScriptedFolder& f = script_.at(folder.path);
    if (f.sizeFails) return *f.sizeFails;
    return FolderSize{f.size, f.files};
  }
  Result<void> move(const Folder&, const std::string&, const std::atomic<bool>*) override {
    return Error::fromErrno(EIO);
  }

 private:
  std::map<std::string, ScriptedFolder> script_;
  std::vector<std::string>* log_;
};

// Records what the window is asked to do, and makes the drop's scripted
// service.
class RecordingHost : public DropWindow {
 public:
  std::vector<std::string> log;
  std::map<std::string, ScriptedFolder> script;
  bool serviceFails = false;
  bool closingNow = false;
  std::function<void(int)> betweenPaths;  // runs before the n-th path (1-based)
  std::string status = "before";
  FolderServiceFactory folderServices = [this]() -> Result<std::unique_ptr<FolderService>> {
    log.push_back("service");
    if (serviceFails) return Error(ErrorKind::NoFolderService);
    return std::unique_ptr<FolderService>(std::make_unique<ScriptedService>(script, &log));
  };

  DropSeams seams() { return {*this, folderServices}; }

  void setBusy(bool busy) override { log.push_back(busy ? "disable" : "enable"); }
  void giveFocus() override { log.push_back("focus"); }
  void setWaitPointer(bool wait) override { log.push_back(wait ? "wait" : "arrow"); }
  void setStatusText(const std::string& text) override {
    status = text;
    log.push_back("status " + text);
  }
  void betweenSteps() {
    log.push_back("between");
    ++steps_;
    if (betweenPaths) betweenPaths(steps_);
  }
  bool closing() const override { return closingNow; }

 private:
  int steps_ = 0;
};

using test::shownTexts;

// The texts the status line was given, in order.
std::vector<std::string> statusTexts(const std::vector<std::string>& log) {
  std::vector<std::string> texts;
  for (const std::string& entry : log) {
    if (entry.rfind("status ", 0) == 0) texts.push_back(entry.substr(7));
  }
  return texts;
}

// Drives an intake as the window's job does, in one go: the other commands
// of the window would run where betweenSteps is.
// Returns the paths it passed over.
std::vector<PassedOverPath> handleDrop(const std::vector<std::string>& paths, RowStore& rows, RecordingHost& host,
                                       RowPlacement placement = RowPlacement::AppendUnlisted) {
  FolderIntake intake({paths, placement}, rows, host.seams());
  intake.begin();
  for (;;) {
    host.betweenSteps();
    const std::string* path = intake.nextPath();
    if (!path) break;
    SizeQueryControl control;
    intake.measured(measureFolder(intake.service().get(), *path, control, [&](const Folder& f) {
      host.log.push_back("row " + f.name);
      intake.opened(f);
    }));
  }
  intake.end();
  return intake.passedOver();
}

TEST(DropIngestionTest, StepsRunInOrderForEachPath) {
  RecordingHost host;
  host.script["/d/a"] = {.size = 1280, .files = 3};
  host.script["/d/b"] = {.size = 0};
  RowStore rows;
  handleDrop({"/d/a", "/d/b"}, rows, host);

  // Each folder is one step: its status, its opening, its row (shown while
  // it is measured), its walk, watched through a control; the window's
  // other commands run between two steps.
  EXPECT_THAT(host.log, ElementsAre("disable", "service", "focus", "wait", "between",                         //
                                    "status 1 / 2", "open /d/a", "row a", "size /d/a watched", "between",    //
                                    "status 2 / 2", "open /d/b", "row b", "size /d/b watched", "between",    //
                                    "arrow", "enable"));
  ASSERT_EQ(rows.count(), 2u);
  EXPECT_THAT(shownTexts(rows.at(0)), ElementsAre("a", "00.0", "000000.0", "00000001.2", "00000001280", "/d/a"));
  EXPECT_EQ(rows.at(0).size.files, 3u);
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::Ordinary);
  EXPECT_THAT(shownTexts(rows.at(1)), ElementsAre("b", "00.0", "000000.0", "00000000.0", "0000000000", "/d/b"));
  EXPECT_EQ(rowKind(rows.at(1)), RowKind::Empty);
  EXPECT_EQ(host.status, "2 / 2");
}

TEST(DropIngestionTest, FailureRuleDecidesEachPathsRow) {
  RecordingHost host;
  host.script["/d/file"] = {.openFails = Error::fromErrno(ENOTDIR)};
  host.script["/d/locked-open"] = {.openFails = Error::fromErrno(EACCES)};
  host.script["/d/denied"] = {.sizeFails = Error::fromErrno(EACCES)};
  host.script["/d/broken"] = {.sizeFails = Error::fromErrno(EIO)};
  host.script["/d/big"] = {.size = kOneGiB + 1};
  host.script["/d/exact"] = {.size = kOneGiB};
  host.script["/d/beyond"] = {.size = ByteCount::fromHalves(1, 0), .files = 4};
  RowStore rows;
  handleDrop({"/d/file", "/d/gone", "/d/denied", "/d/broken", "/d/big", "/d/exact", "/d/locked-open", "/d/beyond"}, rows,
             host);

  ASSERT_EQ(rows.count(), 6u);
  // Refused access while measuring: the unreadable row, marked.
  EXPECT_THAT(shownTexts(rows.at(0)), ElementsAre("denied", kUnreadableNotice, "", "", "", "/d/denied"));
  EXPECT_EQ(rowKind(rows.at(0)), RowKind::Unreadable);
  EXPECT_TRUE(rows.at(0).ghosted());
  // Any other failure while measuring still leaves a complete row, and no
  // byte text that a later command could read as zero.
  EXPECT_THAT(shownTexts(rows.at(1)), ElementsAre("broken", Error::fromErrno(EIO).numberAndDescription(),
                                                 "", "", "", "/d/broken"));
  EXPECT_EQ(rowKind(rows.at(1)), RowKind::Unreadable);
  EXPECT_EQ(rowKind(rows.at(2)), RowKind::Large);
  EXPECT_EQ(rowKind(rows.at(3)), RowKind::Ordinary);
  // Refused access when opening is noted as denied; the row is appended
  // and becomes the unreadable row, since its size cannot be read either.
  EXPECT_EQ(rows.at(4).name, "locked-open");
  EXPECT_EQ(rowKind(rows.at(4)), RowKind::Unreadable);
  // A total beyond 2^64 bytes: all of it.
  EXPECT_THAT(shownTexts(rows.at(5)), ElementsAre("beyond", "17179869184.0", "17592186044416.0", "18014398509481984.0",
                                                  "18446744073709551616", "/d/beyond"));
  EXPECT_EQ(rowKind(rows.at(5)), RowKind::Large);
  // Every path counted as it came; at the end, the two that did not open.
  EXPECT_THAT(statusTexts(host.log), ElementsAre("1 / 8", "2 / 8", "3 / 8", "4 / 8", "5 / 8", "6 / 8", "7 / 8", "8 / 8",
                                                 "2 個のパスを飛ばしました (フォルダではありません 1、見つかりません 1)"));
  EXPECT_EQ(host.log.back(), "enable");
}

// Real paths that do not open as folders: each is passed over with the
// reason, and the status line ends by counting them by reason; a path
// listed already is no loss. Measured again, a listed folder that has gone
// or is a file now keeps its row, which says why, and nothing is counted.
TEST(DropIngestionTest, WhatDoesNotOpenIsNamedWithTheReason) {
  test::TempDir tmp;
  const std::string folder = tmp / "folder";
  const std::string other = tmp / "other";
  const std::string file = tmp / "file.txt";
  const std::string loop = tmp / "loop";
  test::makeDir(folder);
  test::makeDir(other);
  test::writeFile(folder + "/f", "123");
  test::writeFile(file, "x");
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  RecordingHost host;
  host.folderServices = [] { return Result<std::unique_ptr<FolderService>>(makePosixFolderService()); };
  RowStore rows;
  EXPECT_THAT(handleDrop({folder, other}, rows, host), IsEmpty());
  EXPECT_EQ(host.status, "2 / 2");

  host.log.clear();
  const std::vector<PassedOverPath> passed =
      handleDrop({tmp / "typo", file, folder, file + "/inside", loop, tmp / "gone/"}, rows, host);
  EXPECT_EQ(rows.count(), 2u);
  std::vector<std::pair<std::string, int>> named;
  for (const PassedOverPath& p : passed) named.emplace_back(p.path, p.why.systemErrno());
  EXPECT_THAT(named, ElementsAre(std::pair(tmp / "typo", ENOENT), std::pair(file, ENOTDIR),
                                 std::pair(file + "/inside", ENOTDIR), std::pair(loop, ELOOP),
                                 std::pair(tmp / "gone/", ENOENT)));
  ASSERT_FALSE(passed.empty());
  EXPECT_EQ(passedOverLine(passed.front()), tmp / "typo" + ": " + std::strerror(ENOENT) + " \u2014 passed over");
  EXPECT_THAT(statusTexts(host.log), ElementsAre("1 / 6", "2 / 6", "3 / 6", "4 / 6", "5 / 6", "6 / 6",
                                                 "5 個のパスを飛ばしました (見つかりません 2、フォルダではありません 2、" +
                                                     Error::fromErrno(ELOOP).reason() + " 1)"));

  std::filesystem::remove_all(folder);
  std::filesystem::remove(other);
  test::writeFile(other, "a file now");
  host.log.clear();
  EXPECT_THAT(handleDrop({folder, other}, rows, host, RowPlacement::ReplaceInPlace), IsEmpty());
  ASSERT_EQ(rows.count(), 2u);
  EXPECT_THAT(shownTexts(rows.at(0)), ElementsAre("folder", "フォルダを開けませんでした: 見つかりません", "", "", "", folder));
  EXPECT_THAT(shownTexts(rows.at(1)), ElementsAre("other", "フォルダを開けませんでした: フォルダではありません", "", "", "", other));
  for (const FolderRow& row : rows.rows()) {
    EXPECT_EQ(row.state, RowState::Unreadable);
    EXPECT_EQ(rowKind(row), RowKind::Unreadable);
    EXPECT_TRUE(row.ghosted());
  }
  EXPECT_THAT(statusTexts(host.log), ElementsAre("1 / 2", "2 / 2"));

  // Refused, it is the unreadable row of old, whichever way it comes.
  RecordingHost refusing;
  refusing.script["/d/locked"] = {.openFails = Error::fromErrno(EACCES)};
  RowStore listed;
  appendReadableRow(listed, "locked", FolderSize{5, 1}, "/d/locked");
  handleDrop({"/d/locked"}, listed, refusing, RowPlacement::ReplaceInPlace);
  EXPECT_THAT(shownTexts(listed.at(0)), ElementsAre("locked", kUnreadableNotice, "", "", "", "/d/locked"));
}

TEST(DropIngestionTest, ListedPathsArePassedOverExactly) {
  RecordingHost host;
  host.script["/d/a"] = {.size = 1};
  host.script["/d/A"] = {.size = 2};
  host.script["/d/denied"] = {.sizeFails = Error::fromErrno(EACCES)};
  RowStore rows;
  handleDrop({"/d/a", "/d/denied"}, rows, host);
  host.log.clear();
  // Again the same two (one readable, one not), the same path twice in one
  // drop, and a path that differs only in letter case.
  handleDrop({"/d/a", "/d/denied", "/d/A", "/d/A"}, rows, host);

  ASSERT_EQ(rows.count(), 3u);
  EXPECT_EQ(rows.at(2).path, "/d/A");
  const auto opens = std::count_if(host.log.begin(), host.log.end(), [](const std::string& s) { return s.rfind("open", 0) == 0; });
  EXPECT_EQ(opens, 1);
}

TEST(DropIngestionTest, AFolderDroppedWithAndWithoutTrailingSlashIsListedOnce) {
  test::TempDir tmp;
  const std::string x = tmp / "x";
  test::makeDir(x);
  test::writeFile(x + "/file", "12345");
  const std::string y = tmp / "y";
  test::makeDir(y);
  RecordingHost host;
  host.folderServices = [] { return Result<std::unique_ptr<FolderService>>(makePosixFolderService()); };
  // Each a list of drops, one after another into one list.
  const std::vector<std::vector<std::string>> cases[] = {
      {{x}, {x + "/"}},
      {{x + "/"}, {x}},
      {{x + "//", x, x + "/"}},
      {{x, y + "/"}, {x + "/", y}},
  };
  for (const auto& drops : cases) {
    RowStore rows;
    std::string what;
    for (const auto& drop : drops) {
      handleDrop(drop, rows, host);
      for (const std::string& p : drop) what += p.substr(tmp.path().size()) + " ";
      what += "| ";
    }
    std::vector<std::vector<std::string>> listed;
    for (const FolderRow& row : rows.rows()) listed.push_back(shownTexts(row));
    // The row holds the folder service's cleaned path, with no slash at its end.
    std::vector<std::vector<std::string>> expected = {{"x", "00.0", "000000.0", "00000000.0", "00000000005", x}};
    if (drops.size() == 2 && drops[0].size() == 2) {
      expected.push_back({"y", "00.0", "000000.0", "00000000.0", "0000000000", y});
    }
    EXPECT_EQ(listed, expected) << what;
  }

  // A folder whose opening is refused is listed under the path as dropped,
  // less its trailing slash, and then found like any other.
  RecordingHost refusing;
  refusing.script["/d/locked/"] = {.openFails = Error::fromErrno(EACCES)};
  RowStore rows;
  handleDrop({"/d/locked/"}, rows, refusing);
  handleDrop({"/d/locked"}, rows, refusing);
  ASSERT_EQ(rows.count(), 1u);
  EXPECT_THAT(shownTexts(rows.at(0)), ElementsAre("locked", kUnreadableNotice, "", "", "", "/d/locked"));
}

TEST(DropIngestionTest, EmptyDropAndFailedServiceStillLeaveBusyState) {
  RecordingHost host;
  RowStore rows;
  handleDrop({}, rows, host);
  EXPECT_THAT(host.log, ElementsAre("disable", "service", "focus", "wait", "between", "arrow", "enable"));
  EXPECT_EQ(host.status, "before");

  host.log.clear();
  host.serviceFails = true;
  host.script["/d/a"] = {.size = 1};
  handleDrop({"/d/a"}, rows, host);
  EXPECT_TRUE(rows.empty());
  EXPECT_THAT(statusTexts(host.log),
              ElementsAre("1 / 1", "1 個のパスを飛ばしました (パスまたはファイルへのアクセス中にエラーが発生しました 1)"));
  EXPECT_EQ(host.log.back(), "enable");
}

TEST(DropIngestionTest, ClearingBetweenTwoPathsKeepsOnlyLaterRows) {
  RecordingHost host;
  RowStore rows;
  for (const char* p : {"/d/1", "/d/2", "/d/3", "/d/4"}) host.script[p] = {.size = 5};
  host.betweenPaths = [&](int n) {
    if (n == 3) rows.clear();
  };
  handleDrop({"/d/1", "/d/2", "/d/3", "/d/4"}, rows, host);
  ASSERT_EQ(rows.count(), 2u);
  EXPECT_EQ(rows.at(0).name, "3");
  EXPECT_EQ(rows.at(1).name, "4");
}

TEST(DropIngestionTest, ClosingStopsTheDrop) {
  RecordingHost host;
  RowStore rows;
  for (const char* p : {"/d/1", "/d/2", "/d/3"}) host.script[p] = {.size = 5};
  host.betweenPaths = [&](int n) {
    if (n == 2) host.closingNow = true;
  };
  handleDrop({"/d/1", "/d/2", "/d/3"}, rows, host);
  EXPECT_EQ(rows.count(), 1u);
  EXPECT_THAT(std::count(host.log.begin(), host.log.end(), "between"), 2);
}

}  // namespace
}  // namespace orvane
