#include "folder_list/column_sort.h"

namespace orvane {

void sortOnColumnClick(RowStore& lsvM, int columnIndex) {
  const int p = columnIndex;
  lsvM.setSorted(false);
  if (p > 5 || p < 2) {
    lsvM.setSortKey(p - 1);
  } else {
    lsvM.setSortKey(kFieldBytes);
  }
  lsvM.setSortOrder(lsvM.sortOrder() == 0 ? 1 : 0);
  lsvM.setSorted(true);
  lsvM.setSorted(false);
}

}  // namespace orvane
