#include "folder_list/relocation_undo.h"

#include <utility>

#include "folder_list/move_failure.h"
#include "folder_list/zero_cut.h"
#include "platform/utf8.h"

namespace orvane {

std::string undoSummary(std::size_t returned, const std::vector<std::string>& leftFolders,
                        const std::vector<std::string>& whys) {
  std::string text = std::to_string(returned) + " 個のフォルダを元の場所に戻し、リストに戻しました。";
  if (!leftFolders.empty()) {
    text += " \n" + std::to_string(leftFolders.size()) +
            " 個のフォルダは元の場所に同じ名前があるなどの理由で戻せず、移動先に残っています。\n";
    for (std::size_t i = 0; i < leftFolders.size(); ++i) {
      text += "\n" + displayUtf8(leftFolders[i]);
      if (i < whys.size() && !whys[i].empty()) text += ": " + whys[i];
    }
  }
  return text;
}

RelocationUndoRun::RelocationUndoRun(RowStore& rows, RelocationUndo& undo, UndoSeams seams)
    : rows_(rows), undo_(undo), seams_(seams) {}

bool RelocationUndoRun::begin() {
  if (undo_.empty()) return false;
  seams_.window.setBusy(true);
  folders_ = std::move(undo_.folders);
  undo_.folders.clear();
  if (auto service = seams_.folderServices()) service_ = std::move(service).value();
  return true;
}

const RelocationUndo::Moved* RelocationUndoRun::nextFolder() {
  return next_ < folders_.size() ? &folders_[next_++] : nullptr;
}

std::string RelocationUndoRun::oldParent() const {
  const std::string& path = folders_[next_ - 1].row.path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

void RelocationUndoRun::movedBack(bool back) {
  if (back) return movedBack(Result<void>());
  left_.push_back(folders_[next_ - 1].movedTo);
  whys_.emplace_back();  // nothing known of why
}

void RelocationUndoRun::movedBack(const Result<void>& outcome) {
  const RelocationUndo::Moved& folder = folders_[next_ - 1];
  const FolderRow& row = folder.row;
  if (!outcome) {
    left_.push_back(folder.movedTo);
    whys_.push_back(moveFailureWords(outcome.error(), folder.movedTo, MoveWay::Back));
    return;
  }
  const std::size_t i = rows_.add(row.name, row.smallIcon);
  rows_.setMeasured(i, row.size, row.path);
  ++returned_;
}

void RelocationUndoRun::end() {
  seams_.messages.show(undoSummary(returned_, left_, whys_),
                       left_.empty() ? MessageStyle::Information : MessageStyle::Critical);
  seams_.window.setBusy(false);
}

void runRelocationUndo(RowStore& rows, RelocationUndo& undo, UndoSeams seams) {
  RelocationUndoRun run(rows, undo, seams);
  if (!run.begin()) return;
  while (const RelocationUndo::Moved* m = run.nextFolder()) {
    if (!run.service()) {
      run.movedBack(false);
      continue;
    }
    run.movedBack(moveListedFolder(*run.service(), m->movedTo, run.oldParent()).result);
  }
  run.end();
}

}  // namespace orvane
