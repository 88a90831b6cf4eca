#pragma once
// The save-file dialog: settings written before each showing, and the file
// name it keeps from one showing to the next.

#include <string>

#include "platform/error.h"

namespace orvane {

// Option bits of Flags.
inline constexpr int kSaveOverwritePrompt = 0x2;     // ask before replacing an existing file
inline constexpr int kSaveHideReadOnly = 0x4;        // no read-only check box
inline constexpr int kSavePathMustExist = 0x800;     // the folder of a typed name must exist

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;

  // Cancel fails ShowSave with ErrorCode::Cancelled; otherwise a cancelled
  // ShowSave succeeds and leaves FileName as it was.
  bool CancelError = false;
  int Flags = 0;
  // Extension given to a name typed without one, e.g. ".csv".
  std::string DefaultExt;
  // File types as "label|pattern|label|pattern...", shown in that order.
  std::string Filter;
  // The type chosen, from 1 for Filter's first: offered at the showing, and
  // after OK the one the user left chosen. Only the dialog and its owner
  // write it.
  int FilterIndex = 1;
  // The full path chosen (native bytes). Offered again at the next showing;
  // only the dialog writes it.
  std::string FileName;
  // Whether the dialog offers a check box to write each folder's previous
  // size and change too, and its state: set before showing, read after OK.
  bool OfferHistory = false;
  bool WithHistory = false;

  // Shows the dialog modally; on OK, FileName holds the chosen path.
  virtual Result<void> ShowSave() = 0;
};

}  // namespace orvane
