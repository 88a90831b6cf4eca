// Header clicks on the folder list: which key, which direction, and the
// order the rows end in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "folder_list/column_sort.h"
#include "folder_list/size_text.h"
#include "folder_list/sort_order.h"

namespace orvane {
namespace {

using ::testing::ElementsAreArray;

struct Folder {
  std::string name;
  std::optional<std::uint64_t> bytes;  // none: an unreadable folder
  std::string path;
};

void addFolder(RowStore& rows, const Folder& f) {
  if (!f.bytes) {
    const std::size_t r = rows.add(f.name, IconKey::YellowOrg);
    for (const char* s : {kUnreadableNotice, "", "", ""}) rows.addSubItem(r, s);
    rows.addSubItem(r, f.path);
    return;
  }
  const SizeTexts t = makeSizeTexts(*f.bytes);
  const std::size_t r = rows.add(f.name, iconForSize(*f.bytes));
  for (const std::string& s : {t.gb, t.mb, t.kb, t.bytes, f.path}) rows.addSubItem(r, s);
}

std::vector<std::string> names(const RowStore& rows) {
  std::vector<std::string> out;
  for (const FolderRow& r : rows.rows()) out.push_back(r.text);
  return out;
}

Folder sized(const std::string& name, std::uint64_t bytes) { return {name, bytes, "/data/" + name}; }
Folder unreadable(const std::string& name) { return {name, std::nullopt, "/data/" + name}; }

TEST(ColumnSortTest, ClicksOrderRowsAsTheTableSays) {
  struct Case {
    const char* what;
    std::vector<Folder> folders;
    std::vector<int> clicks;  // 1-based column positions
    std::vector<std::string> order;
    int sortKey;
    int sortOrder;
  };
  const std::vector<Folder> ties = {sized("t1", 7), sized("t2", 7), sized("t3", 9), sized("t4", 7)};
  const std::vector<Folder> withUnreadable = {unreadable("u1"), sized("zero", 0), unreadable("u2"), sized("ten", 10)};
  const std::vector<Folder> huge = {sized("100GB", 100000000000), sized("20GB", 20000000000),
                                    sized("99999999999B", 99999999999), sized("1TB", 1000000000000)};
  const std::vector<Folder> cased = {sized("beta", 1), sized("Alpha", 2), sized("alpha", 3), sized("Gamma", 4),
                                     sized("ALPHA", 5)};
  const std::vector<Folder> paths = {{"1", 1, "/z"}, {"2", 2, "/A/b"}, {"3", 3, "/a/a"}};
  const Case cases[] = {
      {"first click sorts descending", {sized("a", 5), sized("b", 0), sized("c", 3)}, {5}, {"a", "c", "b"}, 4, 1},
      {"second click ascending", {sized("a", 5), sized("b", 0), sized("c", 3)}, {5, 5}, {"b", "c", "a"}, 4, 0},
      // All three show 00.0 GB: only the byte count tells them apart.
      {"Size GB sorts by the byte count", {sized("x", 1000), sized("y", 3000), sized("z", 2000)}, {2},
       {"y", "z", "x"}, 4, 1},
      {"Size MB then Size KB reverses", {sized("a", 5), sized("b", 1), sized("c", 3)}, {3, 4}, {"b", "c", "a"}, 4, 0},
      {"ties keep their order descending", ties, {3}, {"t3", "t1", "t2", "t4"}, 4, 1},
      {"ties keep their order ascending", ties, {3, 3}, {"t1", "t2", "t4", "t3"}, 4, 0},
      {"empty byte texts last descending", withUnreadable, {4}, {"ten", "zero", "u1", "u2"}, 4, 1},
      {"empty byte texts first ascending", withUnreadable, {4, 4}, {"u1", "u2", "zero", "ten"}, 4, 0},
      {"100 GB after 20 GB ascending", huge, {5, 5}, {"20GB", "99999999999B", "100GB", "1TB"}, 4, 0},
      {"100 GB before 20 GB descending", huge, {5}, {"1TB", "100GB", "99999999999B", "20GB"}, 4, 1},
      {"names ignore case, equal ones keep their order", cased, {1, 1}, {"Alpha", "alpha", "ALPHA", "beta", "Gamma"},
       0, 0},
      {"names descending", cased, {1}, {"Gamma", "beta", "Alpha", "alpha", "ALPHA"}, 0, 1},
      {"unreadable rows sort by name like any other", withUnreadable, {1, 1}, {"ten", "u1", "u2", "zero"}, 0, 0},
      {"full paths ignore case", paths, {6}, {"1", "2", "3"}, 5, 1},
      {"full paths ascending", paths, {6, 6}, {"3", "2", "1"}, 5, 0},
  };
  for (const Case& c : cases) {
    RowStore rows;
    for (const Folder& f : c.folders) addFolder(rows, f);
    for (const int p : c.clicks) sortOnColumnClick(rows, p);
    EXPECT_THAT(names(rows), ElementsAreArray(c.order)) << c.what;
    EXPECT_EQ(rows.sortKey(), c.sortKey) << c.what;
    EXPECT_EQ(rows.sortOrder(), c.sortOrder) << c.what;
    EXPECT_FALSE(rows.sorted()) << c.what;
  }
}

TEST(ColumnSortTest, ClickOnEmptyListStillReversesTheDirection) {
  RowStore rows;
  sortOnColumnClick(rows, 1);
  EXPECT_EQ(rows.sortOrder(), 1);
  sortOnColumnClick(rows, 6);
  EXPECT_EQ(rows.sortOrder(), 0);
  EXPECT_TRUE(rows.empty());
}

TEST(ColumnSortTest, RowsMoveWholeAndLaterRowsAreAppendedUnsorted) {
  RowStore rows;
  addFolder(rows, sized("small", 1));
  addFolder(rows, unreadable("locked"));
  addFolder(rows, sized("big", 5000000000));
  std::vector<FolderRow> before = rows.rows();
  sortOnColumnClick(rows, 5);
  ASSERT_THAT(names(rows), ElementsAreArray({"big", "small", "locked"}));
  // Every row keeps all its texts, its icon and its marker.
  for (const FolderRow& r : rows.rows()) {
    const auto was = std::find_if(before.begin(), before.end(), [&](const FolderRow& b) { return b.id == r.id; });
    ASSERT_NE(was, before.end());
    EXPECT_EQ(r.text, was->text);
    EXPECT_EQ(r.subItems, was->subItems);
    EXPECT_EQ(r.smallIcon, was->smallIcon);
  }
  EXPECT_TRUE(rows.hasFullPath("/data/locked"));

  addFolder(rows, sized("huge", 9000000000));
  EXPECT_THAT(names(rows), ElementsAreArray({"big", "small", "locked", "huge"}));
  sortOnColumnClick(rows, 2);
  EXPECT_THAT(names(rows), ElementsAreArray({"locked", "small", "big", "huge"}));
}

// A collation that orders texts backwards and counts how it is used.
class BackwardsCollation : public BatchCollation {
 public:
  mutable int compares = 0;
  mutable std::vector<std::string> ranked;  // the texts of every ranks() call
  mutable int rankCalls = 0;

