// Taking the last relocation of zero-byte folders back, on real folders in
// temporary directories: what moves back, what stays, and what the undo
// knows after the next relocation.
#include "folder_list/relocation_undo.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "folder_list/finished_row.h"
#include "fs_fixture.h"
#include "relocation_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using test::kZero;
using test::Relocation;
using test::runZeroCut;
using test::TempDir;

const std::string kOldPlaceTaken = "元の場所に同じ名前のフォルダかファイルがあります";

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
    addRow(src + "/one", kZero, IconKey::CyanF);
    addRow(src + "/two", kZero);
    rec.answer = dest;
    RelocationUndo undo;
    runZeroCut(rows, {rec, rec, factory, rec, rec, nullptr, &undo});
    ASSERT_EQ(rows.count(), 0u);
    ASSERT_EQ(undo.folders.size(), 2u);
    if (c.takeOldPlace) test::makeDir(src + "/two");  // someone made another

    rec.log.clear();
    runRelocationUndo(rows, undo, {rec, factory, rec});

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
      EXPECT_EQ(rows.at(0).path, src + "/two");
    }
    // As they were: the same values, measured, the same icon.
    const FolderRow& one = rows.at(rows.count() - 1);
    EXPECT_EQ(one.path, src + "/one");
    EXPECT_EQ(one.name, "one");
    EXPECT_EQ(one.smallIcon, IconKey::CyanF);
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

TEST_F(Relocation, TheNextRelocationReplacesWhatTheUndoKnows) {
  test::makeDir(tmp / "src/a");
  test::makeDir(tmp / "src/b");
  test::makeDir(tmp / "dest");
  RelocationUndo undo;
  rec.answer = tmp / "dest";
  addRow(tmp / "src/a", kZero);
  runZeroCut(rows, {rec, rec, factory, rec, rec, nullptr, &undo});
  addRow(tmp / "src/b", kZero);
  runZeroCut(rows, {rec, rec, factory, rec, rec, nullptr, &undo});
  ASSERT_EQ(undo.folders.size(), 1u);
  EXPECT_EQ(undo.folders[0].row.name, "b");
  // A relocation that moves nothing leaves nothing to undo.
  runZeroCut(rows, {rec, rec, factory, rec, rec, nullptr, &undo});
  EXPECT_TRUE(undo.empty());
}

}  // namespace
}  // namespace orvane
