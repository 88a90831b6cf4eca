#include "app/window_seams.h"

#include "dialogs/move_as_dialog.h"
#include "dialogs/move_review_dialog.h"
#include "platform/posix/drives.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/qt/folder_chooser.h"
#include "platform/qt/qt_collation.h"
#include "platform/qt/qt_file_manager.h"
#include "platform/qt/qt_save_dialog.h"
#include "platform/qt/qt_seams.h"

namespace orvane {

MainWindowSeams desktopSeams() {
  MainWindowSeams seams;
  seams.folderServiceFactory = []() -> Result<std::unique_ptr<FolderService>> { return makePosixFolderService(); };
  seams.collator = qtTextCollator();
  seams.messages = [](MainWindow& window) { return std::make_unique<QtMessageBoxes>(&window); };
  seams.alert = [](MainWindow&) { return std::make_unique<QtAlert>(); };
  seams.saveDialog = [](MainWindow& window) {
    return std::make_unique<QtSaveDialog>(&window, QStringLiteral("export/fileType"));
  };
  seams.fileManager = [](MainWindow& window) { return makeDesktopFileManager(window); };
  seams.folderChooser = [](MainWindow& window) {
    return std::make_unique<QtFolderChooser>(&window, QStringLiteral("chooser/folder"));
  };
  seams.picker = desktopPicker();
  seams.review = [](MainWindow& window) { return std::make_unique<MoveReviewDialog>(&window); };
  return seams;
}

WindowSeam<DestinationPicker> desktopPicker(MessageBoxes* messages) {
  return [messages](MainWindow& window) {
    return std::make_unique<MoveAsDialog>(&window, [&window] { return window.ownerGeometry(); }, makePosixDriveSource(),
                                          messages);
  };
}

}  // namespace orvane
