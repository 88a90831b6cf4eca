// What assistive technologies read of the folder list, offscreen through
// Qt's accessibility interfaces: its columns in the order the header shows
// them (the history's two moved before the full path), however a screen
// reader asks for them. (What it announces of the cell in focus needs a
// bridge to a screen reader, which the offscreen platform has not: it is
// checked in accessibility_test.sh.)
#include <QAccessible>
#include <QHeaderView>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/window_seams.h"
#include "folder_list/finished_row.h"
#include "folder_list/main_window.h"
#include "platform/qt/report_list.h"

// Failures show the texts, not their code units.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace orvane {
namespace {

class ReportListAccessible : public ::testing::Test {
 protected:
  ReportListAccessible() {
    appendReadableRow(window.rows(), "a", {5000, 1}, "/x/a");
    appendReadableRow(window.rows(), "b", {0, 0}, "/x/b");
    window.show();
    list = QAccessible::queryAccessibleInterface(window.list());
  }
  // The title of the column the header shows at position c.
  QString shownTitle(int c) const {
    return QString::fromLatin1(kReportColumns[window.list()->header()->logicalIndex(c)].title);
  }
  QString shownText(int row, int c) const {
    return window.list()->model()->index(row, window.list()->header()->logicalIndex(c)).data().toString();
  }

  MainWindow window{desktopSeams()};
  QAccessibleInterface* list = nullptr;
};

TEST_F(ReportListAccessible, ReadsTheColumnsInTheOrderShown) {
  ASSERT_NE(window.list()->header()->visualIndex(kFieldFullPath), kFieldFullPath) << "the header moves no column";
  ASSERT_NE(list, nullptr);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columnCount(), kReportColumnCount);
  ASSERT_EQ(table->rowCount(), 2);
  for (int c = 0; c < table->columnCount(); ++c) {
    SCOPED_TRACE(shownTitle(c).toStdString());
    EXPECT_EQ(table->columnDescription(c), shownTitle(c));
    for (int row = 0; row < 2; ++row) {
      QAccessibleInterface* cell = table->cellAt(row, c);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->text(QAccessible::Name), shownText(row, c));
      QAccessibleTableCellInterface* place = cell->tableCellInterface();
      ASSERT_NE(place, nullptr);
      EXPECT_EQ(place->rowIndex(), row);
      EXPECT_EQ(place->columnIndex(), c);
      ASSERT_EQ(place->columnHeaderCells().size(), 1);
      EXPECT_EQ(place->columnHeaderCells().front()->text(QAccessible::Name), shownTitle(c));
      EXPECT_EQ(list->child(list->indexOfChild(cell)), cell);
    }
  }
  EXPECT_EQ(table->cellAt(0, 7)->text(QAccessible::Name), QStringLiteral("/x/a"));

  // Child after child, as a reader goes through the table: the cells in
  // reading order, each row as shown.
  std::vector<QString> read;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* child = list->child(i);
    ASSERT_NE(child, nullptr) << i;
    if (child->role() == QAccessible::Cell) read.push_back(child->text(QAccessible::Name));
  }
  std::vector<QString> shown;
  for (int row = 0; row < 2; ++row) {
    for (int c = 0; c < kReportColumnCount; ++c) shown.push_back(shownText(row, c));
  }
  EXPECT_EQ(read, shown);
}

}  // namespace
}  // namespace orvane
