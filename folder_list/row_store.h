#pragma once
// The one store of the folder list's rows, with the list's sort settings.
// Row indexes are 0-based here and follow the display order. Every change is
// announced to the observer in a before/after pair, so a view never sees
// half a change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder_list/folder_row.h"
#include "folder_list/path_index.h"
#include "platform/text_collator.h"

namespace orvane {

// The order a sort puts the rows in.
enum class SortOrder : std::uint8_t { Ascending, Descending };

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

// Where a row stood in the list, for putting it back there once it has been
// removed: its neighbours then (their ids, 0 for none), its index, and how
// many sorts the list had had.
struct RowPlace {
  std::uint64_t after = 0;   // the row just above it
  std::uint64_t before = 0;  // the row just below it
  std::size_t index = 0;
  std::uint64_t sorts = 0;
};

// What the last relocation moved out of the list: each row as it was and
// where it stood, in the order they went, and where its folder went. Kept
// with the rows until the program ends or the next relocation begins.
struct RelocationUndo {
  struct Moved {
    FolderRow row;
    std::string movedTo;  // the folder's path in the destination
    RowPlace place;       // the row's place as it was removed
  };
  std::vector<Moved> folders;

  bool empty() const { return folders.empty(); }
};

class RowStore {
 public:
  RowStore();
  ~RowStore();
  // A copy or a move leaves out keys still being made in the background:
  // their rows are keyed again when needed.
  RowStore(const RowStore&) = default;
  RowStore& operator=(const RowStore&) = default;
  RowStore(RowStore&&) = default;
  RowStore& operator=(RowStore&&) = default;

  void setObserver(RowStoreObserver* observer) { observer_ = observer; }
  // Told of every row that has just been finished (measured or found
  // unreadable), right after the change: the one place every measurement
  // of a listed folder passes, whichever way it came into the list.
  using FinishListener = std::function<void(const FolderRow&)>;
  void setFinishListener(FinishListener listener) { finishListener_ = std::move(listener); }

  std::size_t count() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const FolderRow& at(std::size_t row) const { return rows_[order_[row]]; }
  // All rows in display order, as a view that lasts until the next change.
  auto rows() const {
    return order_ | std::views::transform([this](std::uint32_t slot) -> const FolderRow& { return rows_[slot]; });
  }

  // Room for this many rows in all, so that appending them moves no row
  // and rehashes no index.
  void reserve(std::size_t rows);
  // Appends a row being measured, with its name; returns its index.
  std::size_t add(std::string name);
  // Finishes a row being measured: its size and full path, or why its size
  // could not be read and its full path.
  void setMeasured(std::size_t row, FolderSize size, std::string path);
  void setUnreadable(std::size_t row, std::string notice, std::string path);
  // Takes a finished row back to being measured, in its place: its size,
  // notice, full path and failed move go, its name and id stay.
  void setMeasuring(std::size_t row);
  // Gives a row being measured again the values it had before (as they were
  // when setMeasuring took them): its measurement was given up, so it is no
  // new one and the finish listener is not told.
  void putBack(std::size_t row, FolderRow before);
  // Marks a zero-byte row whose folder could not be moved.
  void setMoveFailed(std::size_t row);
  // The row's previous size from the history; none forgets it.
  void setPrevious(std::size_t row, std::optional<PreviousSize> previous);
  void remove(std::size_t row);
  void clear();
  // Where the row stands now (see restore).
  RowPlace placeOf(std::size_t row) const;
  // Puts back a row that was removed, whole: its id and values as they
  // were. It is not a new measurement, so the finish listener is not told.
  // Unless the list has been sorted since, the row goes just below the row
  // that was above it, or else just above the one that was below it, or
  // else at its old index; after a sort, where the last sort would have put
  // it. Returns its index, or count() when its full path is listed already.
  std::size_t restore(FolderRow row, const RowPlace& place);

  // Index of the row with this id, searched from the end (a row being built
  // is the last one); count() when it is gone.
  std::size_t indexOfId(std::uint64_t id) const;

  // True when some finished row's full path equals path byte for byte,
  // the slashes either ends in aside ("x/" is the folder "x").
  bool hasFullPath(std::string_view path) const;

  // Sorts all rows once by the column's field, the four size columns by the
  // byte count, in the given order; equal rows keep theirs. Rows added later
  // are appended at the end.
  void sortBy(RowField column, SortOrder order);
  // The field and the order of the last sort.
  int sortKey() const { return sortKey_; }
  SortOrder sortOrder() const { return sortOrder_; }

