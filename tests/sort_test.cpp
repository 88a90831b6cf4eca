// Header clicks on the folder list: which key, which direction, and the
// order the rows end in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>

#include "folder_list/column_sort.h"
#include "folder_list/finished_row.h"
#include "folder_list/size_text.h"
#include "folder_list/sort_order.h"
#include "shown_texts.h"

namespace orvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct Folder {
  std::string name;
  std::optional<ByteCount> bytes;  // none: an unreadable folder
  std::string path;
};

void addFolder(RowStore& rows, const Folder& f) {
  if (f.bytes) {
    appendReadableRow(rows, f.name, {*f.bytes, 1}, f.path);
  } else {
    appendUnreadableRow(rows, f.name, f.path);
  }
}

std::vector<std::string> names(const RowStore& rows) {
  std::vector<std::string> out;
  for (const FolderRow& r : rows.rows()) out.push_back(r.name);
  return out;
}

Folder sized(const std::string& name, ByteCount bytes) { return {name, bytes, "/data/" + name}; }
Folder unreadable(const std::string& name) { return {name, std::nullopt, "/data/" + name}; }

TEST(ColumnSortTest, ClicksOrderRowsAsTheTableSays) {
  struct Case {
    const char* what;
    std::vector<Folder> folders;
    std::vector<int> clicks;  // 1-based column positions
    std::vector<std::string> order;
    int sortKey;
    SortOrder sortOrder;
  };
  constexpr SortOrder kDown = SortOrder::Descending;
  constexpr SortOrder kUp = SortOrder::Ascending;
  const std::vector<Folder> ties = {sized("t1", 7), sized("t2", 7), sized("t3", 9), sized("t4", 7)};
  const std::vector<Folder> withUnreadable = {unreadable("u1"), sized("zero", 0), unreadable("u2"), sized("ten", 10)};
  const std::vector<Folder> huge = {sized("100GB", 100000000000), sized("20GB", 20000000000),
                                    sized("99999999999B", 99999999999), sized("1TB", 1000000000000)};
  const std::vector<Folder> beyond64Bits = {sized("2^64", ByteCount::fromHalves(1, 0)),
                                            sized("2^64-1", ByteCount(~std::uint64_t{0})),
                                            sized("3(2^63-1)", ByteCount::fromHalves(1, 9223372036854775805u)),
                                            sized("five", 5)};
  const std::vector<Folder> cased = {sized("beta", 1), sized("Alpha", 2), sized("alpha", 3), sized("Gamma", 4),
                                     sized("ALPHA", 5)};
  const std::vector<Folder> paths = {{"1", 1, "/z"}, {"2", 2, "/A/b"}, {"3", 3, "/a/a"}};
  const Case cases[] = {
      {"first click sorts descending", {sized("a", 5), sized("b", 0), sized("c", 3)}, {5}, {"a", "c", "b"}, 4, kDown},
      {"second click ascending", {sized("a", 5), sized("b", 0), sized("c", 3)}, {5, 5}, {"b", "c", "a"}, 4, kUp},
      // All three show 00.0 GB: only the byte count tells them apart.
      {"Size GB sorts by the byte count", {sized("x", 1000), sized("y", 3000), sized("z", 2000)}, {2},
       {"y", "z", "x"}, 4, kDown},
      {"Size MB then Size KB reverses", {sized("a", 5), sized("b", 1), sized("c", 3)}, {3, 4}, {"b", "c", "a"}, 4, kUp},
      {"ties keep their order descending", ties, {3}, {"t3", "t1", "t2", "t4"}, 4, kDown},
      {"ties keep their order ascending", ties, {3, 3}, {"t1", "t2", "t4", "t3"}, 4, kUp},
      {"empty byte texts last descending", withUnreadable, {4}, {"ten", "zero", "u1", "u2"}, 4, kDown},
      {"empty byte texts first ascending", withUnreadable, {4, 4}, {"u1", "u2", "zero", "ten"}, 4, kUp},
      {"100 GB after 20 GB ascending", huge, {5, 5}, {"20GB", "99999999999B", "100GB", "1TB"}, 4, kUp},
      {"100 GB before 20 GB descending", huge, {5}, {"1TB", "100GB", "99999999999B", "20GB"}, 4, kDown},
      {"beyond 2^64 bytes by the whole count", beyond64Bits, {5}, {"3(2^63-1)", "2^64", "2^64-1", "five"}, 4, kDown},
      {"names ignore case, equal ones keep their order", cased, {1, 1}, {"Alpha", "alpha", "ALPHA", "beta", "Gamma"},
       0, kUp},
      {"names descending", cased, {1}, {"Gamma", "beta", "Alpha", "alpha", "ALPHA"}, 0, kDown},
      {"unreadable rows sort by name like any other", withUnreadable, {1, 1}, {"ten", "u1", "u2", "zero"}, 0, kUp},
      {"full paths ignore case", paths, {6}, {"1", "2", "3"}, 5, kDown},
      {"full paths ascending", paths, {6, 6}, {"3", "2", "1"}, 5, kUp},
  };
  for (const Case& c : cases) {
    RowStore rows;
    for (const Folder& f : c.folders) addFolder(rows, f);
    for (const int p : c.clicks) sortOnColumnClick(rows, p);
    EXPECT_THAT(names(rows), ElementsAreArray(c.order)) << c.what;
    EXPECT_EQ(rows.sortKey(), c.sortKey) << c.what;
    EXPECT_EQ(rows.sortOrder(), c.sortOrder) << c.what;
    // The list does not keep itself sorted: a row added now goes last.
    addFolder(rows, sized("added", 0));
    EXPECT_EQ(rows.at(rows.count() - 1).name, "added") << c.what;
  }
}

