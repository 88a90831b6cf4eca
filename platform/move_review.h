#pragma once
// The dialog that shows the folders a relocation is about to move, before
// anything moves, and lets the user leave some out.
// Thread: the window's only; never touches a file system (it shows paths).

#include <string>
#include <vector>

namespace orvane {

struct ReviewedFolder {
  std::string name;  // native bytes
  std::string path;  // native bytes
  bool chosen = true;
};

class MoveReview {
 public:
  virtual ~MoveReview() = default;
  // Shows the folders modally, all chosen at first, and the destination
  // they go to. True on OK, with `chosen` cleared for those left out; false
  // on Cancel, and then nothing is to move.
  virtual bool confirm(std::vector<ReviewedFolder>& folders, const std::string& destination) = 0;
};

}  // namespace orvane
