#pragma once
// Turning dropped folders into rows of the folder list.

#include <memory>
#include <string>
#include <vector>

#include "folder_list/row_store.h"
#include "platform/folder_service.h"

namespace orvane {

// What the drop handling needs of the main window.
class DropHost {
 public:
  virtual ~DropHost() = default;
  virtual void subSetEnabled(bool bEnabled) = 0;
  // Makes this drop's folder service; may fail, and then no folder opens.
  virtual Result<std::unique_ptr<FolderService>> makeFolderService() = 0;
  virtual void giveFocus() = 0;
  virtual void setWaitPointer(bool wait) = 0;
  virtual void setStatusText(const std::string& text) = 0;
  // Lets pending repaints, input and menu commands run once.
  virtual void yieldOnce() = 0;
  // Runs the size query of one folder; the window keeps painting meanwhile
  // but takes no input, so no command runs in the middle of it.
  virtual Result<std::uint64_t> querySize(FolderService& service, const Folder& folder) = 0;
  // The window is closing: the drop stops at the next step.
  virtual bool closing() const = 0;
};

// True when a listed row's full path equals sPath exactly, byte for byte.
bool funcIsListed(const RowStore& rows, const std::string& sPath);

// Handles one drop of `paths` (native bytes, in delivery order).
void handleDrop(const std::vector<std::string>& paths, RowStore& rows, DropHost& host);

}  // namespace orvane
