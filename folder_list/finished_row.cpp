#include "folder_list/finished_row.h"

#include <utility>

namespace orvane {

void finishReadableRow(RowStore& rows, std::size_t row, FolderSize size, std::string path) {
  rows.setMeasured(row, size, std::move(path));
}

void finishUnreadableRow(RowStore& rows, std::size_t row, std::string notice, std::string path) {
  rows.setUnreadable(row, std::move(notice), std::move(path));
}

std::size_t appendReadableRow(RowStore& rows, std::string name, FolderSize size, std::string path) {
  const std::size_t row = rows.add(std::move(name));
  finishReadableRow(rows, row, size, std::move(path));
  return row;
}

std::size_t appendUnreadableRow(RowStore& rows, std::string name, std::string path, std::string notice) {
  const std::size_t row = rows.add(std::move(name));
  finishUnreadableRow(rows, row, std::move(notice), std::move(path));
  return row;
}

RowKind rowKind(const FolderRow& row) {
  switch (row.state) {
    case RowState::Measuring: return RowKind::Ordinary;
    case RowState::Unreadable: return RowKind::Unreadable;
    case RowState::Measured: break;
  }
  if (row.moveFailed) return RowKind::MoveFailed;
  return kindOfSize(row.size.bytes);
}

}  // namespace orvane
