#pragma once
// One row of the folder list.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/byte_count.h"
#include "platform/folder_service.h"

namespace orvane {

// Field numbers of a row as the list shows it: 0 is the row text (the
// name), 1..5 the sub-items.
enum RowField : int {
  kFieldName = 0,
  kFieldGb = 1,
  kFieldMb = 2,
  kFieldKb = 3,
  kFieldBytes = 4,
  kFieldFullPath = 5,
  // From the history: shown after the size columns, before the full path.
  kFieldPrevious = 6,  // the previous size
  kFieldChange = 7,    // the change since then
};
inline constexpr int kDetailFieldCount = 5;
inline constexpr int kFieldCount = 8;

// How far a row has come.
enum class RowState : std::uint8_t {
  Measuring,   // appended with its name while its size is measured: no sub-items yet
  Measured,    // its size is known
  Unreadable,  // its size could not be read; the notice says why
};

// The folder's last readable measurement before this one, from the history.
struct PreviousSize {
  std::int64_t timeMs = 0;  // since 1970-01-01 UTC
  ByteCount bytes;

  bool operator==(const PreviousSize&) const = default;
};

// A row holds values; its texts are made from them where they are shown
// and exported (row_texts.h). The name and the path are the folder's native
// bytes (not necessarily UTF-8), the notice is UTF-8.
struct FolderRow {
  std::uint64_t id = 0;  // stable identity while the row lives
  std::string name;
  std::string path;  // empty while measuring
  RowState state = RowState::Measuring;
  FolderSize size;     // of a measured row
  std::string notice;  // of an unreadable row, shown in the "Size GB" column
  bool moveFailed = false;  // of a zero-byte row: the last move of zero-byte folders failed on it
  std::optional<PreviousSize> previous;  // none: measured for the first time

  bool measured() const { return state == RowState::Measured; }
  bool finished() const { return state != RowState::Measuring; }
  // An unreadable row is drawn dimmed.
  bool ghosted() const { return state == RowState::Unreadable; }
};

}  // namespace orvane
