#include "folder_list/drop_ingestion.h"

#include <utility>

#include "folder_list/finished_row.h"
#include "folder_list/path_index.h"
#include "platform/posix/mangled_name.h"
#include "platform/posix/native_path.h"

namespace orvane {

bool isListed(const RowStore& rows, const std::string& path) {
  // The store keeps an index of the full paths, so this is one lookup rather
  // than a scan of every row. The rows hold the folder service's cleaned
  // paths, which end in no slash, while a drop may deliver "x/": the index
  // compares without trailing slashes, and is exact byte for byte otherwise.
  return rows.hasFullPath(path);
}

FolderOutcome measureFolder(FolderService* service, const std::string& path, SizeQueryControl& control,
                          const std::function<void(const Folder&)>& opened) {
  // A failing step sets one flag and the handling goes on with the step
  // after it.
  FolderOutcome m;
  auto note = [&m](const Error& e) { (e.isPermissionDenied() ? m.denied : m.failed) = true; };
  auto noteOpening = [&](const Error& e) {
    note(e);
    m.openFailure = e;
  };
  if (!service) {
    noteOpening(Error(ErrorKind::NoFolderService, path));
    return m;
  }
  if (auto folder = service->getFolder(path)) {
    m.folder = std::move(folder).value();
  } else if (auto found = folder.error().isPermissionDenied() ? std::nullopt : resolveMangledName(path)) {
    // A name the file manager mangled (a byte that is not UTF-8 sent as
    // U+FFFD): the one entry it stands for.
    if (auto again = service->getFolder(*found)) {
      m.folder = std::move(again).value();
    } else {
      noteOpening(again.error());
    }
  } else {
    noteOpening(folder.error());
  }
  if (m.failed) return m;
  if (!m.folder) {
    // Refused access to the folder itself: it is listed as unreadable under
    // the path as given (less a trailing slash, as a cleaned path has none),
    // like a folder whose contents are refused.
    auto cleaned = absoluteCleanPath(path);
    m.folder = Folder{lastPathComponent(cleaned ? cleaned.value() : path), std::string(withoutTrailingSlashes(path))};
  }
  opened(*m.folder);
  if (m.denied) return m;
  if (auto size = service->size(*m.folder, &control)) {
    m.size = size.value();
  } else {
    note(size.error());
    m.sizeFailure = size.error();
  }
  return m;
}

FolderIntake::FolderIntake(IntakeRequest request, RowStore& rows, DropSeams seams)
    : request_(std::move(request)), rows_(rows), seams_(seams) {}

void FolderIntake::begin() {
  DropWindow& window = seams_.window;
  window.setBusy(true);
  if (auto made = seams_.folderServices()) service_ = std::move(made).value();
  rows_.reserve(rows_.count() + request_.paths.size());
  window.giveFocus();
  window.setWaitPointer(true);
}

bool FolderIntake::placeRow(const std::string& path) const {
  switch (request_.placement) {
    case RowPlacement::AppendUnlisted:
      return !isListed(rows_, path);
    case RowPlacement::ReplaceInPlace:
      return isListed(rows_, path);
  }
  return false;
}

std::size_t FolderIntake::rowOfPath(const std::string& path) const {
  const std::string_view wanted = withoutTrailingSlashes(path);
  for (std::size_t row = 0; row < rows_.count(); ++row) {
    if (rows_.at(row).finished() && withoutTrailingSlashes(rows_.at(row).path) == wanted) return row;
  }
  return rows_.count();
}

std::vector<bool> FolderIntake::worthMeasuring() const {
  std::vector<bool> worth;
  worth.reserve(request_.paths.size());
  std::unordered_set<std::string_view> seen;
  for (const std::string& p : request_.paths) worth.push_back(seen.insert(withoutTrailingSlashes(p)).second && placeRow(p));
  return worth;
}

bool FolderIntake::beginPath(std::size_t i) {
  if (seams_.window.closing()) return false;
  next_ = i + 1;
  seams_.window.setStatusText(std::to_string(next_) + " / " + std::to_string(request_.paths.size()));
  return placeRow(request_.paths[i]);
}

const std::string* FolderIntake::nextPath() {
  while (next_ < request_.paths.size() && !seams_.window.closing()) {
    const std::size_t i = next_;
    if (beginPath(i)) return &request_.paths[i];
  }
  return nullptr;
}

void FolderIntake::opened(const Folder& folder) {
  if (request_.placement == RowPlacement::ReplaceInPlace) {
    const std::size_t row = rowOfPath(request_.paths[next_ - 1]);
    if (row == rows_.count()) return;  // taken off the list meanwhile
    before_ = rows_.at(row);
    rows_.setMeasuring(row);
    rowId_ = rows_.at(row).id;
    return;
  }
  rowId_ = rows_.at(rows_.add(folder.name)).id;
}

void FolderIntake::measured(FolderOutcome m) {
  const std::string& path = request_.paths[next_ - 1];
  if (!rowId_ && request_.placement == RowPlacement::ReplaceInPlace && (m.denied || m.failed)) {
    // A listed folder that cannot be opened any more stays in its place and
    // says why: gone, or no folder now. Its row is the user's, and a
    // folder on a drive that comes back can be measured again there.
    if (const std::size_t row = rowOfPath(path); row < rows_.count()) {
      std::string listed = rows_.at(row).path;
      rows_.setMeasuring(row);
      finishUnreadableRow(rows_, row, unopenedNotice(m), std::move(listed));
    }
    return;
  }
  if (!m.folder && m.failed && m.openFailure) passedOver_.push_back({path, *m.openFailure});
  if (!rowId_) return;  // no row was made
  const std::size_t row = rows_.indexOfId(*rowId_);
  rowId_.reset();
  before_.reset();
  if (row == rows_.count()) return;  // the row went while the size was measured
  if (seams_.window.closing()) {
    rows_.remove(row);  // never leave a row without its texts
    return;
  }
  // A mangled name found to stand for a folder already listed.
  if (m.folder && isListed(rows_, m.folder->path)) {
    rows_.remove(row);
    return;
  }
  if (m.denied) {
    finishUnreadableRow(rows_, row, kUnreadableNotice, std::move(m.folder->path));
  } else if (m.failed) {
    finishUnreadableRow(rows_, row, m.sizeFailure->numberAndDescription(), std::move(m.folder->path));
  } else {
    finishReadableRow(rows_, row, m.size, std::move(m.folder->path));
  }
}

void FolderIntake::abandon() {
  if (!rowId_) return;
  std::optional<FolderRow> before = std::exchange(before_, std::nullopt);
  if (const std::size_t row = rows_.indexOfId(*rowId_); row < rows_.count()) {
    // A row that was in the list before its measurement began stays as it
    // was; a new one would stay without its texts, so it goes.
    if (before) {
      rows_.putBack(row, std::move(*before));
    } else {
      rows_.remove(row);
    }
  }
  rowId_.reset();
}

std::string FolderIntake::unopenedNotice(const FolderOutcome& m) {
  if (m.denied) return kUnreadableNotice;
  if (m.openFailure) return reopenFailureNotice(*m.openFailure);
  return m.sizeFailure ? m.sizeFailure->numberAndDescription() : kUnreadableNotice;
}

std::size_t FolderIntake::leftOut(std::size_t i, bool placed) const {
  std::size_t left = 0;
  std::unordered_set<std::string_view> seen;
  for (std::size_t k = i; k < request_.paths.size(); ++k) {
    const std::string& p = request_.paths[k];
    const bool first = seen.insert(withoutTrailingSlashes(p)).second;
    if ((k == i && placed) || (first && placeRow(p))) ++left;
  }
  return left;
}

void FolderIntake::end() {
  // What was passed over, in place of the last "n / n"; a drop that passed
  // nothing over ends on that as it always did.
  if (!passedOver_.empty()) seams_.window.setStatusText(passedOverSummary(passedOver_));
  // In one go rather than row by row (see makeSortKeys), and on a thread of
  // their own: the list is ready for use while they are made.
  rows_.makeSortKeysInBackground();
  seams_.window.setWaitPointer(false);
  seams_.window.setBusy(false);
}

}  // namespace orvane
