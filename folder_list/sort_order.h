#pragma once
// The order the folder list sorts its rows in.
//
// The size columns order by the byte count, smallest first; a row without
// one (unreadable, or still being measured) orders before every other, as
// an empty text does. The previous size and the change order by their
// numbers (a shrink before a growth), a row without them first. Every other field orders by the store's collator on
// its text, an empty (or missing) text before any other. Rows whose keys
// compare equal keep their order.
//
// The order is given as sort keys: two rows order as their keys compare
// byte by byte, so a sort compares bytes only.

#include <string>
#include <string_view>

#include "folder_list/row_store.h"

namespace orvane {

// Appends the sort key of the row's field sortKey.
void appendSortKey(const FolderRow& row, int sortKey, const TextCollator& collator, std::string& key);

}  // namespace orvane