  int compare(std::string_view a, std::string_view b) const override {
    ++compares;
    return order(a, b);
  }
  std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts) const override {
    ++rankCalls;
    std::vector<std::uint32_t> out;
    for (std::string_view t : texts) {
      ranked.emplace_back(t);
      // The number of distinct texts that order before t.
      std::vector<std::string_view> before;
      for (std::string_view u : texts) {
        if (order(u, t) < 0 && std::find(before.begin(), before.end(), u) == before.end()) before.push_back(u);
      }
      out.push_back(static_cast<std::uint32_t>(before.size()));
    }
    return out;
  }

 private:
  static int order(std::string_view a, std::string_view b) { return b.compare(a); }
};

TEST(ColumnSortTest, BatchCollationRanksEachNameOnceAndEmptyTextsStillComeFirst) {
  auto collation = std::make_shared<BackwardsCollation>();
  RowStore rows;
  rows.setCollator(batchCollator(collation));
  for (const char* name : {"b", "", "a", "c", "b", ""}) {
    const std::size_t r = rows.add(name, IconKey::Yellow);
    rows.addSubItem(r, std::to_string(r));  // tells equal names apart below
  }
  sortOnColumnClick(rows, 1);
  sortOnColumnClick(rows, 1);  // ascending

  std::vector<std::string> order;
  for (const FolderRow& r : rows.rows()) order.push_back(r.text + "#" + r.subItems[0]);
  EXPECT_THAT(order, ElementsAreArray({"#1", "#5", "c#3", "b#0", "b#4", "a#2"}));
  EXPECT_EQ(collation->rankCalls, 2);
  EXPECT_EQ(collation->compares, 0);
  EXPECT_THAT(collation->ranked, ElementsAreArray({"b", "a", "c", "b", "a", "b", "b", "c"}));

  // The byte-count field is ordered without the collation.
  sortOnColumnClick(rows, 5);
  EXPECT_EQ(collation->rankCalls, 2);
}

}  // namespace
}  // namespace orvane
