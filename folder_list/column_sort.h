#pragma once
// A click on a column header of the folder list: one sort of all rows.

#include "folder_list/row_store.h"

namespace orvane {

// Sorts the rows once by the clicked column (1-based position), reversing
// the list's one sort direction. The four size columns all sort on the byte
// count (sub-item 4). Afterwards the list no longer keeps itself sorted, so
// later rows are appended at the end.
void sortOnColumnClick(RowStore& rows, int columnIndex);

}  // namespace orvane
