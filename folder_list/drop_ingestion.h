#pragma once
// Turning dropped folders into rows of the folder list.

#include <memory>
#include <string>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/row_store.h"
#include "platform/folder_service.h"

namespace orvane {

// What a drop asks of the main window besides the busy toggle.
class DropWindow : public ListWindow {
 public:
  virtual void giveFocus() = 0;
  virtual void setWaitPointer(bool wait) = 0;
  virtual void setStatusText(const std::string& text) = 0;
  // Lets pending repaints, input and menu commands run once.
  virtual void yieldOnce() = 0;
  // Around the size query of one folder, which the drop runs itself: from
  // begin to end the window takes no input, so no command runs in the
  // middle of a query, but it keeps painting (through control.pump) and
  // shows the walk's counts; closing the window cancels the query. Pairs
  // nest: a drop whose handling comes up in a query's pump waits inside.
  virtual void beginQueryWait(SizeQueryControl& control) = 0;
  virtual void endQueryWait(SizeQueryControl& control) = 0;
  // The window is closing: the drop stops at the next step.
  virtual bool closing() const = 0;
};

struct DropSeams {
  DropWindow& window;
  const FolderServiceFactory& folderServices;  // one service for each drop
};

// True when a listed row's full path equals sPath exactly, byte for byte.
bool funcIsListed(const RowStore& rows, const std::string& sPath);

// Handles one drop of `paths` (native bytes, in delivery order).
void handleDrop(const std::vector<std::string>& paths, RowStore& rows, DropSeams seams);

}  // namespace orvane
