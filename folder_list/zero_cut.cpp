#include "folder_list/zero_cut.h"

#include <utility>
#include <vector>

namespace orvane {

const char* const kZeroCutErrorMessage =
    "エラーが発生したため、フォルダの移動を中断しました。\n"
    "移動元と移動先に同じ場所を指定しなかったか確認してください。\n\n"
    "移動先のフォルダを開きますので、内容を確認してください。";

bool funcIsZeroBytes(const FolderRow& row) { return row.measured() && row.size.bytes.isZero(); }

std::string zeroCutSummary(std::size_t moved, std::size_t failed) {
  return std::to_string(moved) + " 個のフォルダを移動し、リストから削除しました。 \n" + std::to_string(failed) +
         " 個のアイテムは移動に失敗し、×印が付けられました。 \n\n" +
         "移動先のフォルダを開きますので、内容を確認してください。";
}

namespace {

// A move that failed and changed nothing: its row is marked and counted and
// the run goes on. A name already taken in the destination, or a move the
// folder service refused (a symbolic link in the folder's place, a folder
// holding other file systems). Every other error stops the run.
bool funcIsFailedMove(const Error& e) {
  return e.is(ErrorCode::FileAlreadyExists) || e.is(ErrorCode::MoveRefused);
}

// The review of the rows at `chosen`; keeps those the user left chosen.
// False on Cancel.
bool reviewed(const RowStore& rows, MoveReview& review, const std::string& destination,
              std::vector<std::size_t>& chosen) {
  std::vector<ReviewedFolder> folders;
  folders.reserve(chosen.size());
  // Shown in the list's order, top to bottom.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    folders.push_back({rows.at(*it).name, rows.at(*it).path, true});
  }
  if (!review.subShow(folders, destination)) return false;
  std::vector<std::size_t> kept;
  for (std::size_t k = folders.size(); k-- > 0;) {
    if (folders[k].chosen) kept.push_back(chosen[chosen.size() - 1 - k]);
  }
  chosen = std::move(kept);
  return true;
}

// One run; a step that fails hands its error back, and the run stops there.
Result<void> relocate(RowStore& rows, ZeroCutSeams& seams, std::string& destination) {
  seams.window.subSetEnabled(false);
  seams.picker.subShow(destination);
  if (destination.empty()) {
    seams.window.subSetEnabled(true);
    return {};
  }
  if (destination.back() != '/') destination += '/';

  // The rows to move, from the last to the first: removing row i moves
  // only rows already visited.
  std::vector<std::size_t> chosen;
  for (std::size_t i = rows.count(); i-- > 0;) {
    if (funcIsZeroBytes(rows.at(i))) chosen.push_back(i);
  }
  if (seams.review && !chosen.empty() && !reviewed(rows, *seams.review, destination, chosen)) {
    destination.clear();
    seams.window.subSetEnabled(true);
    return {};
  }

  if (seams.undo) seams.undo->folders.clear();
  auto service = seams.folderServices();
  if (!service) return service.error();
  std::size_t moved = 0;
  std::size_t failed = 0;

  for (const std::size_t i : chosen) {
    const FolderRow& row = rows.at(i);

    bool bFailed = false;
    auto folder = service.value()->getFolder(row.path);
    if (!folder) return folder.error();
    if (auto r = service.value()->move(folder.value(), destination); !r) {
      if (!funcIsFailedMove(r.error())) return r.error();
      bFailed = true;
    }
    if (!bFailed) {
      if (seams.undo) seams.undo->folders.push_back({row, destination + folder.value().name});
      rows.remove(i);
      ++moved;
    } else {
      rows.setSmallIcon(i, IconKey::CyanF);
      ++failed;
    }
  }

  seams.messages.show(zeroCutSummary(moved, failed), MessageStyle::Information);
  if (auto r = seams.fileManager.open(destination); !r) return r.error();
  seams.window.subSetEnabled(true);
  return {};
}

}  // namespace

void runZeroCut(RowStore& rows, ZeroCutSeams seams) {
  std::string destination;
  if (relocate(rows, seams, destination)) return;
  seams.messages.show(kZeroCutErrorMessage, MessageStyle::Critical);
  seams.fileManager.open(destination);  // a file manager that will not start is ignored here
  seams.window.subSetEnabled(true);
}

}  // namespace orvane
