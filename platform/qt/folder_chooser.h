#pragma once
// The folder chooser on Qt: Qt's own file dialog for folders, on which
// several can be picked (the desktop's chooser may allow one only).

#include <QFileDialog>
#include <QString>

#include "platform/folder_chooser.h"

namespace orvane {

// The dialog QtFolderChooser shows: folders only, several at once (Shift,
// Ctrl), its lists filled by Qt's file system model on a thread of its own.
class FolderChooserDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit FolderChooserDialog(QWidget* owner);
};

class QtFolderChooser : public FolderChooser {
 public:
  explicit QtFolderChooser(QWidget* owner) : owner_(owner) {}
  std::vector<std::string> chooseFolders() override;

 private:
  QWidget* owner_;
  QString lastFolder_;  // where the last choice was made, offered again
};

}  // namespace orvane
