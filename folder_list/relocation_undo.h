#pragma once
// Taking the last relocation back: its folders move from the destination to
// where they were, with the same care as the move, and their rows return.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/move_plan.h"
#include "folder_list/row_store.h"
#include "platform/folder_service.h"
#include "platform/ui_seams.h"

namespace orvane {

struct UndoSeams {
  ListWindow& window;
  const FolderServiceFactory& folderServices;
  MessageBoxes& messages;
};

// The report after an undo: how many came back, and the folders whose old
// place was taken (or that could not be moved back), which stay where they
// are, each by its path there (native bytes). whys, where given, holds for
// each in words what happened to it, after the path on its line; an empty
// one adds nothing.
std::string undoSummary(std::size_t returned, const std::vector<std::string>& leftFolders,
                        const std::vector<std::string>& whys = {});

// One undo of the list's lastRelocation() (see MovePlan): each folder
// moved back into its old parent, which never replaces anything.
class RelocationUndoRun : public MovePlan {
 public:
  RelocationUndoRun(RowStore& rows, UndoSeams seams);

  // Busy, and the record taken: it is used up, whatever comes of it. False
  // when it holds nothing: nothing happens.
  bool begin() override;
  // Null when no service could be made: every folder then stays where it
  // is.
  const std::shared_ptr<FolderService>& service() const override { return service_; }
  // The next folder to move back; nullptr once all are done.
  const RelocationUndo::Moved* nextFolder();
  // That folder from where it went into its old parent, shown by its path
  // in the list, where it returns.
  std::optional<FolderMove> next() override;
  std::size_t folderCount() const override { return folders_.size(); }
  std::size_t foldersBegun() const override { return next_; }
  // Where the folder in hand goes: its old parent, ending in "/".
  std::string oldParent() const;
  // Whether the folder in hand went back: its row returns as it was, where
  // it stood (not measured anew, so the history records nothing), or its
  // name is reported.
  void movedBack(bool back);
  // The same, with why the folder stayed when it did.
  void movedBack(const Result<void>& outcome);
  void moved(const FolderMoveOutcome& outcome) override { movedBack(outcome.result); }
  // Not tried: the folder stays, nothing known of why.
  void unmoved() override { movedBack(false); }
  // The report, idle again, and `ended` at once. Opens no folder.
  void end(std::function<void()> ended) override;

 private:
  // The place of folders_[k] in the list as it is now.
  RowPlace placeNow(std::size_t k);
  // The row id itself, unless it is the row of one of folders_ that is out
  // of the list: then that one's neighbour on the same side, and so on.
  std::uint64_t neighbourNow(std::uint64_t id, std::uint64_t RowPlace::*side);
  // The row just below folders_[k] before the relocation: one moved before
  // it that is back, or else its neighbour below as it went.
  std::uint64_t belowNow(std::size_t k);

  RowStore& rows_;
  UndoSeams seams_;
  std::shared_ptr<FolderService> service_;
  std::vector<RelocationUndo::Moved> folders_;
  std::unordered_map<std::uint64_t, std::size_t> recordOfRow_;  // by row id, into folders_
  // By row id: the first of folders_ that stood just below that row.
  std::unordered_map<std::uint64_t, std::size_t> recordBelow_;
  std::vector<bool> back_;  // folders_[k]'s row is in the list again
  std::size_t next_ = 0;
  std::size_t returned_ = 0;
  std::vector<std::string> left_;
  std::vector<std::string> whys_;  // one for each of left_, "" when unknown
};

}  // namespace orvane