  // Makes the sort keys of the rows that have none yet. Keys are made for
  // many rows at once rather than as each text is set, so that a drop can
  // leave them to a thread of its own when it ends (about a microsecond a
  // row, a good share of measuring a small folder). Every sort makes the
  // missing ones first.
  void makeSortKeys();
  // The same on a thread of its own when at least minRows rows need keys
  // (below that, here and now): the keys arrive at the next change or sort
  // of the store, which waits for them if they are not ready. Meanwhile the
  // store may be read, and its collator must not be used elsewhere.
  void makeSortKeysInBackground(std::size_t minRows = 256);

  // The order of text fields (names and paths); byte-wise and ASCII
  // case-insensitive until one is set. Setting it makes the keys of all rows
  // anew.
  void setCollator(TextCollator collator);
  const TextCollator& collator() const { return collator_; }

  // What the last relocation took out of these rows, for its undo.
  RelocationUndo& lastRelocation() { return lastRelocation_; }
  const RelocationUndo& lastRelocation() const { return lastRelocation_; }

 private:
  // Where one key lies in keyBytes_.
  struct KeySpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  // The sort keys, made once for each row, so that a sort reads neither the
  // rows nor the collator. A row being measured has the empty key of its
  // size and path, as an empty text; once finished they get their keys at
  // once if the row's keys were made before.
  struct RowKeys {
    KeySpan name;
    KeySpan bytes;
    KeySpan fullPath;
    bool made = false;
  };
  static constexpr std::pair<int, KeySpan RowKeys::*> kKeptKeys[] = {
      {kFieldName, &RowKeys::name}, {kFieldBytes, &RowKeys::bytes}, {kFieldFullPath, &RowKeys::fullPath}};

  // Keys made on a thread of their own, for the rows in `places`, with
  // offsets into `bytes`. Copying or assigning waits for the thread and
  // drops what it made; so does destroying.
  class KeyBatch {
   public:
    KeyBatch();
    KeyBatch(const KeyBatch&);
    KeyBatch(KeyBatch&& other) noexcept;
    KeyBatch& operator=(const KeyBatch&);
    KeyBatch& operator=(KeyBatch&& other) noexcept;
    ~KeyBatch();

    struct Made {
      std::vector<std::uint32_t> places;
      std::vector<std::uint64_t> ids;
      std::vector<RowKeys> keys;
      std::string bytes;
    };
    bool running() const { return worker_ != nullptr; }
    // Starts making the keys of the rows at those places; false if no
    // thread could start.
    bool start(const std::vector<FolderRow>& rows, std::vector<std::uint32_t> places, TextCollator collator);
    // Waits for the thread and hands over what it made.
    Made take();
    void discard();

   private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
  };

  void sortNow();
  // Takes in keys made in the background; called before every change.
  void settleKeys() {
    if (keyBatch_.running()) installKeys();
  }
  void installKeys();
  static RowKeys keysOf(const FolderRow& row, const TextCollator& collator, std::string& bytes);
  static KeySpan appendKey(const FolderRow& row, int field, const TextCollator& collator, std::string& bytes);
  // Where the last sort would put the row (before the first row that it
  // sorts before).
  std::size_t sortedPlace(const FolderRow& row) const;
  // The path index and the keys of a row just finished, and the listener.
  void finished(std::size_t row);
  // The same without the listener.
  void shown(std::size_t row);
  std::string_view keyOf(const KeySpan& span) const { return std::string_view(keyBytes_).substr(span.offset, span.size); }
  void rekey();
  void compactKeys();

  // First of the members: an assignment waits for the batch's thread,
  // which reads rows_, before rows_ changes.
  KeyBatch keyBatch_;
  // The rows stay where they were appended (a removed row's place is taken
  // by the last one), so a sort moves only order_, never a row.
  std::vector<FolderRow> rows_;
  std::vector<std::uint32_t> order_;  // order_[i]: the place in rows_ of row i
  std::vector<RowKeys> keys_;         // keys_[slot]: the keys of rows_[slot]
  std::string keyBytes_;              // all keys back to back
  std::size_t deadKeyBytes_ = 0;      // of removed rows, until keyBytes_ is compacted
  std::size_t unkeyedRows_ = 0;       // rows whose keys are not made yet
  PathIndex paths_;
  std::uint64_t nextId_ = 1;
  std::uint64_t sorts_ = 0;  // sorts so far, to tell a place taken before one
  RowStoreObserver* observer_ = nullptr;
  FinishListener finishListener_;
  int sortKey_ = 0;
  SortOrder sortOrder_ = SortOrder::Ascending;
  TextCollator collator_;
  RelocationUndo lastRelocation_;
};

}  // namespace orvane
