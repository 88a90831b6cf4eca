#include "folder_list/drop_ingestion.h"

#include <optional>

#include "folder_list/finished_row.h"
#include "folder_list/path_index.h"
#include "platform/posix/native_path.h"

namespace orvane {

bool funcIsListed(const RowStore& rows, const std::string& sPath) {
  // The store keeps an index of the full paths, so this is one lookup rather
  // than a scan of every row. The rows hold the folder service's cleaned
  // paths, which end in no slash, while a drop may deliver "x/": the index
  // compares without trailing slashes, and is exact byte for byte otherwise.
  return rows.hasFullPath(sPath);
}

namespace {

// The flags of one path: a failing step sets one of them and the handling
// goes on with the step after it.
struct PathFlags {
  bool bFailed = false;
  bool bDenied = false;

  void note(const Error& e) {
    if (e.is(ErrorCode::PermissionDenied)) {
      bDenied = true;
    } else {
      bFailed = true;
    }
  }
};

// The size query of one folder, inside the window's wait for it.
Result<FolderSize> querySize(DropWindow& window, FolderService& service, const Folder& folder) {
  SizeQueryControl control;
  window.beginQueryWait(control);
  auto measured = service.size(folder, &control);
  window.endQueryWait(control);
  return measured;
}

}  // namespace

void handleDrop(const std::vector<std::string>& paths, RowStore& rows, DropSeams seams) {
  DropWindow& window = seams.window;
  window.subSetEnabled(false);

  std::unique_ptr<FolderService> service;
  if (auto made = seams.folderServices()) service = std::move(made).value();

  const std::size_t n = paths.size();
  rows.reserve(rows.count() + n);
  window.giveFocus();
  window.setWaitPointer(true);

  for (std::size_t i = 1; i <= n && !window.closing(); ++i) {
    const std::string& p = paths[i - 1];
    window.setStatusText(std::to_string(i) + " / " + std::to_string(n));
    window.yieldOnce();
    if (window.closing()) break;

    PathFlags flags;
    if (funcIsListed(rows, p)) continue;

    std::optional<Folder> folder;
    if (!service) {
      flags.bFailed = true;
    } else if (auto opened = service->getFolder(p)) {
      folder = std::move(opened).value();
    } else {
      flags.note(opened.error());
    }
    if (flags.bFailed) continue;
    if (!folder) {
      // Refused access to the folder itself: it is listed as unreadable
      // under the path as dropped (less a trailing slash, as a cleaned path
      // has none), like a folder whose contents are refused.
      auto cleaned = absoluteCleanPath(p);
      folder = Folder{lastPathComponent(cleaned ? cleaned.value() : p), std::string(withoutTrailingSlashes(p))};
    }

    const std::uint64_t rowId = rows.at(rows.add(folder->name, IconKey::Yellow)).id;

    FolderSize size;
    std::optional<Error> sizeFailure;
    if (!flags.bDenied) {
      auto measured = querySize(window, *service, *folder);
      if (measured) {
        size = measured.value();
      } else {
        flags.note(measured.error());
        sizeFailure = measured.error();
      }
    }

    const std::size_t row = rows.indexOfId(rowId);
    if (row == rows.count()) continue;  // the row went while the size was measured
    if (window.closing()) {
      rows.remove(row);  // never leave a row without its texts
      break;
    }
    if (flags.bDenied) {
      finishUnreadableRow(rows, row, kUnreadableNotice, std::move(folder->path));
    } else if (flags.bFailed) {
      finishUnreadableRow(rows, row, sizeFailure->numberAndDescription(), std::move(folder->path));
    } else {
      finishReadableRow(rows, row, size, std::move(folder->path));
    }
  }

  // In one go rather than row by row (see makeSortKeys), and on a thread of
  // their own: the list is ready for use while they are made.
  rows.makeSortKeysInBackground();
  window.setWaitPointer(false);
  window.subSetEnabled(true);
}

}  // namespace orvane
