#pragma once
// The one place the window's seams are made: the real ones, on the desktop
// and the file systems the program runs on. Start-up hands them to the
// window; tests and benches start from them and put their fakes in.

#include "folder_list/main_window.h"

namespace orvane {

// Every seam of the window: the POSIX folder service, Japanese collation,
// message boxes, the alert sound, the save dialog (its file type kept under
// "export/fileType"), the desktop's file manager, the folder chooser (its
// folder kept under "chooser/folder"), the destination picker and the review
// before a move. The ones that show dialogs are made by the window with
// itself as their owner.
MainWindowSeams desktopSeams();

// The destination picker over the window, its drives those of this
// machine. A failed drive change is reported by `messages` when given,
// else by message boxes of the picker's own, centred over it.
WindowSeam<DestinationPicker> desktopPicker(MessageBoxes* messages = nullptr);

}  // namespace orvane
