#pragma once
// Comparing two texts as the list's sort does, for tests that check an order
// text by text.

#include <string>

#include "folder_list/sort_order.h"

namespace orvane::test {

// -1, 0 or 1 as the sort orders text a against text b of field sortKey; a
// missing text (nullptr) orders as an empty one.
inline int compareKeyTexts(int sortKey, const std::string* a, const std::string* b, const TextCollator& collator) {
  std::string keyA;
  std::string keyB;
  if (a) appendSortKey(sortKey, *a, collator, keyA);
  if (b) appendSortKey(sortKey, *b, collator, keyB);
  const int c = keyA.compare(keyB);
  return (c > 0) - (c < 0);
}

}  // namespace orvane::test
