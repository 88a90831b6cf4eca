#include "platform/qt/folder_chooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <memory>
#include <utility>

#include "platform/qt/job_thread.h"
#include "platform/qt/user_settings.h"

namespace orvane {

FolderChooserDialog::FolderChooserDialog(QWidget* owner, const QString& folder)
    : QFileDialog(owner, QStringLiteral("フォルダを追加"), folder.isEmpty() ? QDir::homePath() : folder) {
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

// One opening of the chooser: the folders asked about, those that answered.
struct QtFolderChooser::Check {
  FolderChooser::Chosen chosen;
  qsizetype waiting = 0;
  QSet<QString> answered;
  bool opened = false;
};

// Made as the window is built, before it shows: the read waits for the
// settings file there (user_settings.h says why that stays).
QtFolderChooser::QtFolderChooser(QWidget* owner, QString folderKey)
    : owner_(owner), folderKey_(std::move(folderKey)) {
  if (!folderKey_.isEmpty()) lastFolder_ = userSettings().value(folderKey_).toString();
}

std::vector<std::string> QtFolderChooser::chooseFolders() { return show(QDir::homePath(), {}); }

void QtFolderChooser::chooseFoldersThen(Chosen chosen) {
  if (checking_) return;  // the chooser asked for again while it is on its way
  QStringList asked = recent_;
  if (!lastFolder_.isEmpty()) asked.append(lastFolder_);
  asked.removeDuplicates();
  auto check = std::make_shared<Check>();
  check->chosen = std::move(chosen);
  checking_ = true;
  for (const QString& folder : asked) {
    // Each on a thread of its own, so that one that never answers holds up
    // no other; it is left behind.
    const bool started = JobThread::runDetached(
        owner_, [folder] { return QFileInfo(folder).isDir(); },
        [this, check, folder](bool isFolder) {
          if (isFolder) check->answered.insert(folder);
          if (--check->waiting == 0) open(*check);
        });
    if (started) ++check->waiting;
  }
  if (check->waiting == 0) {
    open(*check);
    return;
  }
  QTimer::singleShot(kAnswerDeadlineMs, owner_, [this, check] { open(*check); });
}

void QtFolderChooser::open(Check& check) {
  if (check.opened) return;
  check.opened = true;
  checking_ = false;
  QStringList recent;
  for (const QString& folder : std::as_const(recent_)) {
    if (check.answered.contains(folder)) recent.append(folder);
  }
  const QString folder = check.answered.contains(lastFolder_) ? lastFolder_ : QDir::homePath();
  check.chosen(show(folder, recent));
}

std::vector<std::string> QtFolderChooser::show(const QString& folder, const QStringList& recent) {
  FolderChooserDialog dialog(owner_, folder);
  // Qt's own recent places were saved by an earlier dialog, unchecked.
  dialog.setHistory(recent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  recent_ = dialog.history();
  if (!accepted) return {};
  lastFolder_ = dialog.directory().absolutePath();
  if (!folderKey_.isEmpty()) keepSetting(owner_, folderKey_, lastFolder_);
  std::vector<std::string> folders;
  for (const QString& chosen : dialog.selectedFiles()) {
    const QByteArray bytes = QFile::encodeName(chosen);
    folders.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return folders;
}

}  // namespace orvane
