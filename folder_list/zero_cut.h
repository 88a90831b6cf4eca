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
#include "folder_list/move_plan.h"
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

// One run of the command (see MovePlan). The folders are those listed as
// zero bytes when the run begins, from the last row to the first; a row
// that goes meanwhile is passed over. The rows moved are recorded in the
// list's lastRelocation(), emptied as the moves begin.
class ZeroCutRun : public MovePlan {
 public:
  ZeroCutRun(RowStore& rows, ZeroCutSeams seams);

  // Busy, then the picker, then the review. False when there is nothing to
  // move to (the picker or the review cancelled).
  bool begin() override;
  const std::shared_ptr<FolderService>& service() const override { return service_; }
  // Where the folders go, ending in "/".
  const std::string& destination() const { return destination_; }
  // The next folder to move; nullptr once all are done or the run stopped.
  const ZeroCutFolder* nextFolder();
  std::optional<FolderMove> next() override;
  std::size_t folderCount() const override { return folders_.size(); }
  std::size_t foldersBegun() const override { return next_; }
  // The outcome of the folder in hand: its row goes, or is marked and
  // counted, or the run stops.
  void moved(const FolderMoveOutcome& outcome) override;
  // No thread to move on: the run stops on that.
  void unmoved() override;
  // The summary or the error, and the destination opened; once the file
  // manager has answered (on the error if it cannot start), idle again and
  // ended is called.
  void end(std::function<void()> ended) override;
  // The answer of the file manager, if one is still to come, goes unheard.
  void abandon() override { alive_ = std::make_shared<char>(); }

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
