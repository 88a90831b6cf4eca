#pragma once
// Comparing two rows as the list's sort does, for tests that check an order
// pair by pair.

#include <string>

#include "folder_list/sort_order.h"

namespace orvane::test {

// -1, 0 or 1 as the sort orders row a against row b by field sortKey.
inline int compareByKeys(int sortKey, const FolderRow& a, const FolderRow& b, const TextCollator& collator) {
  std::string keyA;
  std::string keyB;
  appendSortKey(a, sortKey, collator, keyA);
  appendSortKey(b, sortKey, collator, keyB);
  const int c = keyA.compare(keyB);
  return (c > 0) - (c < 0);
}

// The same for two rows of these names.
inline int compareNames(const std::string& a, const std::string& b, const TextCollator& collator) {
  FolderRow rowA;
  FolderRow rowB;
  rowA.name = a;
  rowB.name = b;
  return compareByKeys(kFieldName, rowA, rowB, collator);
}

}  // namespace orvane::test
