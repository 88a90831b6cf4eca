#include "folder_list/sort_order.h"

#include <algorithm>

namespace orvane {

int compareKeyTexts(int /*sortKey*/, const std::string* a, const std::string* b, const TextCollator& collator) {
  const std::string_view ta = a ? std::string_view(*a) : std::string_view();
  const std::string_view tb = b ? std::string_view(*b) : std::string_view();
  if (ta.empty() || tb.empty()) return static_cast<int>(!ta.empty()) - static_cast<int>(!tb.empty());
  return collator(ta, tb);
}

void RowStore::sortNow() {
  if (observer_) observer_->aboutToReorder();
  const int key = sortKey_;
  const bool descending = sortOrder_ != 0;
  std::stable_sort(rows_.begin(), rows_.end(), [&](const FolderRow& x, const FolderRow& y) {
    const int c = compareKeyTexts(key, x.field(key), y.field(key), collator_);
    return descending ? c > 0 : c < 0;
  });
  if (observer_) observer_->reordered();
}

}  // namespace orvane
