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
      lblDestination_(new QLabel(this)),
      lvwFolders_(new QTreeWidget(this)),
      lblCount_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setWindowTitle(QStringLiteral("移動するフォルダの確認"));
  lblDestination_->setWordWrap(true);
  lvwFolders_->setColumnCount(2);
  lvwFolders_->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("パス")});
  lvwFolders_->setRootIsDecorated(false);
  lvwFolders_->header()->setStretchLastSection(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblDestination_);
  layout->addWidget(lvwFolders_, 1);
  layout->addWidget(lblCount_);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(lvwFolders_, &QTreeWidget::itemChanged, this, [this] { subShowCount(); });
  resize(640, 400);
}

void MoveReviewDialog::subShowCount() {
  int chosen = 0;
  for (int i = 0; i < lvwFolders_->topLevelItemCount(); ++i) {
    if (lvwFolders_->topLevelItem(i)->checkState(0) == Qt::Checked) ++chosen;
  }
  lblCount_->setText(QStringLiteral("移動するフォルダ: %1 / %2 個").arg(chosen).arg(lvwFolders_->topLevelItemCount()));
  // Nothing chosen is Cancel's to say.
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosen > 0);
}

bool MoveReviewDialog::subShow(std::vector<ReviewedFolder>& folders, const std::string& destination) {
  lblDestination_->setText(QStringLiteral("次のフォルダを「%1」に移動します。\n移動しないフォルダはチェックを外してください。")
                               .arg(shown(destination)));
  {
    const QSignalBlocker quiet(lvwFolders_);
    lvwFolders_->clear();
    for (const ReviewedFolder& f : folders) {
      auto* item = new QTreeWidgetItem(lvwFolders_, {shown(f.name), shown(f.path)});
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(0, f.chosen ? Qt::Checked : Qt::Unchecked);
    }
  }
  lvwFolders_->resizeColumnToContents(0);
  subShowCount();
  if (exec() != QDialog::Accepted) return false;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    folders[i].chosen = lvwFolders_->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked;
  }
  return true;
}

}  // namespace orvane
