#pragma once
// Taking the last relocation back: its folders move from the destination to
// where they were, with the same care as the move, and their rows return.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/row_store.h"
#include "platform/folder_service.h"
#include "platform/ui_seams.h"

namespace orvane {

// What the last relocation moved: each row as it was and where it stood,
// in the order they went, and where its folder went. Kept until the program
// ends or the next relocation begins.
struct RelocationUndo {
  struct Moved {
    FolderRow row;
    std::string movedTo;  // the folder's path in the destination
    RowPlace place;       // the row's place as it was removed
  };
  std::vector<Moved> folders;

  bool empty() const { return folders.empty(); }
};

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

// One undo, in steps on the window's thread; its driver moves each folder
// back elsewhere in between (moveListedFolder into its old parent, which
// never replaces anything):
//   if (run.begin()) { while (auto* m = run.nextFolder()) run.movedBack(...); run.end(); }
class RelocationUndoRun {
 public:
  RelocationUndoRun(RowStore& rows, RelocationUndo& undo, UndoSeams seams);

  // Busy, and the record taken: it is used up, whatever comes of it. False
  // when it holds nothing: nothing happens.
  bool begin();
  // The service the folders are moved with (shared, as a move left behind
  // by a closing window keeps it); null when none could be made, and every
  // folder then stays where it is.
  const std::shared_ptr<FolderService>& service() const { return service_; }
  // The next folder to move back; nullptr once all are done.
  const RelocationUndo::Moved* nextFolder();
  // How many folders the record held, and how many have been begun (the
  // one in hand included).
  std::size_t folderCount() const { return folders_.size(); }
  std::size_t foldersBegun() const { return next_; }
  // Where the folder in hand goes: its old parent, ending in "/".
  std::string oldParent() const;
  // Whether the folder in hand went back: its row returns as it was, where
  // it stood (not measured anew, so the history records nothing), or its
  // name is reported.
  void movedBack(bool back);
  // The same, with why the folder stayed when it did.
  void movedBack(const Result<void>& outcome);
  // The report, idle again. Opens no folder.
  void end();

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
  RelocationUndo& undo_;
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

// The whole command at once, each folder moved back in turn (the window's
// job runs the same steps with the moves on a thread of its own). An empty
// record does nothing.
void runRelocationUndo(RowStore& rows, RelocationUndo& undo, UndoSeams seams);

}  // namespace orvane
