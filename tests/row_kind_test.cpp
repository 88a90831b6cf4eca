// What a row shows follows from its values through its life: measured,
// marked by a failed move, measured again, unreadable.
#include <gtest/gtest.h>

#include <functional>

#include "folder_list/finished_row.h"
#include "row_kind_names.h"

namespace orvane {
namespace {

TEST(RowKindTest, FollowsTheRowsValuesThroughItsLife) {
  RowStore rows;
  const std::size_t row = rows.add("f");
  struct Step {
    const char* what;
    std::function<void()> change;
    RowKind kind;
    bool ghosted;
  };
  const Step steps[] = {
      {"being measured", [] {}, RowKind::Ordinary, false},
      {"0 bytes", [&] { finishReadableRow(rows, row, {ByteCount(0), 0}, "/data/f"); }, RowKind::Empty, false},
      {"its move failed", [&] { rows.setMoveFailed(row); }, RowKind::MoveFailed, false},
      {"measured again", [&] { rows.setMeasuring(row); }, RowKind::Ordinary, false},
      {"0 bytes again: the failed move is forgotten",
       [&] { finishReadableRow(rows, row, {ByteCount(0), 0}, "/data/f"); }, RowKind::Empty, false},
      {"one GiB and a byte",
       [&] {
         rows.setMeasuring(row);
         finishReadableRow(rows, row, {ByteCount((std::uint64_t{1} << 30) + 1), 1}, "/data/f");
       },
       RowKind::Large, false},
      {"unreadable",
       [&] {
         rows.setMeasuring(row);
         finishUnreadableRow(rows, row, kUnreadableNotice, "/data/f");
       },
       RowKind::Unreadable, true},
      {"readable again", [&] {
         rows.setMeasuring(row);
         finishReadableRow(rows, row, {ByteCount(3), 1}, "/data/f");
       },
       RowKind::Ordinary, false},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(rowKindName(rowKind(rows.at(row))), rowKindName(s.kind)) << s.what;
    EXPECT_EQ(rows.at(row).ghosted(), s.ghosted) << s.what;
  }
}

// Every kind of row appended by the tests' helper is that kind.
TEST(RowKindTest, RowsOfEachKind) {
  RowStore rows;
  for (const RowKind kind : kAllRowKinds) {
    EXPECT_EQ(rowKindName(rowKind(rows.at(appendRowOfKind(rows, kind)))), rowKindName(kind));
  }
}

}  // namespace
}  // namespace orvane
