#include "folder_list/row_store.h"

#include <algorithm>
#include <cctype>

#include "folder_list/sort_order.h"

namespace orvane {

namespace {

// The default order: bytes compared with ASCII letters in lower case.
void asciiCaseInsensitiveKey(std::string_view text, std::string& key) {
  for (const char c : text) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
}

}  // namespace

RowStore::RowStore() : collator_(asciiCaseInsensitiveKey) {}

std::size_t RowStore::add(std::string text, IconKey icon) {
  const std::size_t row = order_.size();
  if (observer_) observer_->rowsAboutToBeInserted(row, row);
  FolderRow r;
  r.id = nextId_++;
  r.text = std::move(text);
  r.smallIcon = icon;
  r.subItems.reserve(kFieldFullPath);  // a finished row has them all
  order_.push_back(static_cast<std::uint32_t>(rows_.size()));
  rows_.push_back(std::move(r));
  keys_.push_back(RowKeys{});
  ++unkeyedRows_;
  if (observer_) observer_->rowsInserted();
  if (sorted_) sortNow();
  return sorted_ ? indexOfId(nextId_ - 1) : row;
}

void RowStore::addSubItem(std::size_t row, std::string text) {
  const std::uint32_t slot = order_[row];
  FolderRow& r = rows_[slot];
  r.subItems.push_back(std::move(text));
  const int field = static_cast<int>(r.subItems.size());
  RowKeys& keys = keys_[slot];
  if (keys.made && field == kFieldBytes) keys.bytes = appendKey(field, r.subItems.back());
  if (keys.made && field == kFieldFullPath) keys.fullPath = appendKey(field, r.subItems.back());
  if (field == kFieldFullPath) indexPath(r.subItems.back());
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setSmallIcon(std::size_t row, IconKey icon) {
  rows_[order_[row]].smallIcon = icon;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setGhosted(std::size_t row) {
  rows_[order_[row]].ghosted = true;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::remove(std::size_t row) {
  if (observer_) observer_->rowsAboutToBeRemoved(row, row);
  const std::uint32_t slot = order_[row];
  if (const std::string* path = rows_[slot].field(kFieldFullPath)) unindexPath(*path);
  const RowKeys& gone = keys_[slot];
  deadKeyBytes_ += gone.name.size + gone.bytes.size + gone.fullPath.size;
  if (!gone.made) --unkeyedRows_;
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(row));

  // The last row moves into the place that fell free.
  const std::uint32_t last = static_cast<std::uint32_t>(rows_.size() - 1);
  if (slot != last) {
    rows_[slot] = std::move(rows_[last]);
    keys_[slot] = keys_[last];
    *std::find(order_.begin(), order_.end(), last) = slot;
  }
  rows_.pop_back();
  keys_.pop_back();
  // Dropping the keys of removed rows now and then keeps the bytes kept in
  // proportion to the list, at a cost spread over the removals.
  if (deadKeyBytes_ > keyBytes_.size() / 2) compactKeys();
  if (observer_) observer_->rowsRemoved();
}

void RowStore::clear() {
  if (observer_) observer_->aboutToReset();
  rows_.clear();
  order_.clear();
  keys_.clear();
  keyBytes_.clear();
  deadKeyBytes_ = 0;
  unkeyedRows_ = 0;
  pathCounts_.clear();
  if (observer_) observer_->reset();
}

std::size_t RowStore::indexOfId(std::uint64_t id) const {
  for (std::size_t i = order_.size(); i-- > 0;) {
    if (rows_[order_[i]].id == id) return i;
  }
  return order_.size();
}

bool RowStore::hasFullPath(std::string_view path) const {
  return pathCounts_.find(path) != pathCounts_.end();
}

void RowStore::setSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted_) sortNow();
}

void RowStore::setCollator(TextCollator collator) {
  collator_ = std::move(collator);
  rekey();
}

RowStore::KeySpan RowStore::appendKey(int field, std::string_view text) {
  // Offsets are 32 bits: 4 GiB of keys would take some 50 million rows.
  KeySpan span;
  span.offset = static_cast<std::uint32_t>(keyBytes_.size());
  appendSortKey(field, text, collator_, keyBytes_);
  span.size = static_cast<std::uint32_t>(keyBytes_.size() - span.offset);
  return span;
}

void RowStore::makeSortKeys() {
  if (unkeyedRows_ == 0) return;
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    RowKeys& keys = keys_[slot];
    if (keys.made) continue;
    for (const auto& [field, member] : kKeptKeys) {
      const std::string* text = rows_[slot].field(field);
      keys.*member = text ? appendKey(field, *text) : KeySpan{};
    }
    keys.made = true;
  }
  unkeyedRows_ = 0;
}

void RowStore::rekey() {
  keyBytes_.clear();
  deadKeyBytes_ = 0;
  for (RowKeys& keys : keys_) keys = RowKeys{};
  unkeyedRows_ = keys_.size();
  makeSortKeys();
}

void RowStore::compactKeys() {
  std::string kept;
  kept.reserve(keyBytes_.size() - deadKeyBytes_);
  for (RowKeys& keys : keys_) {
    for (const auto& [field, member] : kKeptKeys) {
      KeySpan& span = keys.*member;
      const std::string_view key = keyOf(span);
      span.offset = static_cast<std::uint32_t>(kept.size());
      kept.append(key);
    }
  }
  keyBytes_ = std::move(kept);
  deadKeyBytes_ = 0;
}

void RowStore::indexPath(const std::string& path) { ++pathCounts_[path]; }

void RowStore::unindexPath(const std::string& path) {
  auto it = pathCounts_.find(path);
  if (it != pathCounts_.end() && --it->second == 0) pathCounts_.erase(it);
}

}  // namespace orvane
