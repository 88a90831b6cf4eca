#include "platform/qt/folder_chooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>

namespace orvane {

FolderChooserDialog::FolderChooserDialog(QWidget* owner) : QFileDialog(owner) {
  setWindowTitle(QStringLiteral("フォルダを追加"));
  setAccessibleName(QStringLiteral("フォルダを追加"));
  setAccessibleDescription(QStringLiteral("リストに追加するフォルダを選びます。Ctrl や Shift で複数選べます"));
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::ShowDirsOnly);
  setFileMode(QFileDialog::Directory);
  setAcceptMode(QFileDialog::AcceptOpen);
  setLabelText(QFileDialog::Accept, QStringLiteral("追加"));
  // The dialog's list and detail views pick one entry unless told otherwise.
  for (QAbstractItemView* view : findChildren<QAbstractItemView*>(QStringLiteral("listView")) +
                                     findChildren<QAbstractItemView*>(QStringLiteral("treeView"))) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
}

std::vector<std::string> QtFolderChooser::chooseFolders() {
  FolderChooserDialog dialog(owner_);
  dialog.setDirectory(lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_);
  if (dialog.exec() != QDialog::Accepted) return {};
  lastFolder_ = dialog.directory().absolutePath();
  std::vector<std::string> folders;
  for (const QString& chosen : dialog.selectedFiles()) {
    const QByteArray bytes = QFile::encodeName(chosen);
    folders.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return folders;
}

}  // namespace orvane
