#pragma once
// What assistive technologies read of the report list: a table whose
// columns come in the order the header shows them. Qt's own table reads
// them in the model's order, while the header shows some of them elsewhere
// (the history's two before the full path); a screen reader would read a
// row in another order than the eye does.
//
// The table's children are the headers of the columns shown, then the
// cells row by row, each row in the order shown.

class QModelIndex;
class QTableView;

namespace orvane {

// Makes that table for every ReportListView; the first call installs it.
void installReportListAccessible();

// The place among the table's children of the cell at index, by which an
// event about the cell names it; -1 for a column not shown.
int accessibleChildOf(const QTableView& view, const QModelIndex& index);

}  // namespace orvane
