#pragma once
// The folder chooser on Qt: Qt's own file dialog for folders, on which
// several can be picked (the desktop's chooser may allow one only).
// Thread: the window's only. The remembered folders are looked at on threads
// of their own; the folder kept is read when the chooser is made and written
// on a thread of its own (keepSetting); Qt's dialog looks at the folders
// shown and at QtProject.conf on the window's thread, which Qt gives no way
// round.

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "platform/folder_chooser.h"

namespace orvane {

// The dialog QtFolderChooser shows: folders only, several at once (Shift,
// Ctrl), its lists filled by Qt's file system model on a thread of its own.
// Opened at `folder`, or the home folder: never at the folder Qt itself
// saved last, which it would look at on this thread before we could check it.
class FolderChooserDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit FolderChooserDialog(QWidget* owner, const QString& folder = {});
};

// Qt's dialog looks at its start folder and its recent places on the
// window's thread; a folder remembered from an earlier choice may since have
// stopped answering (a network share gone away). So they are looked at on
// threads of their own first, and the dialog opens when they have answered
// or the deadline has passed, without those that did not: the remembered
// folder is then replaced by the home folder. Its parent folders are no
// better: Qt's listing of one would wait on the folder that does not answer,
// and the dialog waits for that listing when it goes.
//
// With a settings key, the folder of the last choice is kept in the user's
// settings (userSettings) and offered again after a restart.
class QtFolderChooser : public FolderChooser {
 public:
  static constexpr int kAnswerDeadlineMs = 1000;

  explicit QtFolderChooser(QWidget* owner, QString folderKey = {});
  // Opens at the home folder at once: waiting here could not be bounded.
  std::vector<std::string> chooseFolders() override;
  void chooseFoldersThen(Chosen chosen) override;

 private:
  struct Check;
  void open(Check& check);
  std::vector<std::string> show(const QString& folder, const QStringList& recent);

  QWidget* owner_;
  QString folderKey_;
  QString lastFolder_;   // where the last choice was made, offered again
  QStringList recent_;   // the dialog's recent places at its last close
  bool checking_ = false;
};

}  // namespace orvane
