#include "folder_list/row_store.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include "folder_list/sort_order.h"

namespace orvane {

namespace {

// The default order: bytes compared with ASCII letters in lower case.
void asciiCaseInsensitiveKey(std::string_view text, std::string& key) {
  for (const char c : text) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
}

}  // namespace

RowStore::RowStore() : collator_(asciiCaseInsensitiveKey) {}

// Before the rows go: the batch's thread may still be reading them.
RowStore::~RowStore() { keyBatch_.discard(); }

struct RowStore::KeyBatch::Worker {
  Made made;
  std::thread thread;
};

RowStore::KeyBatch::KeyBatch() = default;
RowStore::KeyBatch::KeyBatch(const KeyBatch&) {}
RowStore::KeyBatch::KeyBatch(KeyBatch&& other) noexcept { other.discard(); }
RowStore::KeyBatch& RowStore::KeyBatch::operator=(const KeyBatch&) {
  discard();
  return *this;
}
RowStore::KeyBatch& RowStore::KeyBatch::operator=(KeyBatch&& other) noexcept {
  discard();
  other.discard();
  return *this;
}
RowStore::KeyBatch::~KeyBatch() { discard(); }

bool RowStore::KeyBatch::start(const std::vector<FolderRow>& rows, std::vector<std::uint32_t> places,
                               TextCollator collator) {
  discard();
  auto worker = std::make_unique<Worker>();
  worker->made.places = std::move(places);
  worker->made.ids.reserve(worker->made.places.size());
  for (const std::uint32_t slot : worker->made.places) worker->made.ids.push_back(rows[slot].id);
  Made* made = &worker->made;
  try {
    // The store waits for this thread before any change to its rows.
    worker->thread = std::thread([made, &rows, collator = std::move(collator)] {
      made->keys.reserve(made->places.size());
      for (const std::uint32_t slot : made->places) made->keys.push_back(keysOf(rows[slot], collator, made->bytes));
    });
  } catch (const std::system_error&) {
    return false;
  }
  worker_ = std::move(worker);
  return true;
}

RowStore::KeyBatch::Made RowStore::KeyBatch::take() {
  worker_->thread.join();
  Made made = std::move(worker_->made);
  worker_.reset();
  return made;
}

void RowStore::KeyBatch::discard() {
  if (!worker_) return;
  worker_->thread.join();
  worker_.reset();
}

void RowStore::reserve(std::size_t rows) {
  if (rows <= rows_.capacity()) return;
  settleKeys();
  // At least doubling, so that many small drops still grow the store in
  // few steps.
  const std::size_t room = std::max(rows, 2 * rows_.capacity());
  rows_.reserve(room);
  order_.reserve(room);
  keys_.reserve(room);
  paths_.reserve(room);
}

std::size_t RowStore::add(std::string name) {
  settleKeys();
  const std::size_t row = order_.size();
  if (observer_) observer_->rowsAboutToBeInserted(row, row);
  FolderRow r;
  r.id = nextId_++;
  r.name = std::move(name);
  order_.push_back(static_cast<std::uint32_t>(rows_.size()));
  rows_.push_back(std::move(r));
  keys_.push_back(RowKeys{});
  ++unkeyedRows_;
  if (observer_) observer_->rowsInserted();
  return row;
}

void RowStore::setMeasured(std::size_t row, FolderSize size, std::string path) {
  settleKeys();
  FolderRow& r = rows_[order_[row]];
  r.state = RowState::Measured;
  r.size = size;
  r.path = std::move(path);
  finished(row);
}

void RowStore::setUnreadable(std::size_t row, std::string notice, std::string path) {
  settleKeys();
  FolderRow& r = rows_[order_[row]];
  r.state = RowState::Unreadable;
  r.notice = std::move(notice);
  r.path = std::move(path);
  finished(row);
}

void RowStore::putBack(std::size_t row, FolderRow before) {
  settleKeys();
  FolderRow& r = rows_[order_[row]];
  if (r.finished() || !before.finished() || hasFullPath(before.path)) return;
  before.id = r.id;
  r = std::move(before);
  shown(row);
}

void RowStore::finished(std::size_t row) {
  shown(row);
  if (finishListener_) finishListener_(rows_[order_[row]]);
}

void RowStore::shown(std::size_t row) {
  const std::uint32_t slot = order_[row];
  const FolderRow& r = rows_[slot];
  if (RowKeys& keys = keys_[slot]; keys.made) {
    keys.bytes = appendKey(r, kFieldBytes, collator_, keyBytes_);
    keys.fullPath = appendKey(r, kFieldFullPath, collator_, keyBytes_);
  }
  paths_.add(r.path);
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setPrevious(std::size_t row, std::optional<PreviousSize> previous) {
  settleKeys();
  rows_[order_[row]].previous = previous;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setMeasuring(std::size_t row) {
  settleKeys();
  const std::uint32_t slot = order_[row];
  FolderRow& r = rows_[slot];
  if (!r.finished()) return;
  paths_.remove(r.path);
  RowKeys& keys = keys_[slot];
  deadKeyBytes_ += keys.bytes.size + keys.fullPath.size;
  keys.bytes = keys.fullPath = KeySpan{};
  r.state = RowState::Measuring;
  r.size = FolderSize{};
  r.notice.clear();
  r.path.clear();
  r.moveFailed = false;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::setMoveFailed(std::size_t row) {
  settleKeys();
  rows_[order_[row]].moveFailed = true;
  if (observer_) observer_->rowChanged(row);
}

void RowStore::remove(std::size_t row) {
  settleKeys();
  if (observer_) observer_->rowsAboutToBeRemoved(row, row);
  const std::uint32_t slot = order_[row];
  if (rows_[slot].finished()) paths_.remove(rows_[slot].path);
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

RowPlace RowStore::placeOf(std::size_t row) const {
  RowPlace place;
  if (row > 0) place.after = at(row - 1).id;
  if (row + 1 < count()) place.before = at(row + 1).id;
  place.index = row;
  place.sorts = sorts_;
  return place;
}

std::size_t RowStore::restore(FolderRow row, const RowPlace& place) {
  settleKeys();
  if (row.finished() && hasFullPath(row.path)) return count();
  std::size_t at = std::min(place.index, count());
  if (place.sorts != sorts_) {
    at = sortedPlace(row);
  } else if (place.after == 0) {
    at = 0;
  } else if (const std::size_t above = indexOfId(place.after); above < count()) {
    at = above + 1;
  } else if (const std::size_t below = place.before ? indexOfId(place.before) : count(); below < count()) {
    at = below;
  }
  // Ids are never given twice, so the row's own is free unless it is not
  // one of this store's.
  if (row.id == 0 || row.id >= nextId_ || indexOfId(row.id) < count()) row.id = nextId_++;
  if (observer_) observer_->rowsAboutToBeInserted(at, at);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint32_t>(rows_.size()));
  if (row.finished()) paths_.add(row.path);
  rows_.push_back(std::move(row));
  keys_.push_back(RowKeys{});
  ++unkeyedRows_;
  if (observer_) observer_->rowsInserted();
  return at;
}

void RowStore::clear() {
  settleKeys();
  if (observer_) observer_->aboutToReset();
  rows_.clear();
  order_.clear();
  keys_.clear();
  keyBytes_.clear();
  deadKeyBytes_ = 0;
  unkeyedRows_ = 0;
  paths_.clear();
  if (observer_) observer_->reset();
}

std::size_t RowStore::indexOfId(std::uint64_t id) const {
  for (std::size_t i = order_.size(); i-- > 0;) {
    if (rows_[order_[i]].id == id) return i;
  }
  return order_.size();
}

bool RowStore::hasFullPath(std::string_view path) const {
  return paths_.contains(path);
}

void RowStore::sortBy(RowField column, SortOrder order) {
  const bool bySize = column >= kFieldGb && column <= kFieldBytes;
  sortKey_ = bySize ? kFieldBytes : column;
  sortOrder_ = order;
  sortNow();
}

void RowStore::setCollator(TextCollator collator) {
  collator_ = std::move(collator);
  rekey();
}

RowStore::KeySpan RowStore::appendKey(const FolderRow& row, int field, const TextCollator& collator,
                                      std::string& bytes) {
  // Offsets are 32 bits: 4 GiB of keys would take some 50 million rows.
  KeySpan span;
  span.offset = static_cast<std::uint32_t>(bytes.size());
  appendSortKey(row, field, collator, bytes);
  span.size = static_cast<std::uint32_t>(bytes.size() - span.offset);
  return span;
}

RowStore::RowKeys RowStore::keysOf(const FolderRow& row, const TextCollator& collator, std::string& bytes) {
  RowKeys keys;
  for (const auto& [field, member] : kKeptKeys) keys.*member = appendKey(row, field, collator, bytes);
  keys.made = true;
  return keys;
}

void RowStore::makeSortKeys() {
  settleKeys();
  if (unkeyedRows_ == 0) return;
  for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
    if (!keys_[slot].made) keys_[slot] = keysOf(rows_[slot], collator_, keyBytes_);
  }
  unkeyedRows_ = 0;
}

void RowStore::makeSortKeysInBackground(std::size_t minRows) {
  settleKeys();
  if (unkeyedRows_ == 0) return;
  if (unkeyedRows_ >= minRows) {
    std::vector<std::uint32_t> places;
    places.reserve(unkeyedRows_);
    for (std::size_t slot = 0; slot < rows_.size(); ++slot) {
      if (!keys_[slot].made) places.push_back(static_cast<std::uint32_t>(slot));
    }
    if (keyBatch_.start(rows_, std::move(places), collator_)) return;
  }
  makeSortKeys();
}

void RowStore::installKeys() {
  KeyBatch::Made made = keyBatch_.take();
  // Every change waits for the batch first, so its rows are where they
  // were; the ids are checked all the same.
  const auto base = static_cast<std::uint32_t>(keyBytes_.size());
  keyBytes_.append(made.bytes);
  for (std::size_t i = 0; i < made.places.size(); ++i) {
    const std::uint32_t slot = made.places[i];
    if (slot >= rows_.size() || rows_[slot].id != made.ids[i] || keys_[slot].made) continue;
    RowKeys keys = made.keys[i];
    for (const auto& [field, member] : kKeptKeys) {
      if ((keys.*member).size != 0) (keys.*member).offset += base;
    }
    keys_[slot] = keys;
    --unkeyedRows_;
  }
}

void RowStore::rekey() {
  keyBatch_.discard();  // made with the collator being replaced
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


}  // namespace orvane
