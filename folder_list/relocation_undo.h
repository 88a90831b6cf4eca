#pragma once
// Taking the last relocation back: its folders move from the destination to
// where they were, with the same care as the move, and their rows return.

#include <string>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/row_store.h"
#include "platform/folder_service.h"
#include "platform/ui_seams.h"

namespace orvane {

// What the last relocation moved: each row as it was, and where its folder
// went. Kept until the program ends or the next relocation begins.
struct RelocationUndo {
  struct Moved {
    FolderRow row;
    std::string movedTo;  // the folder's path in the destination
  };
  std::vector<Moved> folders;

  bool empty() const { return folders.empty(); }
};

struct UndoSeams {
  ListWindow& window;
  const FolderServiceFactory& folderServices;
  MessageBoxes& messages;
};

// The report after an undo: how many came back, and the names of those
// whose old place was taken (or that could not be moved back), which stay
// where they are.
std::string undoSummary(std::size_t returned, const std::vector<std::string>& leftNames);

// The whole command: busy, each folder moved back into its old parent
// (nothing there is ever replaced), its row appended as it was, the report,
// idle. The record is used up, whatever came of it. Opens no folder.
void runRelocationUndo(RowStore& rows, RelocationUndo& undo, UndoSeams seams);

}  // namespace orvane
