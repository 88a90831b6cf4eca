// Taking the last relocation of zero-byte folders back, on real folders in
// temporary directories, by the window's own job through the event loop:
// what moves back, what stays, and what the undo knows after the next
// relocation.
#include "folder_list/relocation_undo.h"

#include <sys/stat.h>

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "folder_list/finished_row.h"
#include "folder_list/move_job.h"
#include "fs_fixture.h"
#include "relocation_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using test::kZero;
using test::Relocation;
using test::TempDir;

const std::string kOldPlaceTaken = "元の場所に同じ名前のフォルダかファイルがあります";

struct NoProgress : JobProgress {
  void measuringBegan() override {}
  void measuringEnded() override {}
  void walkBegan(std::shared_ptr<const SizeQueryControl>) override {}
  void walkEnded() override {}
  void moving(std::size_t, std::size_t, const std::string&) override {}
  void movesEnded() override {}
};

// The plan run as the window runs it: a MoveJob on a job stack, each folder
// moved on the job's thread, until the stack is empty.
void runJob(std::unique_ptr<MovePlan> plan) {
  NoProgress progress;
  JobStack jobs;
  bool emptied = false;
  QObject::connect(&jobs, &JobStack::emptied, [&] { emptied = true; });
  jobs.push(std::make_unique<MoveJob>(std::move(plan), progress));
  ASSERT_TRUE(QTest::qWaitFor([&] { return emptied; }, 20000));
}

void relocate(RowStore& rows, ZeroCutSeams seams) { runJob(std::make_unique<ZeroCutRun>(rows, seams)); }
void runUndo(RowStore& rows, UndoSeams seams) { runJob(std::make_unique<RelocationUndoRun>(rows, seams)); }

// Moves folders out and back on real folders: within /tmp, and between /tmp
// and /dev/shm (another file system), with an old place taken meanwhile.
TEST_F(Relocation, UndoMovesTheFoldersBackAndTheirRowsReturnAsTheyWere) {
  struct Case {
    const char* what;
    bool otherFileSystem;
    bool takeOldPlace;
  };
  const Case cases[] = {
      {"same file system", false, false},
      {"across file systems", true, false},
      {"an old place taken meanwhile", false, true},
      {"an old place taken, across file systems", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir shm("/dev/shm");
    const std::string src = tmp / (std::string("src-") + std::to_string(&c - cases));
    const std::string dest = c.otherFileSystem ? shm / "dest" : tmp / ("dest-" + std::to_string(&c - cases));
    test::makeDir(src + "/one");
    test::makeDir(src + "/two");
    ASSERT_EQ(::chmod((src + "/two").c_str(), 0700), 0);
    test::makeDir(dest);
    rows.clear();
    rec.log.clear();
    rec.texts.clear();
    addRow(src + "/one", kZero, true);
    addRow(src + "/two", kZero);
    rec.answer = dest;
    const RelocationUndo& undo = rows.lastRelocation();
    relocate(rows, {rec, rec, factory, rec, rec});
    ASSERT_EQ(rows.count(), 0u);
    ASSERT_EQ(undo.folders.size(), 2u);
    if (c.takeOldPlace) test::makeDir(src + "/two");  // someone made another

    rec.log.clear();
    runUndo(rows, {rec, factory, rec});

    EXPECT_TRUE(undo.empty());
    EXPECT_TRUE(test::exists(src + "/one"));
    EXPECT_FALSE(test::exists(dest + "/one"));
    // Nothing is opened after an undo.
    EXPECT_THAT(rec.log, ElementsAre("busy", c.takeOldPlace ? "message critical" : "message information", "idle"));
    if (c.takeOldPlace) {
      EXPECT_TRUE(test::exists(dest + "/two"));  // stays where it went
      EXPECT_EQ(rec.texts.back(), undoSummary(1, {dest + "/two"}, {kOldPlaceTaken}));
      ASSERT_EQ(rows.count(), 1u);
    } else {
      EXPECT_FALSE(test::exists(dest + "/two"));
      struct stat st {};
      ASSERT_EQ(::stat((src + "/two").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);  // kept by the copy too
      EXPECT_EQ(rec.texts.back(), undoSummary(2, {}));
      ASSERT_EQ(rows.count(), 2u);
      EXPECT_EQ(rows.at(1).path, src + "/two");  // in its place, below one
    }
    // As they were: the same values, measured, the same icon, in its place.
    const FolderRow& one = rows.at(0);
    EXPECT_EQ(one.path, src + "/one");
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(rowKind(one), RowKind::MoveFailed);
    EXPECT_TRUE(one.measured());
    EXPECT_TRUE(one.size.bytes.isZero());
    // No hidden copy left anywhere.
    for (const std::string& d : {src, dest}) {
      for (const auto& e : std::filesystem::directory_iterator(d)) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".orvane-moving-")) << e.path();
      }
    }
  }
  EXPECT_EQ(undoSummary(1, {"two", "\xff"}),
            "1 個のフォルダを元の場所に戻し、リストに戻しました。 \n2 個のフォルダは元の場所に同じ名前があるなどの理由で"
            "戻せず、移動先に残っています。\n\ntwo\n\uFFFD");
  // Why each stayed, after its path; nothing where that is not known.
  EXPECT_EQ(undoSummary(0, {"/d/two", "/d/three"}, {"", kOldPlaceTaken}),
            "0 個のフォルダを元の場所に戻し、リストに戻しました。 \n2 個のフォルダは元の場所に同じ名前があるなどの理由で"
            "戻せず、移動先に残っています。\n\n/d/two\n/d/three: 元の場所に同じ名前のフォルダかファイルがあります");
}

