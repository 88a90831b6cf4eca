#include "platform/qt/qt_save_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <utility>

#include "platform/qt/user_settings.h"

namespace orvane {

QStringList qtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& label = parts[i];
    const QString& pattern = parts[i + 1];
    const QString inParentheses = QLatin1Char('(') + pattern + QLatin1Char(')');
    filters.append(label.endsWith(inParentheses) ? label : label + QLatin1Char(' ') + inParentheses);
  }
  return filters;
}

QtSaveFileDialog::QtSaveFileDialog(QWidget* owner, bool pathMustExist)
    : QFileDialog(owner), pathMustExist_(pathMustExist) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
}

void QtSaveFileDialog::accept() {
  const QStringList files = selectedFiles();
  if (pathMustExist_ && !files.isEmpty()) {
    const QFileInfo chosen(files.first());
    // A name that is itself a folder is Qt's to handle: it opens the folder.
    if (!chosen.isDir() && !QFileInfo(chosen.absolutePath()).isDir()) {
      QMessageBox::warning(this, QGuiApplication::applicationDisplayName(),
                           QStringLiteral("%1\nフォルダが存在しません。フォルダ名を確かめてください。")
                               .arg(QDir::toNativeSeparators(chosen.absolutePath())));
      return;
    }
  }
  QFileDialog::accept();
}

// Made as the window is built, before it shows: the read waits for the
// settings file there (user_settings.h says why that stays).
QtSaveDialog::QtSaveDialog(QWidget* owner, QString typeKey) : owner_(owner), typeKey_(std::move(typeKey)) {
  if (!typeKey_.isEmpty()) fileType = userSettings().value(typeKey_, fileType).toInt();
}

bool QtSaveDialog::exec() {
  QtSaveFileDialog dialog(owner_, pathMustExist);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  QString suffix = QString::fromStdString(defaultSuffix);
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  dialog.setDefaultSuffix(suffix);
  const QStringList filters = qtNameFilters(fileTypes);
  dialog.setNameFilters(filters);
  if (fileType >= 1 && fileType <= filters.size()) dialog.selectNameFilter(filters[fileType - 1]);
  if (!fileName.empty()) {
    // The file chosen last: its folder opened, its name filled in.
    const QFileInfo last(QFile::decodeName(QByteArray::fromStdString(fileName)));
    dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  }
  QCheckBox* withHistory = nullptr;
  if (offerHistory) {
    // Qt's own dialog lays itself out on a grid: a row of its own below.
    withHistory = new QCheckBox(QStringLiteral("前回のサイズと変化も書き出す(&H)"), &dialog);
    withHistory->setObjectName(QStringLiteral("withHistory"));
    withHistory->setChecked(includeHistory);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(withHistory, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  if (withHistory) includeHistory = withHistory->isChecked();
  // Labels may repeat a pattern, not a label: found by label.
  fileType = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (fileType < 1) fileType = 1;
  if (!typeKey_.isEmpty()) keepSetting(owner_, typeKey_, fileType);
  return true;
}

}  // namespace orvane
