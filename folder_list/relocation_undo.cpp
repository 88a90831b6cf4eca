#include "folder_list/relocation_undo.h"

#include <utility>

#include "folder_list/move_failure.h"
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

RelocationUndoRun::RelocationUndoRun(RowStore& rows, UndoSeams seams) : rows_(rows), seams_(seams) {}

bool RelocationUndoRun::begin() {
  RelocationUndo& undo = rows_.lastRelocation();
  if (undo.empty()) return false;
  seams_.window.setBusy(true);
  folders_ = std::move(undo.folders);
  undo.folders.clear();
  back_.assign(folders_.size(), false);
  for (std::size_t k = 0; k < folders_.size(); ++k) {
    recordOfRow_.emplace(folders_[k].row.id, k);
    recordBelow_.emplace(folders_[k].place.after, k);
  }
  if (auto service = seams_.folderServices()) service_ = std::move(service).value();
  return true;
}

const RelocationUndo::Moved* RelocationUndoRun::nextFolder() {
  // next_ moves on at once, so the folder in hand is folders_[next_ - 1].
  return next_ < folders_.size() ? &folders_[next_++] : nullptr;
}

std::optional<FolderMove> RelocationUndoRun::next() {
  const RelocationUndo::Moved* folder = nextFolder();
  if (!folder) return std::nullopt;
  return FolderMove{folder->movedTo, oldParent(), folder->row.path};
}

std::string RelocationUndoRun::oldParent() const {
  const std::string& path = folders_[next_ - 1].row.path;
  const std::size_t slash = path.rfind('/');
  // "/data/photos" gives "/data/", and "/photos" gives "/".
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
  const RowPlace place = placeNow(next_ - 1);
  back_[next_ - 1] = rows_.restore(row, place) < rows_.count();
  ++returned_;
}

RowPlace RelocationUndoRun::placeNow(std::size_t k) {
  RowPlace place = folders_[k].place;
  place.after = neighbourNow(place.after, &RowPlace::after);
  place.before = belowNow(k);
  return place;
}

std::uint64_t RelocationUndoRun::belowNow(std::size_t k) {
  // The folders went from the last row up, so the one just below went
  // first and is back by now, unless it stayed where it went.
  for (;;) {
    const auto below = recordBelow_.find(folders_[k].row.id);
    if (below == recordBelow_.end()) return neighbourNow(folders_[k].place.before, &RowPlace::before);
    if (back_[below->second]) return folders_[below->second].row.id;
    k = below->second;
  }
}

std::uint64_t RelocationUndoRun::neighbourNow(std::uint64_t id, std::uint64_t RowPlace::*side) {
  // Each neighbour was still listed when its row went, so it went later:
  // the chain ends. Those passed on the way get its end, the one they would
  // find too, so that a run of many folders side by side is not walked
  // again for each.
  std::vector<std::size_t> passed;
  for (auto found = recordOfRow_.find(id); found != recordOfRow_.end() && !back_[found->second];
       found = recordOfRow_.find(id)) {
    passed.push_back(found->second);
    id = folders_[found->second].place.*side;
  }
  for (const std::size_t k : passed) folders_[k].place.*side = id;
  return id;
}

void RelocationUndoRun::end(std::function<void()> ended) {
  seams_.messages.show(undoSummary(returned_, left_, whys_),
                       left_.empty() ? MessageStyle::Information : MessageStyle::Critical);
  seams_.window.setBusy(false);
  ended();
}

}  // namespace orvane
