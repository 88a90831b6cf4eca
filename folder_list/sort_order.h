#pragma once
// The order the folder list sorts its rows in.

#include <string_view>

#include "folder_list/row_store.h"

namespace orvane {

// Three-way comparison of two rows' key texts for the given key field.
// A missing or empty text orders before any other.
int compareKeyTexts(int sortKey, const std::string* a, const std::string* b, const TextCollator& collator);

}  // namespace orvane
