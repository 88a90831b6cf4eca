#pragma once
// Names of the kinds of row, for test messages, and a row of each kind.

#include <cstddef>
#include <string>
#include <string_view>

#include "folder_list/finished_row.h"
#include "platform/row_kind.h"

namespace orvane {

constexpr std::string_view rowKindName(RowKind kind) {
  switch (kind) {
    case RowKind::Ordinary: return "ordinary";
    case RowKind::Empty: return "empty";
    case RowKind::Large: return "large";
    case RowKind::Unreadable: return "unreadable";
    case RowKind::MoveFailed: return "move-failed";
  }
  return "";
}

// Appends a finished row of that kind, named after it, of the folder /tmp.
inline std::size_t appendRowOfKind(RowStore& rows, RowKind kind) {
  const std::string name(rowKindName(kind));
  switch (kind) {
    case RowKind::Unreadable: return appendUnreadableRow(rows, name, "/tmp");
    case RowKind::Large: return appendReadableRow(rows, name, {ByteCount(std::uint64_t{1} << 31), 1}, "/tmp");
    case RowKind::Ordinary: return appendReadableRow(rows, name, {ByteCount(1), 1}, "/tmp");
    case RowKind::Empty:
    case RowKind::MoveFailed: break;
  }
  const std::size_t row = appendReadableRow(rows, name, {ByteCount(0), 0}, "/tmp");
  if (kind == RowKind::MoveFailed) rows.setMoveFailed(row);
  return row;
}

}  // namespace orvane
