#pragma once
// The order the folder list sorts its rows in.
//
// An empty (or missing) text orders before any other. The byte-count field
// (sub-item 4) orders by its number: its texts are digits with leading zeros
// to eleven places, longer from 100,000,000,000 bytes on, so a shorter text
// is the smaller number. Every other field orders by the store's collator.
// Rows whose key texts compare equal keep their order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folder_list/row_store.h"

namespace orvane {

// Three-way comparison of two rows' key texts for the given key field.
int compareKeyTexts(int sortKey, const std::string* a, const std::string* b, const TextCollator& collator);

// A collation that can also order many texts at once. Sorting many rows
// then collates each text once (e.g. into a sort key) instead of comparing
// decoded texts O(n log n) times.
class BatchCollation {
 public:
  virtual ~BatchCollation() = default;
  // Three-way comparison of two non-empty texts.
  virtual int compare(std::string_view a, std::string_view b) const = 0;
  // ranks[i] is the place of texts[i] in collation order among all texts:
  // texts that compare equal get the same rank, a later text a higher one.
  virtual std::vector<std::uint32_t> ranks(const std::vector<std::string_view>& texts) const = 0;
};

// The collation as a collator for RowStore::setCollator; the store's sort
// recognises it and uses its ranks.
TextCollator batchCollator(std::shared_ptr<const BatchCollation> collation);

}  // namespace orvane
