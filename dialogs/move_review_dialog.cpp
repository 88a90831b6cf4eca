#include "dialogs/move_review_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/utf8.h"

namespace orvane {

namespace {

QString shown(const std::string& nativeBytes) { return QString::fromStdString(displayUtf8(nativeBytes)); }

}  // namespace

MoveReviewDialog::MoveReviewDialog(QWidget* owner)
    : QDialog(owner),
      destinationLabel_(new QLabel(this)),
      folderList_(new QTreeWidget(this)),
      countLabel_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(QStringLiteral("移動するフォルダの確認"));
  destinationLabel_->setWordWrap(true);
  folderList_->setColumnCount(2);
  folderList_->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("パス")});
  folderList_->setRootIsDecorated(false);
  folderList_->header()->setStretchLastSection(true);
  folderList_->setAccessibleName(QStringLiteral("移動するフォルダ"));
  folderList_->setAccessibleDescription(QStringLiteral("チェックを外したフォルダは移動しません"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(destinationLabel_);
  layout->addWidget(folderList_, 1);
  layout->addWidget(countLabel_);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(folderList_, &QTreeWidget::itemChanged, this, [this] { showCount(); });
  resize(640, 400);
}

void MoveReviewDialog::showCount() {
  int chosen = 0;
  for (int i = 0; i < folderList_->topLevelItemCount(); ++i) {
    if (folderList_->topLevelItem(i)->checkState(0) == Qt::Checked) ++chosen;
  }
  countLabel_->setText(QStringLiteral("移動するフォルダ: %1 / %2 個").arg(chosen).arg(folderList_->topLevelItemCount()));
  // Nothing chosen is Cancel's to say.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosen > 0);
}

bool MoveReviewDialog::confirm(std::vector<ReviewedFolder>& folders, const std::string& destination) {
  destinationLabel_->setText(QStringLiteral("次のフォルダを「%1」に移動します。\n移動しないフォルダはチェックを外してください。")
                               .arg(shown(destination)));
  {
    const QSignalBlocker quiet(folderList_);
    folderList_->clear();
    for (const ReviewedFolder& f : folders) {
      auto* item = new QTreeWidgetItem(folderList_, {shown(f.name), shown(f.path)});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, f.chosen ? Qt::Checked : Qt::Unchecked);
    }
  }
  folderList_->resizeColumnToContents(0);
  showCount();
  if (exec() != QDialog::Accepted) return false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    folders[i].chosen = folderList_->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
  }
  return true;
}

}  // namespace orvane
