#include "folder_list/zero_cut.h"

#include <cerrno>

#include "folder_list/move_failure.h"

namespace orvane {

const char* const kZeroCutErrorMessage =
    "エラーが発生したため、フォルダの移動を中断しました。\n"
    "移動元と移動先に同じ場所を指定しなかったか確認してください。\n\n"
    "移動先のフォルダを開きますので、内容を確認してください。";

bool isZeroBytes(const FolderRow& row) { return row.measured() && row.size.bytes.isZero(); }

std::string zeroCutSummary(std::size_t moved, std::size_t failed, const std::vector<ZeroCutFailure>& named) {
  std::string text = std::to_string(moved) + " 個のフォルダを移動し、リストから削除しました。 \n" +
                     std::to_string(failed) + " 個のアイテムは移動に失敗し、×印が付けられました。 \n\n" +
                     "移動先のフォルダを開きますので、内容を確認してください。";
  if (named.empty()) return text;
  text += "\n\n移動に失敗したフォルダ:";
  for (const ZeroCutFailure& f : named) {
    text += "\n" + moveFailureLine(f.error, f.path, MoveWay::Away);
  }
  if (failed > named.size()) text += "\nほか " + std::to_string(failed - named.size()) + " 個";
  return text;
}

std::string zeroCutErrorMessage(const Error& error, const std::string& folder) {
  const std::string text = std::string(kZeroCutErrorMessage) + "\n\n";
  // Without a folder in hand (no folder service, a file manager that would
  // not start) the error as it is.
  if (folder.empty()) return text + error.message();
  return text + "移動できなかったフォルダ:\n" + moveFailureLine(error, folder, MoveWay::Away);
}

namespace {

// A move that failed and changed nothing: its row is marked and counted and
// the run goes on. A name already taken in the destination, or a move the
// folder service refused (a symbolic link in the folder's place, a folder
// holding other file systems). Every other error stops the run.
bool isFailedMove(const Error& e) { return e.isNameTaken() || e.is(ErrorKind::MoveRefused); }

}  // namespace

ZeroCutRun::ZeroCutRun(RowStore& rows, ZeroCutSeams seams) : rows_(rows), seams_(seams) {}

bool ZeroCutRun::begin() {
  seams_.window.setBusy(true);
  std::optional<std::string> picked = seams_.picker.pick();
  if (!picked || picked->empty()) {
    seams_.window.setBusy(false);
    return false;
  }
  destination_ = std::move(*picked);
  if (destination_.back() != '/') destination_ += '/';

  auto service = seams_.folderServices();
  if (!service) {
    stoppedBy_ = service.error();
    rows_.lastRelocation().folders.clear();
    return true;
  }
  service_ = std::move(service).value();
  // From the last row to the first, as they are now.
  for (std::size_t i = rows_.count(); i-- > 0;) {
    const FolderRow& row = rows_.at(i);
    if (isZeroBytes(row)) folders_.push_back({row.id, row.path});
  }
  if (seams_.review && !folders_.empty() && !reviewed()) {
    seams_.window.setBusy(false);
    return false;
  }
  rows_.lastRelocation().folders.clear();
  return true;
}

bool ZeroCutRun::reviewed() {
  std::vector<ReviewedFolder> shown;
  shown.reserve(folders_.size());
  // Shown in the list's order, top to bottom.
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
    const FolderRow& row = rows_.at(rows_.indexOfId(it->rowId));
    shown.push_back({row.name, row.path, true});
  }
  if (!seams_.review->confirm(shown, destination_)) return false;
  std::vector<ZeroCutFolder> kept;
  for (std::size_t k = shown.size(); k-- > 0;) {
    if (shown[k].chosen) kept.push_back(folders_[folders_.size() - 1 - k]);
  }
  folders_ = std::move(kept);
  return true;
}

const ZeroCutFolder* ZeroCutRun::nextFolder() {
  while (!stoppedBy_ && next_ < folders_.size()) {
    const ZeroCutFolder& f = folders_[next_++];
    if (rows_.indexOfId(f.rowId) < rows_.count()) return &f;
  }
  return nullptr;
}

std::optional<FolderMove> ZeroCutRun::next() {
  const ZeroCutFolder* folder = nextFolder();
  if (!folder) return std::nullopt;
  return FolderMove{folder->path, destination_, folder->path};
}

void ZeroCutRun::unmoved() { moved({Error::fromErrno(EAGAIN)}); }

void ZeroCutRun::moved(const FolderMoveOutcome& outcome) {
  const ZeroCutFolder& folder = folders_[next_ - 1];
  const std::size_t row = rows_.indexOfId(folder.rowId);
  if (!outcome.result && !outcome.vanished && !isFailedMove(outcome.result.error())) {
    stoppedBy_ = outcome.result.error();
    stoppedAt_ = folder.path;
    return;
  }
  if (outcome.result) {
    ++moved_;
    if (row < rows_.count()) {
      const FolderRow& r = rows_.at(row);
      rows_.lastRelocation().folders.push_back(
          {r, destination_ + r.path.substr(r.path.rfind('/') + 1), rows_.placeOf(row)});
      rows_.remove(row);
    }
  } else {
    // Not moved, nothing changed: marked and counted, and the run goes on.
    // A folder that is no longer where its row says is one of them.
    ++failed_;
    if (failures_.size() < kZeroCutFailuresNamed) failures_.push_back({folder.path, outcome.result.error()});
    if (row < rows_.count()) rows_.setMoveFailed(row);
  }
}

void ZeroCutRun::end(std::function<void()> ended) {
  // The error, the destination opened all the same (a file manager that
  // will not start is ignored here), idle again.
  auto stopped = [this, ended](const Error& error) {
    seams_.messages.show(zeroCutErrorMessage(error, stoppedAt_), MessageStyle::Critical);
    seams_.fileManager.open(destination_, [this, ended, alive = std::weak_ptr(alive_)](const Result<void>&) {
      if (alive.expired()) return;
      seams_.window.setBusy(false);
      ended();
    });
  };
  if (stoppedBy_) {
    stopped(*stoppedBy_);
    return;
  }
  seams_.messages.show(zeroCutSummary(moved_, failed_, failures_), MessageStyle::Information);
  seams_.fileManager.open(destination_, [this, ended, stopped, alive = std::weak_ptr(alive_)](const Result<void>& opened) {
    if (alive.expired()) return;
    if (!opened) {
      stoppedBy_ = opened.error();
      stopped(*stoppedBy_);
      return;
    }
    seams_.window.setBusy(false);
    ended();
  });
}

}  // namespace orvane
