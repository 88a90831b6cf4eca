#include "folder_list/row_store.h"

#include <algorithm>
#include <cctype>

namespace orvane {

namespace {

int asciiCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

RowStore::RowStore() : collator_(asciiCaseInsensitiveCompare) {}

std::size_t RowStore::add(std::string text, IconKey icon) {
  const std::size_t row = rows_.size();
  if (observer_) observer_->rowsAboutToBeInserted(row, row);
  FolderRow r;
  r.id = nextId_++;
  r.text = std::move(text);
  r.smallIcon = icon;
  rows_.push_back(std::move(r));
  if (observer_) observer_->rowsInserted();
  if (sorted_) sortNow();
  return sorted_ ? indexOfId(nextId_ - 1) : row;
}

void RowStore::addSubItem(std::size_t row, std::string text) {
  FolderRow& r = rows_[row];
  r.subItems.push_back(std::move(text));
  if (r.subItems.size() == static_cast<std::size_t>(kFieldFullPath)) indexPath(r.subItems.back());
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setSmallIcon(std::size_t row, IconKey icon) {
  rows_[row].smallIcon = icon;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setGhosted(std::size_t row) {
  rows_[row].ghosted = true;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::remove(std::size_t row) {
  if (observer_) observer_->rowsAboutToBeRemoved(row, row);
  if (const std::string* path = rows_[row].field(kFieldFullPath)) unindexPath(*path);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  if (observer_) observer_->rowsRemoved();
}

void RowStore::clear() {
  if (observer_) observer_->aboutToReset();
  rows_.clear();
  pathCounts_.clear();
  if (observer_) observer_->reset();
}

std::size_t RowStore::indexOfId(std::uint64_t id) const {
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (rows_[i].id == id) return i;
  }
  return rows_.size();
}

bool RowStore::hasFullPath(std::string_view path) const {
  return pathCounts_.find(std::string(path)) != pathCounts_.end();
}

void RowStore::setSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted_) sortNow();
}

void RowStore::indexPath(const std::string& path) { ++pathCounts_[path]; }

void RowStore::unindexPath(const std::string& path) {
  auto it = pathCounts_.find(path);
  if (it != pathCounts_.end() && --it->second == 0) pathCounts_.erase(it);
}

}  // namespace orvane
