#pragma once
// The save-file dialog: settings written before each showing, and the file
// name it keeps from one showing to the next.
// Thread: the window's only. exec() runs a modal dialog; Qt's, behind it, looks
// at the folders shown and its own settings file (QtProject.conf) on that
// thread, as the user steps through folders (qt_save_dialog.h).

#include <string>

namespace orvane {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;

  // Ask before a file that exists is replaced.
  bool confirmOverwrite = false;
  // The folder of a typed name must exist.
  bool pathMustExist = false;
  // Extension given to a name typed without one, e.g. ".csv".
  std::string defaultSuffix;
  // File types as "label|pattern|label|pattern...", shown in that order.
  std::string fileTypes;
  // The type chosen, from 1 for the first of fileTypes: offered at the
  // showing, and after OK the one the user left chosen. Only the dialog and its owner
  // write it.
  int fileType = 1;
  // The full path chosen (native bytes). Offered again at the next showing;
  // only the dialog writes it.
  std::string fileName;
  // Whether the dialog offers a check box to write each folder's previous
  // size and change too, and its state: set before showing, read after OK.
  bool offerHistory = false;
  bool includeHistory = false;

  // Shows the dialog modally: true on OK, fileName then holding the chosen
  // path; false when the user cancelled, fileName left as it was.
  virtual bool exec() = 0;
};

}  // namespace orvane
