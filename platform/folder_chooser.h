#pragma once
// Picking folders to add to the list without dragging them.
// Thread: the window's only. The folders remembered are looked at on threads
// of their own first; Qt's dialog then looks at the folders shown and its own
// settings file on the window's thread (folder_chooser.h in platform/qt).

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class FolderChooser {
 public:
  using Chosen = std::function<void(std::vector<std::string> folders)>;

  virtual ~FolderChooser() = default;
  // Shows the chooser modally; the folders chosen (native bytes, in the
  // order shown), or none when cancelled.
  virtual std::vector<std::string> chooseFolders() = 0;
  // The same, for a chooser that has something to find out before it can
  // show itself: `chosen` runs later, from the event loop, once it has
  // closed, or never when the chooser could not be shown.
  virtual void chooseFoldersThen(Chosen chosen) { chosen(chooseFolders()); }
};

}  // namespace orvane
