#pragma once
// Moving every listed zero-byte folder into one destination folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // user may leave out; Cancel there moves nothing.
  MoveReview* review = nullptr;
  // When set, emptied as the moves begin and then given every folder moved.
  RelocationUndo* undo = nullptr;
};

// True when a row's size was measured as 0 bytes. An unreadable row's size
// is unknown, not zero, so it never qualifies.
bool isZeroBytes(const FolderRow& row);

// A folder that was not moved, and why.
struct ZeroCutFailure {
  std::string path;  // the row's full path, native bytes
  Error error;
};

// The summary shown after a run that reached the end, followed by the
// first of the folders that failed, a line each: the path, and in words
// what happened to it.
std::string zeroCutSummary(std::size_t moved, std::size_t failed, const std::vector<ZeroCutFailure>& named = {});
inline constexpr std::size_t kZeroCutFailuresNamed = 5;

// The message of a run that stopped on an error.
extern const char* const kZeroCutErrorMessage;
// That message, then the folder in hand and in words what happened to it;
// without one, the error that stopped the run.
std::string zeroCutErrorMessage(const Error& error, const std::string& folder = {});

// A listed folder to move: its row and its full path.
struct ZeroCutFolder {
  std::uint64_t rowId = 0;
  std::string path;
};

// What moving one folder gave.
struct FolderMoveOutcome {
  Result<void> result;
  bool vanished = false;  // the folder was no longer there to open
};

// Opens the folder at path and moves it into destination (ending in "/"),
// on any thread but the window's: both can wait on a file system. A set
// `stop` asks the move to finish or undo the folder and end.
FolderMoveOutcome moveListedFolder(FolderService& service, const std::string& path, const std::string& destination,
                                   const std::atomic<bool>* stop = nullptr);

// One run of the command, in steps on the window's thread; its driver
// moves each folder elsewhere in between:
//   if (run.begin()) while (auto* f = run.nextFolder()) run.moved(moveListedFolder(...));
//   run.end(ended);
// The folders are those listed as zero bytes when the run begins, from the
// last row to the first; a row that goes meanwhile is passed over.
class ZeroCutRun {
 public:
  ZeroCutRun(RowStore& rows, ZeroCutSeams seams);

  // Busy, then the picker, then the review. False when there is nothing to
  // move to (the picker or the review cancelled): the run has then ended,
  // idle again.
  bool begin();
  // The service the folders are moved with (shared, as a move left behind
  // by a closing window keeps it) and where they go.
  const std::shared_ptr<FolderService>& service() const { return service_; }
  const std::string& destination() const { return destination_; }
  // The next folder to move; nullptr once all are done or the run stopped.
  const ZeroCutFolder* nextFolder();
  std::size_t folderCount() const { return folders_.size(); }
  std::size_t foldersBegun() const { return next_; }
  // The outcome of the folder in hand: its row goes, or is marked and
  // counted, or the run stops.
  void moved(const FolderMoveOutcome& outcome);
  // The summary or the error, and the destination opened; once the file
  // manager has answered (on the error if it cannot start), idle again and
  // ended is called, at once or later.
  void end(std::function<void()> ended);
  // The answer of the file manager, if one is still to come, goes unheard.
  void abandon() { alive_ = std::make_shared<char>(); }

 private:
  // The review of folders_; keeps those left chosen. False on Cancel.
  bool reviewed();

  RowStore& rows_;
  ZeroCutSeams seams_;
  std::string destination_;
  std::shared_ptr<FolderService> service_;
  std::vector<ZeroCutFolder> folders_;
  std::size_t next_ = 0;
  std::size_t moved_ = 0;
  std::size_t failed_ = 0;
  std::vector<ZeroCutFailure> failures_;  // the first kZeroCutFailuresNamed
  std::optional<Error> stoppedBy_;
  std::string stoppedAt_;  // the folder in hand when a move stopped the run
  // Held by the file manager's answers: gone with the run or abandon().
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace orvane
