#pragma once
// The order the folder list sorts its rows in.
//
// An empty (or missing) text orders before any other. The byte-count field
// (sub-item 4) orders by its number: its texts are digits with leading zeros
// to eleven places, longer from 100,000,000,000 bytes on, so a shorter text
// is the smaller number. Every other field orders by the store's collator.
// Rows whose key texts compare equal keep their order.
//
// The order is given as sort keys: two texts order as their keys compare
// byte by byte, so a sort compares bytes only.

#include <string>
#include <string_view>

#include "folder_list/row_store.h"

namespace orvane {

// Appends the sort key of text as a text of field sortKey.
void appendSortKey(int sortKey, std::string_view text, const TextCollator& collator, std::string& key);

}  // namespace orvane
