#include "folder_list/sort_order.h"

#include <algorithm>

namespace orvane {

namespace {

// Held inside the TextCollator, so that the sort can find the collation
// behind it with std::function::target.
struct BatchCollatorFn {
  std::shared_ptr<const BatchCollation> collation;
  int operator()(std::string_view a, std::string_view b) const { return collation->compare(a, b); }
};

int sign(int v) { return (v > 0) - (v < 0); }

// Byte-count texts: shorter first, then by text (digits of equal length
// order as their numbers).
int compareByteCounts(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

std::string_view textOf(const std::string* s) { return s ? std::string_view(*s) : std::string_view(); }

int compareTexts(int sortKey, std::string_view a, std::string_view b, const TextCollator& collator) {
  if (a.empty() || b.empty()) return static_cast<int>(!a.empty()) - static_cast<int>(!b.empty());
  if (sortKey == kFieldBytes) return compareByteCounts(a, b);
  return sign(collator(a, b));
}

// One row's place in the sort: its index before the sort and what it is
// compared by, held inline so that comparing two entries seldom has to
// reach into the rows (with 100,000 rows that memory traffic costs more
// than the comparisons). The rows themselves move only once, when the
// order is known.
struct SortEntry {
  std::uint32_t index;
  std::string_view text;  // the key text
  // The byte count read from a digit text of up to 19 digits, or the
  // collation rank of the text.
  std::uint64_t number = 0;
  bool hasNumber = false;
};

// Digit texts of equal length order as their numbers, so for them the
// number stands in for the text.
void readByteCount(SortEntry& e) {
  if (e.text.empty() || e.text.size() > 19) return;
  std::uint64_t n = 0;
  for (const char c : e.text) {
    if (c < '0' || c > '9') return;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  e.number = n;
  e.hasNumber = true;
}

}  // namespace

int compareKeyTexts(int sortKey, const std::string* a, const std::string* b, const TextCollator& collator) {
  return compareTexts(sortKey, textOf(a), textOf(b), collator);
}

TextCollator batchCollator(std::shared_ptr<const BatchCollation> collation) {
  return BatchCollatorFn{std::move(collation)};
}

void RowStore::sortNow() {
  if (observer_) observer_->aboutToReorder();
  const int key = sortKey_;
  const bool descending = sortOrder_ != 0;

  std::vector<SortEntry> entries(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    entries[i].index = static_cast<std::uint32_t>(i);
    entries[i].text = textOf(rows_[i].field(key));
  }

  // A batch collation ranks the non-empty texts in one go; the byte-count
  // field needs no collation at all.
  const BatchCollatorFn* batch = collator_.target<BatchCollatorFn>();
  if (key == kFieldBytes) {
    for (SortEntry& e : entries) readByteCount(e);
  } else if (batch) {
    std::vector<std::string_view> texts;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].text.empty()) continue;
      texts.push_back(entries[i].text);
      of.push_back(i);
    }
    const std::vector<std::uint32_t> ranks = batch->collation->ranks(texts);
    for (std::size_t j = 0; j < of.size(); ++j) {
      entries[of[j]].number = ranks[j];
      entries[of[j]].hasNumber = true;
    }
  }

  const auto compareEntries = [&](const SortEntry& x, const SortEntry& y) {
    // A rank stands for the whole text; a byte count only for texts of the
    // same length (a shorter one orders first).
    if (x.hasNumber && y.hasNumber && (key != kFieldBytes || x.text.size() == y.text.size())) {
      return static_cast<int>(x.number > y.number) - static_cast<int>(x.number < y.number);
    }
    return compareTexts(key, x.text, y.text, collator_);
  };
  // Ties fall back on the old index, which keeps equal rows in their order
  // in both directions.
  std::sort(entries.begin(), entries.end(), [&](const SortEntry& x, const SortEntry& y) {
    const int c = compareEntries(x, y);
    if (c != 0) return descending ? c > 0 : c < 0;
    return x.index < y.index;
  });

  std::vector<FolderRow> sorted;
  sorted.reserve(rows_.size());
  for (const SortEntry& e : entries) sorted.push_back(std::move(rows_[e.index]));
  rows_ = std::move(sorted);
  if (observer_) observer_->reordered();
}

}  // namespace orvane