TEST(ColumnSortTest, ClickOnEmptyListStillReversesTheDirection) {
  RowStore rows;
  sortOnColumnClick(rows, 1);
  EXPECT_EQ(rows.sortOrder(), SortOrder::Descending);
  sortOnColumnClick(rows, 6);
  EXPECT_EQ(rows.sortOrder(), SortOrder::Ascending);
  EXPECT_TRUE(rows.empty());
}

TEST(ColumnSortTest, RowsMoveWholeAndLaterRowsAreAppendedUnsorted) {
  RowStore rows;
  addFolder(rows, sized("small", 1));
  addFolder(rows, unreadable("locked"));
  addFolder(rows, sized("big", 5000000000));
  const auto all = rows.rows();
  const std::vector<FolderRow> before(all.begin(), all.end());
  sortOnColumnClick(rows, 5);
  ASSERT_THAT(names(rows), ElementsAreArray({"big", "small", "locked"}));
  // Every row keeps all its values, its texts, its icon and its marker.
  for (const FolderRow& r : rows.rows()) {
    const auto was = std::find_if(before.begin(), before.end(), [&](const FolderRow& b) { return b.id == r.id; });
    ASSERT_NE(was, before.end());
    EXPECT_EQ(r.name, was->name);
    EXPECT_EQ(r.path, was->path);
    EXPECT_EQ(r.state, was->state);
    EXPECT_EQ(r.size.bytes, was->size.bytes);
    EXPECT_EQ(test::shownTexts(r), test::shownTexts(*was));
    EXPECT_EQ(rowKind(r), rowKind(*was));
    EXPECT_EQ(r.ghosted(), was->ghosted());
  }
  EXPECT_TRUE(rows.hasFullPath("/data/locked"));

  addFolder(rows, sized("huge", 9000000000));
  EXPECT_THAT(names(rows), ElementsAreArray({"big", "small", "locked", "huge"}));
  sortOnColumnClick(rows, 2);
  EXPECT_THAT(names(rows), ElementsAreArray({"locked", "small", "big", "huge"}));
}

// A collator that orders texts backwards byte by byte (each byte's key is
// its complement) and counts the texts it is given.
struct BackwardsCollator {
  std::shared_ptr<std::vector<std::string>> keyed = std::make_shared<std::vector<std::string>>();
  TextCollator collator() const {
    return [keyed = keyed](std::string_view text, std::string& key) {
      keyed->emplace_back(text);
      for (const char c : text) key.push_back(static_cast<char>(~static_cast<unsigned char>(c)));
    };
  }
};

TEST(ColumnSortTest, CollatorKeysAreMadeOnceForEachRowAndEmptyTextsStillComeFirst) {
  BackwardsCollator backwards;
  RowStore rows;
  addFolder(rows, sized("before", 1));  // keyed again when the collator is set
  rows.setCollator(backwards.collator());
  EXPECT_THAT(*backwards.keyed, ElementsAreArray({"before", "/data/before"}));
  backwards.keyed->clear();
  // Rows added are keyed together at the next sort, each text once.
  for (const char* name : {"b", "", "a", "c", "b", ""}) addFolder(rows, sized(name, 1));
  EXPECT_THAT(*backwards.keyed, IsEmpty());

  sortOnColumnClick(rows, 1);
  EXPECT_THAT(*backwards.keyed, ElementsAreArray({"b", "/data/b", "/data/", "a", "/data/a", "c", "/data/c", "b",
                                                  "/data/b", "/data/"}));
  backwards.keyed->clear();
  sortOnColumnClick(rows, 1);  // ascending
  std::vector<std::string> order;
  for (const FolderRow& r : rows.rows()) order.push_back(r.name + "#" + std::to_string(r.id));
  EXPECT_THAT(order, ElementsAreArray({"#3", "#7", "c#5", "b#2", "b#6", "before#1", "a#4"}));
  sortOnColumnClick(rows, 6);
  sortOnColumnClick(rows, 5);
  EXPECT_THAT(*backwards.keyed, IsEmpty());

  // A row whose keys were made before its path was set (a sort while it was
  // being built) gets the path's key as the path is set.
  const std::size_t late = rows.add("late");
  rows.makeSortKeys();
  EXPECT_THAT(*backwards.keyed, ElementsAreArray({"late"}));
  finishReadableRow(rows, late, {2, 1}, "/data/0late");
  EXPECT_THAT(*backwards.keyed, ElementsAreArray({"late", "/data/0late"}));
  sortOnColumnClick(rows, 6);  // by path, descending; backwards: "0" is the greatest byte
  EXPECT_EQ(rows.at(0).name, "late");
  sortOnColumnClick(rows, 5);  // by size, ascending: its size was keyed too
  EXPECT_EQ(rows.at(rows.count() - 1).name, "late");
}

