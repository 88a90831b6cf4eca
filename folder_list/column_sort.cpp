#include "folder_list/column_sort.h"

namespace orvane {

SortOrder nextSortOrder(SortOrder last) {
  return last == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Ascending;
}

void sortOnColumnClick(RowStore& rows, int columnIndex) {
  rows.sortBy(static_cast<RowField>(columnIndex - 1), nextSortOrder(rows.sortOrder()));
}

}  // namespace orvane
