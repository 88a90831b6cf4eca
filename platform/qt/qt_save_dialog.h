#pragma once
// The save-file dialog on Qt.
// Thread: the window's only. The file type is read when the dialog is made,
// as the window is built, and written on a thread of its own (keepSetting);
// Qt's dialog looks at the folders shown and at QtProject.conf on the
// window's thread, which Qt gives no way round.

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include "platform/save_dialog.h"

class QWidget;

namespace orvane {

// Name filters for QFileDialog from "label|pattern|label|pattern...": a label
// that already ends in "(pattern)" is kept as it is, any other gets
// " (pattern)" appended, as Qt reads the patterns from the parentheses.
QStringList qtNameFilters(const std::string& filter);

// The dialog shown by QtSaveDialog: Qt's own file dialog (not the desktop's,
// whose checks we could not add to), which refuses a name whose folder does
// not exist when asked to.
class QtSaveFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  QtSaveFileDialog(QWidget* owner, bool pathMustExist);

  void accept() override;

 private:
  bool pathMustExist_;
};

// With a settings key, the type chosen last is kept in the user's settings
// (userSettings) and offered again after a
// restart.
class QtSaveDialog : public SaveDialog {
 public:
  explicit QtSaveDialog(QWidget* owner, QString typeKey = {});
  bool exec() override;

 private:
  QWidget* owner_;
  QString typeKey_;
};

}  // namespace orvane