// -1, 0 or 1 as the list orders folder a against folder b by field key,
// worked out from the folders themselves: sizes by their number, with no
// size first; names and paths by the collator, an empty one first; any
// other field not at all.
int modelOrder(int key, const Folder& a, const Folder& b, const TextCollator& collator) {
  if (key == kFieldBytes) {
    if (a.bytes.has_value() != b.bytes.has_value()) return a.bytes ? 1 : -1;
    if (!a.bytes || *a.bytes == *b.bytes) return 0;
    return *a.bytes < *b.bytes ? -1 : 1;
  }
  if (key != kFieldName && key != kFieldFullPath) return 0;
  const std::string& textA = key == kFieldName ? a.name : a.path;
  const std::string& textB = key == kFieldName ? b.name : b.path;
  if (textA.empty() || textB.empty()) return static_cast<int>(!textA.empty()) - static_cast<int>(!textB.empty());
  std::string keyA;
  std::string keyB;
  collator(textA, keyA);
  collator(textB, keyB);
  const int c = keyA.compare(keyB);
  return (c > 0) - (c < 0);
}

// The row holds the folder's values.
bool isRowOf(const FolderRow& row, const Folder& f) {
  if (row.name != f.name || row.path != f.path || row.measured() != f.bytes.has_value()) return false;
  return !f.bytes || row.size.bytes == *f.bytes;
}

// Every change a list can go through, at random, against a plain model of
// the list sorted with std::stable_sort: a row's keys must follow it
// through appends, removals (the store moves its last row into the gap and
// now and then compacts its keys), clears and sorts.
TEST(ColumnSortTest, KeysFollowTheirRowsThroughEveryChange) {
  const char* names[] = {"alpha", "Alpha", "ALPHA", "beta", "", "gamma", "Beta", "delta", "a", "ab"};
  const ByteCount sizes[] = {0, 7, 7, 1023, 20000000000, 100000000000, 99999999999, ByteCount::fromHalves(1, 0),
                             ByteCount::fromHalves(1, 5)};
  std::mt19937 random(7);
  RowStore rows;
  std::vector<Folder> model;
  std::vector<std::string> paths;  // of the model's rows, one each
  int direction = 0;

  const auto append = [&] {
    Folder f = random() % 8 == 0 ? unreadable(names[random() % 10]) : sized(names[random() % 10], sizes[random() % 9]);
    f.path += "/" + std::to_string(random() % 50);
    addFolder(rows, f);
    model.push_back(f);
  };
  const auto click = [&](int column) {
    sortOnColumnClick(rows, column);
    direction = 1 - direction;
    const int key = column > 5 || column < 2 ? column - 1 : kFieldBytes;
    std::stable_sort(model.begin(), model.end(), [&](const Folder& a, const Folder& b) {
      const int c = modelOrder(key, a, b, rows.collator());
      return direction == 0 ? c < 0 : c > 0;
    });
  };

  for (int step = 0; step < 4000; ++step) {
    const unsigned what = random() % 100;
    if (what < 50) {
      append();
    } else if (what < 58) {
      // Keys made on a thread of their own while the steps that follow
      // change the store.
      rows.makeSortKeysInBackground(1);
    } else if (what < 85 && !model.empty()) {
      const std::size_t i = random() % model.size();
      rows.remove(i);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (what < 99) {
      click(static_cast<int>(random() % 8));  // 0 and 7 sort on no text
    } else {
      rows.clear();
      model.clear();
    }
    ASSERT_EQ(rows.count(), model.size()) << "step " << step;
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_TRUE(isRowOf(rows.at(i), model[i])) << "step " << step << " row " << i;
    // The index of full paths follows too, also for paths listed twice.
    const std::string probe = std::string("/data/") + names[random() % 10] + "/" + std::to_string(random() % 50);
    const bool listed = std::any_of(model.begin(), model.end(), [&](const Folder& m) { return m.path == probe; });
    ASSERT_EQ(rows.hasFullPath(probe), listed) << "step " << step << " " << probe;
  }

  // Lists long enough to be sorted in parts and merged (two lengths, so
  // that the parts are merged in an odd and in an even number of rounds on
  // most machines).
  for (const int more : {30000, 10000}) {
    for (int i = 0; i < more; ++i) append();
    rows.makeSortKeysInBackground();
    // Read while the keys are made; copied and moved stores key their rows
    // themselves.
    RowStore copy = rows;
    RowStore moved = std::move(copy);
    ASSERT_EQ(moved.count(), model.size());
    for (const int column : {1, 6, 6, 5, 1}) {
      click(column);
      for (std::size_t i = 0; i < model.size(); ++i) {
        ASSERT_TRUE(isRowOf(rows.at(i), model[i])) << "column " << column << " row " << i;
      }
    }
  }
}

}  // namespace
}  // namespace orvane
