#pragma once
// The dialog that asks for the folder the zero-byte folders are moved into.
// Thread: the window's only. The drive list and every folder's listing are
// made on threads of their own; the dialog never waits for them.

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
