#include "folder_list/sort_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <ranges>
#include <system_error>
#include <thread>

#include "folder_list/row_texts.h"
#include "folder_list/size_change.h"
#include "platform/posix/cores.h"

namespace orvane {

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// Runs job(0) .. job(count - 1), each on a thread of its own but the first,
// which runs here; a job that gets no thread runs here too.
void runInParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back(job, i);
    } catch (const std::system_error&) {
      job(i);
    }
  }
  if (count > 0) job(0);
  for (std::thread& t : helpers) t.join();
}

// One row in the sort: where it is kept, its display index before the sort
// and its key, whose first 16 bytes (after those all keys share) are held
// inline as two big-endian numbers. Most comparisons end there, without
// reaching into the key bytes (with 100,000 rows that memory traffic costs
// more than the comparisons).
struct SortEntry {
  std::uint64_t head[2];
  std::uint32_t offset;  // of the key in the key bytes
  std::uint32_t size;
  std::uint32_t index;
  std::uint32_t slot;
};

std::uint64_t bigEndian(const char* bytes) {
  std::uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// skip: the length of the beginning all non-empty keys share (an empty key
// orders first anyway).
void setHead(SortEntry& e, std::string_view key, std::size_t skip) {
  char head[16] = {};
  if (!key.empty()) {
    const std::string_view rest = key.substr(skip);
    std::memcpy(head, rest.data(), std::min(rest.size(), sizeof head));
  }
  e.head[0] = bigEndian(head);
  e.head[1] = bigEndian(head + 8);
}

int compareKeys(const SortEntry& x, const SortEntry& y, const char* bytes) {
  if (x.head[0] != y.head[0]) return x.head[0] < y.head[0] ? -1 : 1;
  if (x.head[1] != y.head[1]) return x.head[1] < y.head[1] ? -1 : 1;
  // Equal heads: the whole keys decide (a short key's head is padded with
  // zeros).
  return sign(std::string_view(bytes + x.offset, x.size).compare(std::string_view(bytes + y.offset, y.size)));
}

// Sorts the entries by key (the keys are in bytes) in the given direction;
// equal keys keep their index order in both. A large list is cut into parts
// sorted on threads of their own, then merged pairwise, the merges of one
// round in parallel.
void sortEntries(std::vector<SortEntry>& entries, const char* bytes, bool descending) {
  const auto before = [bytes, descending](const SortEntry& x, const SortEntry& y) {
    const int c = compareKeys(x, y, bytes);
    if (c != 0) return descending ? c > 0 : c < 0;
    return x.index < y.index;
  };
  constexpr std::size_t kEntriesPerPart = 4096;
  const std::size_t n = entries.size();
  const std::size_t parts = std::clamp<std::size_t>(n / kEntriesPerPart, 1, std::size_t{usableCoreCount()});
  const std::size_t chunk = (n + parts - 1) / parts;
  const auto bound = [&](std::size_t part) { return static_cast<std::ptrdiff_t>(std::min(n, part * chunk)); };

  SortEntry* from = entries.data();
  runInParallel(parts, [&](std::size_t part) { std::sort(from + bound(part), from + bound(part + 1), before); });
  if (parts == 1) return;

  const auto spare = std::make_unique_for_overwrite<SortEntry[]>(n);
  SortEntry* to = spare.get();
  for (std::size_t width = 1; width < parts; width *= 2) {
    const std::size_t merges = (parts + 2 * width - 1) / (2 * width);
    runInParallel(merges, [&](std::size_t m) {
      const std::size_t left = m * 2 * width;
      const std::ptrdiff_t begin = bound(left);
      const std::ptrdiff_t middle = bound(std::min(left + width, parts));
      const std::ptrdiff_t end = bound(std::min(left + 2 * width, parts));
      std::merge(from + begin, from + middle, from + middle, from + end, to + begin, before);
    });
    std::swap(from, to);
  }
  if (from != entries.data()) std::copy(from, from + n, entries.data());
}

}  // namespace

