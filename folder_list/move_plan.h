#pragma once
// A command that moves listed folders, as the one job that moves them sees
// it: the questions first, then one folder at a time (moved elsewhere, on a
// thread of the job's own), then the report. The relocation of zero-byte
// folders and its undo are the two.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane {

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

// One folder to move: from its path into a folder (ending in "/"), and the
// path the window shows meanwhile.
struct FolderMove {
  std::string from;
  std::string into;
  std::string shown;
};

// Its driver, on the window's thread:
//   if (plan.begin()) { while (auto m = plan.next()) plan.moved(moveListedFolder(...)); plan.end(ended); }
class MovePlan {
 public:
  virtual ~MovePlan() = default;
  // Busy, and the questions asked. False when there is nothing to move: the
  // command has then ended, idle again.
  virtual bool begin() = 0;
  // The service the folders are moved with (shared, as a move left behind
  // by a closing window keeps it); null when none could be made.
  virtual const std::shared_ptr<FolderService>& service() const = 0;
  // The next folder to move; nothing once all are done or the command
  // stopped.
  virtual std::optional<FolderMove> next() = 0;
  // How many folders there are, and how many have been begun (the one in
  // hand included).
  virtual std::size_t folderCount() const = 0;
  virtual std::size_t foldersBegun() const = 0;
  // What came of the folder in hand.
  virtual void moved(const FolderMoveOutcome& outcome) = 0;
  // The folder in hand could not be tried: no service, or no thread to move
  // it on.
  virtual void unmoved() = 0;
  // The report, idle again; `ended` is called once it is over, at once or
  // later.
  virtual void end(std::function<void()> ended) = 0;
  // The window is closing: an answer still to come inside end() goes
  // unheard.
  virtual void abandon() {}
};

}  // namespace orvane
