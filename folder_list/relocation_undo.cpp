#include "folder_list/relocation_undo.h"

#include <utility>

#include "platform/utf8.h"

namespace orvane {

std::string undoSummary(std::size_t returned, const std::vector<std::string>& leftNames) {
  std::string text = std::to_string(returned) + " 個のフォルダを元の場所に戻し、リストに戻しました。";
  if (!leftNames.empty()) {
    text += " \n" + std::to_string(leftNames.size()) +
            " 個のフォルダは元の場所に同じ名前があるなどの理由で戻せず、移動先に残っています。\n";
    for (const std::string& name : leftNames) text += "\n" + displayUtf8(name);
  }
  return text;
}

namespace {

// The folder's old parent, ending in "/".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

}  // namespace

void runRelocationUndo(RowStore& rows, RelocationUndo& undo, UndoSeams seams) {
  seams.window.subSetEnabled(false);
  std::vector<RelocationUndo::Moved> folders = std::move(undo.folders);
  undo.folders.clear();

  std::size_t returned = 0;
  std::vector<std::string> left;
  auto service = seams.folderServices();
  for (const RelocationUndo::Moved& m : folders) {
    Result<void> back = service ? Result<void>() : Result<void>(service.error());
    if (back) {
      auto folder = service.value()->getFolder(m.movedTo);
      back = folder ? service.value()->move(folder.value(), parentOf(m.row.path)) : Result<void>(folder.error());
    }
    if (!back) {
      left.push_back(m.row.name);
      continue;
    }
    const std::size_t i = rows.add(m.row.name, m.row.smallIcon);
    rows.setMeasured(i, m.row.size, m.row.path);
    ++returned;
  }
  seams.messages.show(undoSummary(returned, left),
                      left.empty() ? MessageStyle::Information : MessageStyle::Critical);
  seams.window.subSetEnabled(true);
}

}  // namespace orvane