void appendSortKey(const FolderRow& row, int sortKey, const TextCollator& collator, std::string& key) {
  // Every non-empty key starts with 1, so the empty key of a row without a
  // byte count or of an empty text orders first whatever the collator makes.
  const auto collated = [&](std::string_view text) {
    if (text.empty()) return;
    key.push_back('\x01');
    collator(text, key);
  };
  switch (sortKey) {
    case kFieldName:
      collated(row.name);
      return;
    case kFieldFullPath:
      collated(row.path);  // empty while measuring
      return;
    case kFieldBytes:
      if (!row.measured()) return;
      // The count as sixteen big-endian bytes.
      key.push_back('\x01');
      appendCountKey(row.size.bytes, key);
      return;
    case kFieldPrevious:
      if (!row.finished() || !row.previous) return;
      key.push_back('\x01');
      appendCountKey(row.previous->bytes, key);
      return;
    case kFieldChange:
      if (const auto change = rowChange(row)) {
        key.push_back('\x01');
        appendChangeKey(*change, key);
      }
      return;
    default:
      collated(fieldText(row, sortKey));
      return;
  }
}

void RowStore::sortNow() {
  makeSortKeys();
  if (observer_) observer_->aboutToReorder();

  // A field without kept keys (no header click sorts on one) has its keys
  // made for this sort only.
  KeySpan RowKeys::*kept = nullptr;
  for (const auto& [field, member] : kKeptKeys) {
    if (field == sortKey_) kept = member;
  }
  std::string madeBytes;
  std::vector<KeySpan> made;
  if (!kept) {
    made.resize(rows_.size());
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
      made[slot].offset = static_cast<std::uint32_t>(madeBytes.size());
      appendSortKey(rows_[slot], sortKey_, collator_, madeBytes);
      made[slot].size = static_cast<std::uint32_t>(madeBytes.size() - made[slot].offset);
    }
  }
  const std::string_view bytes = kept ? std::string_view(keyBytes_) : std::string_view(madeBytes);
  const auto spanOf = [&](std::size_t slot) { return kept ? keys_[slot].*kept : made[slot]; };

  // Keys often begin alike (the paths of folders dropped from one place):
  // the inline heads then hold the bytes after the beginning that all
  // non-empty keys share. The keys are read in the order the rows are kept
  // in, front to back (in display order after an earlier sort they would be
  // read at random, several times slower).
  std::string_view shared;
  bool anyKey = false;
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    const KeySpan span = spanOf(slot);
    if (span.size == 0) continue;
    const std::string_view key = bytes.substr(span.offset, span.size);
    if (!anyKey) shared = key;
    anyKey = true;
    const auto differs = std::mismatch(shared.begin(), shared.end(), key.begin(), key.end()).first;
    shared = shared.substr(0, static_cast<std::size_t>(differs - shared.begin()));
  }
  std::vector<SortEntry> entries(rows_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) entries[order_[i]].index = static_cast<std::uint32_t>(i);
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    const KeySpan span = spanOf(slot);
    SortEntry& e = entries[slot];
    setHead(e, bytes.substr(span.offset, span.size), shared.size());
    e.offset = span.offset;
    e.size = span.size;
    e.slot = static_cast<std::uint32_t>(slot);
  }
  sortEntries(entries, bytes.data(), sortOrder_ == SortOrder::Descending);

  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = entries[i].slot;
  ++sorts_;
  if (observer_) observer_->reordered();
}

std::size_t RowStore::sortedPlace(const FolderRow& row) const {
  std::string key;
  appendSortKey(row, sortKey_, collator_, key);
  // Rows added or measured since may stand out of that order; the search
  // then finds one place among them.
  std::string other;
  const auto stays = [&](std::size_t i) {
    other.clear();
    appendSortKey(at(i), sortKey_, collator_, other);
    return sortOrder_ == SortOrder::Descending ? other >= key : other <= key;
  };
  const auto places = std::views::iota(std::size_t{0}, count());
  return static_cast<std::size_t>(std::ranges::partition_point(places, stays) - places.begin());
}

}  // namespace orvane
