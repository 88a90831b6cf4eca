// The texts the list shows, made from the rows' values: for every size at
// the edges of the size texts and every other kind of row, each cell's
// text, tooltip and alignment as they have always been.
#include "folder_list/report_list_model.h"

#include <gtest/gtest.h>

#include <span>

#include "row_text_cases.h"

namespace orvane {
namespace {

// Each cell of the model's only row: its text, which must equal its
// tooltip, and whether it is aligned to the right.
struct Shown {
  std::vector<std::string> texts;
  std::vector<bool> rightAligned;
};

Shown shownBy(const ReportListModel& model) {
  Shown shown;
  // The columns the list has always had; the history's two are checked in
  // history_columns_test.cpp.
  for (int column = 0; column <= kFieldFullPath; ++column) {
    const QModelIndex cell = model.index(0, column);
    const QString text = cell.data(Qt::DisplayRole).toString();
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), text) << column;
    shown.texts.push_back(text.toStdString());
    const QVariant alignment = cell.data(Qt::TextAlignmentRole);
    shown.rightAligned.push_back(alignment.isValid() &&
                                 alignment.value<Qt::Alignment>() == (Qt::AlignRight | Qt::AlignVCenter));
  }
  return shown;
}

TEST(ReportListModelTest, SizesShowAsTheyAlwaysHave) {
  const std::vector<bool> sizesRight = {false, true, true, true, true, false};
  const std::span<const test::SizeCase> tables[] = {test::kSizeCases, test::kSizeCasesBeyond64Bits};
  for (const auto table : tables) {
    for (const test::SizeCase& c : table) {
      SCOPED_TRACE(c.b);
      RowStore rows;
      ReportListModel model(rows);
      appendReadableRow(rows, "f", {c.bytes, 2}, "/p");
      const Shown shown = shownBy(model);
      EXPECT_EQ(shown.texts, (std::vector<std::string>{"f", c.gb, c.mb, c.kb, c.b, "/p"}));
      EXPECT_EQ(shown.rightAligned, sizesRight);
    }
  }
}

TEST(ReportListModelTest, OtherRowsShowAsTheyAlwaysHave) {
  for (const test::OtherRowCase& c : test::otherRowCases()) {
    SCOPED_TRACE(c.what);
    RowStore rows;
    ReportListModel model(rows);
    c.append(rows);
    const Shown shown = shownBy(model);
    EXPECT_EQ(shown.texts, c.shown);
    EXPECT_EQ(shown.rightAligned, (std::vector<bool>{false, c.sizesRightAligned, c.sizesRightAligned,
                                                     c.sizesRightAligned, c.sizesRightAligned, false}));
  }
}

}  // namespace
}  // namespace orvane
