#pragma once
// The one store of the folder list's rows, with the list's sort settings.
// Row indexes are 0-based here and follow the display order. Every change is
// announced to the observer in a before/after pair, so a view never sees
// half a change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "folder_list/folder_row.h"

namespace orvane {

class RowStoreObserver {
 public:
  virtual ~RowStoreObserver() = default;
  virtual void rowsAboutToBeInserted(std::size_t first, std::size_t last) = 0;
  virtual void rowsInserted() = 0;
  virtual void rowsAboutToBeRemoved(std::size_t first, std::size_t last) = 0;
  virtual void rowsRemoved() = 0;
  virtual void aboutToReset() = 0;
  virtual void reset() = 0;
  virtual void aboutToReorder() = 0;
  virtual void reordered() = 0;
  virtual void rowChanged(std::size_t row) = 0;
};

// Three-way comparison of two texts (folder names or paths); negative when
// a orders before b.
using TextCollator = std::function<int(std::string_view a, std::string_view b)>;

class RowStore {
 public:
  RowStore();

  void setObserver(RowStoreObserver* observer) { observer_ = observer; }

  std::size_t count() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const FolderRow& at(std::size_t row) const { return rows_[row]; }
  const std::vector<FolderRow>& rows() const { return rows_; }

  // Appends a row with its text and icon and no sub-items; returns its index.
  std::size_t add(std::string text, IconKey icon);
  // Appends sub-item (subItems.size() + 1) to the row.
  void addSubItem(std::size_t row, std::string text);
  void setSmallIcon(std::size_t row, IconKey icon);
  void setGhosted(std::size_t row);
  void remove(std::size_t row);
  void clear();

  // Index of the row with this id, searched from the end (a row being built
  // is the last one); count() when it is gone.
  std::size_t indexOfId(std::uint64_t id) const;

  // True when some row's full path (sub-item 5) equals path byte for byte.
  bool hasFullPath(std::string_view path) const;

  // Sort settings of the list. Setting sorted to true reorders all rows by
  // the key field in the sort order; rows added later are appended unsorted
  // unless sorted stays true.
  int sortKey() const { return sortKey_; }
  void setSortKey(int key) { sortKey_ = key; }
  int sortOrder() const { return sortOrder_; }
  void setSortOrder(int order) { sortOrder_ = order; }
  bool sorted() const { return sorted_; }
  void setSorted(bool sorted);

  // Comparison used for text fields (names and paths); a byte-wise,
  // ASCII case-insensitive comparison until one is set.
  void setCollator(TextCollator collator) { collator_ = std::move(collator); }
  const TextCollator& collator() const { return collator_; }

 private:
  void sortNow();
  void indexPath(const std::string& path);
  void unindexPath(const std::string& path);

  std::vector<FolderRow> rows_;
  std::unordered_map<std::string, std::size_t> pathCounts_;
  std::uint64_t nextId_ = 1;
  RowStoreObserver* observer_ = nullptr;
  int sortKey_ = 0;
  int sortOrder_ = 0;
  bool sorted_ = false;
  TextCollator collator_;
};

}  // namespace orvane
