// The clipboard's texts of rows: cells a spreadsheet keeps whole, and bytes
// that are not UTF-8 shown as the list shows them.
#include "folder_list/row_clipboard.h"

#include <gtest/gtest.h>

#include "folder_list/finished_row.h"

namespace orvane {
namespace {

TEST(RowClipboardTest, CellsAreQuotedOnlyWhenASpreadsheetWouldSplitThem) {
  const struct {
    std::string text, cell;
  } cases[] = {
      {"plain", "plain"},          {"", ""},
      {"a\tb", "\"a\tb\""},        {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},        {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"it's, fine", "it's, fine"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabSeparatedCell(c.text), c.cell) << c.text;
}

TEST(RowClipboardTest, RowsInTheOrderGivenWithTheirTextsAsShown) {
  RowStore rows;
  appendReadableRow(rows, "caf\xE9", FolderSize{1024, 1}, "/t/caf\xE9");
  appendUnreadableRow(rows, "locked", "/t/locked");
  const std::size_t measuring = rows.add("busy");

  EXPECT_EQ(tabSeparatedRows(rows, {1, 0, measuring}),
            "locked\t" + std::string(kUnreadableNotice) + "\t\t\t\t/t/locked\n"
            "caf\xEF\xBF\xBD\t00.0\t000000.0\t00000001.0\t00000001024\t/t/caf\xEF\xBF\xBD\n"
            "busy\t\t\t\t\t\n");
  // A row still measured has no path yet.
  EXPECT_EQ(pathLines(rows, {0, measuring, 1}), "/t/caf\xEF\xBF\xBD\n/t/locked\n");
}

}  // namespace
}  // namespace orvane
