#pragma once
// Turning folders into rows of the folder list: dropped ones today, and
// every other way a folder reaches the list, one intake each.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/passed_over.h"
#include "folder_list/row_store.h"
#include "platform/folder_service.h"

namespace orvane {

// What an intake asks of the main window besides the busy toggle.
class DropWindow : public ListWindow {
 public:
  virtual void giveFocus() = 0;
  virtual void setWaitPointer(bool wait) = 0;
  virtual void setStatusText(const std::string& text) = 0;
  // The window is closing: the intake stops at the next step.
  virtual bool closing() const = 0;
};

struct DropSeams {
  DropWindow& window;
  const FolderServiceFactory& folderServices;  // one service for each intake
};

// Where an intake puts the row of each path. Each way into the list names
// the placement it wants; a new one is a value here and a case in
// FolderIntake::placeRow.
enum class RowPlacement {
  // A new row at the end; a path already listed is passed over (a drop).
  AppendUnlisted,
  // A listed path measured again in its row, which keeps its place; a path
  // not listed is passed over (measure again).
  ReplaceInPlace,
};

// Folders to take into the list, from any source.
struct IntakeRequest {
  std::vector<std::string> paths;  // native bytes, in the order given
  RowPlacement placement = RowPlacement::AppendUnlisted;
};

// True when a listed row's full path equals path exactly, byte for byte.
bool isListed(const RowStore& rows, const std::string& path);

// What opening and measuring one path found.
struct FolderOutcome {
  std::optional<Folder> folder;  // set when the path gets a row
  bool denied = false;           // refused with permission denied (code 70)
  bool failed = false;           // failed with any other code
  FolderSize size;
  std::optional<Error> sizeFailure;
  std::optional<Error> openFailure;  // why the path did not open as a folder
};

// Opens path and measures it, on any thread but the window's: both calls
// can wait on a file system. `opened` is called before the walk once the
// path is known to get a row.
FolderOutcome measureFolder(FolderService* service, const std::string& path, SizeQueryControl& control,
                          const std::function<void(const Folder&)>& opened);

// One intake, in steps that run on the window's thread; its driver runs
// measureFolder elsewhere, for the paths that get rows:
//   begin(); for each path i: if (beginPath(i)) { measureFolder(path i)
//   with opened() as its callback, then measured() } end();
// A driver may measure paths ahead of their turn, as long as it hands the
// outcomes over in order: worthMeasuring() says which paths are likely to
// get rows. Between two paths the window's other commands may run and
// change the rows; the intake goes on with the rows it then finds.
class FolderIntake {
 public:
  FolderIntake(IntakeRequest request, RowStore& rows, DropSeams seams);

  const std::vector<std::string>& paths() const { return request_.paths; }
  // Busy, this intake's folder service, the focus, the wait pointer.
  void begin();
  // Which paths would get rows if the rows stayed as they are now: a path
  // already listed, or given twice, would not.
  std::vector<bool> worthMeasuring() const;
  // Path i (0-based) is in hand: its status text ("i / n"), then whether it
  // gets a row under the request's placement. False also once the window
  // closes.
  bool beginPath(std::size_t i);
  // The next path in order that gets a row, after beginPath; nullptr once
  // every path is done or the window closes.
  const std::string* nextPath();
  // The service the paths are measured with; nullptr when none could be
  // made. Shared, as a measurement left behind by a closing window keeps it.
  const std::shared_ptr<FolderService>& service() const { return service_; }
  // The folder of the path in hand gets its row, shown while it is measured.
  void opened(const Folder& folder);
  // Completes the path in hand.
  void measured(FolderOutcome measurement);
  // The path in hand is given up: its row, if it has one, goes; a row
  // measured again gets back what it had.
  void abandon();
  // How many of the paths from i on would still get rows, the rows as they
  // are now; path i counts whenever it has been placed already.
  std::size_t leftOut(std::size_t i, bool placed) const;
  // Sort keys, the default pointer, the list enabled again; the status
  // line says how many paths were passed over and why, if any were.
  void end();
  // The paths given that did not open as a folder, in order (a path
  // listed already is no loss, and is not among them).
  const std::vector<PassedOverPath>& passedOver() const { return passedOver_; }
  bool closing() const { return seams_.window.closing(); }

 private:
  // Whether the path gets a row under the request's placement.
  bool placeRow(const std::string& path) const;
  // The notice of a listed folder measured again that did not open.
  static std::string unopenedNotice(const FolderOutcome& m);
  // The index of the row listing path, count() when none does.
  std::size_t rowOfPath(const std::string& path) const;

  IntakeRequest request_;
  RowStore& rows_;
  DropSeams seams_;
  std::shared_ptr<FolderService> service_;
  std::size_t next_ = 0;                 // paths begun
  std::optional<std::uint64_t> rowId_;   // the row of the path in hand
  std::optional<FolderRow> before_;      // that row before it was measured again
  std::vector<PassedOverPath> passedOver_;
};

}  // namespace orvane
