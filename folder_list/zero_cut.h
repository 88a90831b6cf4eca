#pragma once
// Moving every listed zero-byte folder into one destination folder.

#include <string>

#include "folder_list/list_window.h"
#include "folder_list/relocation_undo.h"
#include "folder_list/row_store.h"
#include "platform/destination_picker.h"
#include "platform/file_manager.h"
#include "platform/folder_service.h"
#include "platform/move_review.h"
#include "platform/ui_seams.h"

namespace orvane {

struct ZeroCutSeams {
  ListWindow& window;
  DestinationPicker& picker;
  const FolderServiceFactory& folderServices;  // one service for each run
  MessageBoxes& messages;
  FileManager& fileManager;
  // Shown after the picker when set: the folders to move, some of which the
  // user may leave out.
  MoveReview* review = nullptr;
  // When set, emptied as the moves begin and then given every folder moved.
  RelocationUndo* undo = nullptr;
};

// True when a row's size was measured as 0 bytes. An unreadable row's size
// is unknown, not zero, so it never qualifies.
bool funcIsZeroBytes(const FolderRow& row);

// The summary shown after a run that reached the end.
std::string zeroCutSummary(std::size_t moved, std::size_t failed);

// The message of a run that stopped on an error.
extern const char* const kZeroCutErrorMessage;

// The whole command, from the busy toggle to opening the destination. A
// cancel in the picker or in the review moves nothing and ends idle.
void runZeroCut(RowStore& rows, ZeroCutSeams seams);

}  // namespace orvane
