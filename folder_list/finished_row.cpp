#include "folder_list/finished_row.h"

#include <utility>

namespace orvane {

void finishReadableRow(RowStore& rows, std::size_t row, FolderSize size, std::string path) {
  rows.setMeasured(row, size, std::move(path));
  // A folder of ordinary size keeps the "YELLOW" it was appended with.
  if (const IconKey key = iconForSize(size.bytes); key != IconKey::Yellow) rows.setSmallIcon(row, key);
}

void finishUnreadableRow(RowStore& rows, std::size_t row, std::string notice, std::string path) {
  rows.setSmallIcon(row, IconKey::YellowOrg);
  rows.setGhosted(row);
  rows.setUnreadable(row, std::move(notice), std::move(path));
}

std::size_t appendReadableRow(RowStore& rows, std::string name, FolderSize size, std::string path) {
  const std::size_t row = rows.add(std::move(name), IconKey::Yellow);
  finishReadableRow(rows, row, size, std::move(path));
  return row;
}

std::size_t appendUnreadableRow(RowStore& rows, std::string name, std::string path, std::string notice) {
  const std::size_t row = rows.add(std::move(name), IconKey::Yellow);
  finishUnreadableRow(rows, row, std::move(notice), std::move(path));
  return row;
}

}  // namespace orvane
