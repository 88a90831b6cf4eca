#pragma once
// The dialog that asks for the folder the zero-byte folders are moved into.

#include <string>

namespace orvane {

class DestinationPicker {
 public:
  virtual ~DestinationPicker() = default;
  // Shows the picker modally and writes the chosen directory (native bytes)
  // into sSelectedDir, or "" when the user cancelled. Returns once the
  // picker is hidden again.
  virtual void subShow(std::string& sSelectedDir) = 0;
};

}  // namespace orvane
