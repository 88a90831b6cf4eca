#pragma once
// The dialog that asks for the folder the zero-byte folders are moved into.

#include <optional>
#include <string>

namespace orvane {

class DestinationPicker {
 public:
  virtual ~DestinationPicker() = default;
  // Shows the picker modally and returns the chosen directory (native
  // bytes), or nothing when the user cancelled. Returns once the picker is
  // hidden again.
  virtual std::optional<std::string> pick() = 0;
};

}  // namespace orvane
