#include "folder_list/column_sort.h"

namespace orvane {

void sortOnColumnClick(RowStore& rows, int columnIndex) {
  const int p = columnIndex;
  rows.setSorted(false);
  if (p > 5 || p < 2) {
    rows.setSortKey(p - 1);
  } else {
    rows.setSortKey(kFieldBytes);
  }
  rows.setSortOrder(rows.sortOrder() == 0 ? 1 : 0);
  rows.setSorted(true);
  rows.setSorted(false);
}

}  // namespace orvane