// The rows a relocation took come back whole, each in its place, whatever
// was done to the list in between; they are not new measurements.
TEST_F(Relocation, UndoPutsEachRowBackInItsPlaceAsItWas) {
  struct Case {
    const char* what;
    std::function<void(RowStore&)> meanwhile;
    std::vector<std::string> expected;  // the names afterwards
  };
  const auto removeRow = [](const char* name) {
    return [name](RowStore& r) {
      for (std::size_t i = 0; i < r.count(); ++i) {
        if (r.at(i).name == name) return r.remove(i);
      }
    };
  };
  const Case cases[] = {
      {"nothing", [](RowStore&) {}, {"a", "z1", "b", "z2", "z3", "c", "z4"}},
      {"a folder added", [](RowStore& r) { appendReadableRow(r, "d", FolderSize{ByteCount(9), 1}, "/nowhere/d"); },
       {"a", "z1", "b", "z2", "z3", "c", "z4", "d"}},
      // z2 and z3 stood below b: they take its place.
      {"the row above two of them taken off", removeRow("b"), {"a", "z1", "z2", "z3", "c", "z4"}},
      {"the first row taken off", removeRow("a"), {"z1", "b", "z2", "z3", "c", "z4"}},
      // Where a sort by name, descending, puts them.
      {"the list sorted",
       [](RowStore& r) { r.sortBy(kFieldName, SortOrder::Descending); },
       {"z4", "z3", "z2", "z1", "c", "b", "a"}},
      // Stays where it went, and the others come back around it.
      {"the old place of z2 taken", [&](RowStore&) { test::makeDir(tmp / "src/z2"); },
       {"a", "z1", "b", "z3", "c", "z4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp / "src");
    std::filesystem::remove_all(tmp / "dest");
    test::makeDir(tmp / "dest");
    rows.clear();
    int previousSize = 0;
    for (const char* name : {"a", "z1", "b", "z2", "z3", "c", "z4"}) {
      const std::string path = tmp / ("src/" + std::string(name));
      const bool zero = name[0] == 'z';
      if (zero) test::makeDir(path);
      addRow(path, zero ? kZero : ByteCount(100 + ++previousSize), zero);
      rows.setPrevious(rows.count() - 1, PreviousSize{1000 + ++previousSize, ByteCount(std::uint64_t(previousSize))});
    }
    const std::vector<FolderRow> before(rows.rows().begin(), rows.rows().end());
    rec.answer = tmp / "dest";
    relocate(rows, {rec, rec, factory, rec, rec});
    ASSERT_EQ(rows.count(), 3u);
    c.meanwhile(rows);

    int finished = 0;
    rows.setFinishListener([&](const FolderRow&) { ++finished; });
    runUndo(rows, {rec, factory, rec});
    rows.setFinishListener(nullptr);

    EXPECT_EQ(finished, 0) << "taken back, not measured";
    std::vector<std::string> names;
    for (const FolderRow& row : rows.rows()) names.push_back(row.name);
    EXPECT_EQ(names, c.expected);
    for (const FolderRow& was : before) {
      const std::size_t i = rows.indexOfId(was.id);
      if (i == rows.count()) continue;
      SCOPED_TRACE(was.name);
      const FolderRow& row = rows.at(i);
      EXPECT_EQ(row.path, was.path);
      EXPECT_EQ(row.state, RowState::Measured);
      EXPECT_EQ(row.size.bytes, was.size.bytes);
      EXPECT_EQ(rowKind(row), rowKind(was));
      EXPECT_EQ(row.previous, was.previous);
      EXPECT_TRUE(rows.hasFullPath(was.path));
    }
  }
}

TEST_F(Relocation, TheNextRelocationReplacesWhatTheUndoKnows) {
  test::makeDir(tmp / "src/a");
  test::makeDir(tmp / "src/b");
  test::makeDir(tmp / "dest");
  const RelocationUndo& undo = rows.lastRelocation();
  rec.answer = tmp / "dest";
  addRow(tmp / "src/a", kZero);
  relocate(rows, {rec, rec, factory, rec, rec});
  addRow(tmp / "src/b", kZero);
  relocate(rows, {rec, rec, factory, rec, rec});
  ASSERT_EQ(undo.folders.size(), 1u);
  EXPECT_EQ(undo.folders[0].row.name, "b");
  // A relocation that moves nothing leaves nothing to undo.
  relocate(rows, {rec, rec, factory, rec, rec});
  EXPECT_TRUE(undo.empty());
}

}  // namespace
}  // namespace orvane
