#pragma once
// Picking folders to add to the list without dragging them.

#include <string>
#include <vector>

namespace orvane {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows the chooser modally; the folders chosen (native bytes, in the
  // order shown), or none when cancelled.
  virtual std::vector<std::string> chooseFolders() = 0;
};

}  // namespace orvane
