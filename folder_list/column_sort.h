#pragma once
// A click on a column header of the folder list, or the sort menu: one sort
// of all rows.

#include "folder_list/row_store.h"

namespace orvane {

// The list has one sort direction, whichever column sorted last: every sort
// command reverses it, so the first sorts descending.
SortOrder nextSortOrder(SortOrder last);

// Sorts the rows once by the column (1-based position) in the next order.
// Afterwards the list no longer keeps itself sorted, so later rows are
// appended at the end.
void sortOnColumnClick(RowStore& rows, int columnIndex);

}  // namespace orvane
