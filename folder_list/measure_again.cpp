#include "folder_list/measure_again.h"

#include <optional>

#include "folder_list/finished_row.h"

namespace orvane {

namespace {

// Why the folder at path cannot be measured now, or its new size.
Result<FolderSize> measure(DropWindow& window, FolderService& service, const std::string& path) {
  auto folder = service.getFolder(path);
  if (!folder) return folder.error();
  SizeQueryControl control;
  window.beginQueryWait(control);
  auto measured = service.size(folder.value(), &control);
  window.endQueryWait(control);
  return measured;
}

}  // namespace

void measureAgain(const std::vector<std::uint64_t>& ids, RowStore& rows, DropSeams seams) {
  DropWindow& window = seams.window;
  window.subSetEnabled(false);
  std::unique_ptr<FolderService> service;
  if (auto made = seams.folderServices()) service = std::move(made).value();
  window.setWaitPointer(true);

  const std::size_t n = ids.size();
  for (std::size_t i = 1; i <= n && service && !window.closing(); ++i) {
    std::size_t row = rows.indexOfId(ids[i - 1]);
    if (row == rows.count() || !rows.at(row).finished()) continue;
    window.setStatusText(std::to_string(i) + " / " + std::to_string(n));
    std::string path = rows.at(row).path;
    rows.setMeasuring(row);
    window.yieldOnce();

    auto measured = measure(window, *service, path);
    row = rows.indexOfId(ids[i - 1]);
    if (row == rows.count()) continue;  // taken off the list meanwhile
    if (measured) {
      finishReadableRow(rows, row, measured.value(), std::move(path));
    } else if (measured.error().is(ErrorCode::PermissionDenied)) {
      finishUnreadableRow(rows, row, kUnreadableNotice, std::move(path));
    } else {
      finishUnreadableRow(rows, row, measured.error().numberAndDescription(), std::move(path));
    }
  }

  rows.makeSortKeysInBackground();
  window.setWaitPointer(false);
  window.subSetEnabled(true);
}

}  // namespace orvane
