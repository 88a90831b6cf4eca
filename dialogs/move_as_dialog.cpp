#include "dialogs/move_as_dialog.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "dialogs/dialog_placement.h"
#include "platform/qt/job_thread.h"
#include "platform/qt/qt_seams.h"

namespace orvane {

namespace {

constexpr int kClientWidthPx = 280;
constexpr int kClientHeightPx = 382;
constexpr int kPathRole = Qt::UserRole;  // the directory's native bytes

QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string fromBytes(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

// The directory list: folders indented under their parents, with no
// expand and collapse marks, since every level shown is always open.
class DirectoryTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

std::string lastComponent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MoveAsDialog::MoveAsDialog(QWidget* owner, std::function<OwnerGeometry()> ownerGeometry,
                           std::unique_ptr<DriveSource> drives, MessageBoxes* messages)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ownerGeometry_(std::move(ownerGeometry)),
      source_(std::move(drives)),
      currentDirectory_(source_->currentDirectory()),
      messages_(messages),
      directories_({"/"}, currentDirectory_) {
  if (!messages_) {
    ownMessages_ = std::make_unique<QtMessageBoxes>(this);
    messages_ = ownMessages_.get();
  }
  setWindowTitle(QStringLiteral("移動先のフォルダを選択してください。"));
  setFixedSize(kClientWidthPx, kClientHeightPx);
  // The small dialog size of the program's family: the texts fit the
  // designed boxes.
  QFont small = font();
  small.setPointSizeF(9);
  setFont(small);

  Drive1 = new QComboBox(this);
  Drive1->setGeometry(8, 8, 265, 20);
  for (const std::string& drive : directories_.drives()) Drive1->addItem(displayText(drive), toBytes(drive));

  Dir1 = new DirectoryTree(this);
  Dir1->setGeometry(8, 32, 265, 272);
  Dir1->setHeaderHidden(true);
  Dir1->setRootIsDecorated(false);
  Dir1->setItemsExpandable(false);
  Dir1->setExpandsOnDoubleClick(false);
  Dir1->setIndentation(12);

  txtPath = new QPlainTextEdit(this);
  txtPath->setGeometry(8, 312, 265, 33);
  txtPath->setReadOnly(true);
  txtPath->setTabChangesFocus(true);
  txtPath->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtPath->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Reads like a label: the button face behind the text.
  QPalette pathPalette = txtPath->palette();
  pathPalette.setColor(QPalette::Base, pathPalette.color(QPalette::Button));
  txtPath->setPalette(pathPalette);

  btnOK = new QPushButton(QStringLiteral("フォルダ移動開始"), this);
  btnOK->setGeometry(8, 352, 137, 25);
  btnExit = new QPushButton(QStringLiteral("キャンセル"), this);
  btnExit->setGeometry(200, 352, 73, 25);
  // Neither button is pressed by Enter from elsewhere in the dialog.
  for (QPushButton* b : {btnOK, btnExit}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  setTabOrder(Dir1, Drive1);
  setTabOrder(Drive1, btnOK);
  setTabOrder(btnOK, btnExit);
  setTabOrder(btnExit, txtPath);
  Dir1->setFocus();

  // Load: the owner's icon, the drive and directory the process stands in.
  if (owner) setWindowIcon(owner->windowIcon());
  setCurrentDrive(directories_.startDrive());
  const std::string start = directories_.currentDirectoryOf(directories_.startDrive());
  if (!setDir1Path(start)) fillDir1(start, {});  // an unreadable start shows no subfolders
  sLastDrive_ = currentDrive();
  txtPath->setPlainText(displayText(dir1Path_));

  connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExit_Click(); });
  connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
  connect(Dir1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { Dir1_Activated(item); });

  JobThread::runDetached(
      this, [source = source_] { return source->drives(); },
      [this](std::vector<std::string> drives) { listDrives(drives); });
}

void MoveAsDialog::listDrives(const std::vector<std::string>& drives) {
  // The drive that holds the open directory becomes the current one, and
  // the directory stays open, now under that drive.
  directories_ = DriveDirectories(drives, currentDirectory_);
  const std::string drive = driveOfPath(drives, dir1Path_);
  directories_.remember(drive, dir1Path_);
  {
    const QSignalBlocker quiet(Drive1);
    Drive1->clear();
    for (const std::string& d : directories_.drives()) Drive1->addItem(displayText(d), toBytes(d));
    setCurrentDrive(drive);
  }
  sLastDrive_ = drive;
  fillDir1(dir1Path_, dir1Children_);
  drivesListed_ = true;
}

MoveAsDialog::~MoveAsDialog() = default;

void MoveAsDialog::subShow(std::string& sSelectedDir) {
  placeDialogOver(*this, ownerGeometry_());
  exec();
  if (isVisible()) {
    // The modal loop ended without a button: the program is quitting.
    // Nothing is chosen then, whatever the last use left in bOK.
    hide();
    sSelectedDir.clear();
    return;
  }
  sSelectedDir = bOK_ ? dir1Path_ : std::string();
}

void MoveAsDialog::btnOK_Click() {
  bOK_ = true;
  hide();
}

void MoveAsDialog::btnExit_Click() {
  bOK_ = false;
  hide();
}

void MoveAsDialog::reject() { btnExit_Click(); }

void MoveAsDialog::Drive1_Change() {
  const std::string drive = currentDrive();
  if (auto r = setDir1Path(directories_.currentDirectoryOf(drive)); !r) {
    showError(r.error());
    // Setting the drive it already shows raises no change, so a restored
    // drive that fails too ends here after its own message.
    setCurrentDrive(sLastDrive_);
    return;
  }
  sLastDrive_ = drive;
}

void MoveAsDialog::Dir1_Change() { txtPath->setPlainText(displayText(dir1Path_)); }

void MoveAsDialog::Dir1_Activated(QTreeWidgetItem* item) {
  if (!item) return;
  const std::string path = fromBytes(item->data(0, kPathRole).toByteArray());
  // A folder that cannot be opened is reported, and the open one stays.
  if (auto r = setDir1Path(path); !r) showError(r.error());
}

std::string MoveAsDialog::currentDrive() const { return fromBytes(Drive1->currentData().toByteArray()); }

void MoveAsDialog::setCurrentDrive(const std::string& drive) {
  const int index = Drive1->findData(toBytes(drive));
  if (index >= 0) Drive1->setCurrentIndex(index);
}

Result<void> MoveAsDialog::setDir1Path(const std::string& path) {
  auto children = source_->subdirectories(path);
  if (!children) return children.error();
  fillDir1(path, children.value());
  directories_.remember(currentDrive(), path);
  Dir1_Change();
  return {};
}

void MoveAsDialog::fillDir1(const std::string& path, const std::vector<std::string>& children) {
  dir1Path_ = path;
  dir1Children_ = children;
  Dir1->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  // The open directory's ancestors from the drive's top down, each inside
  // the one before, then its subfolders one step further in.
  const std::string drive = currentDrive().empty() ? std::string("/") : currentDrive();
  QTreeWidgetItem* parent = nullptr;
  for (const std::string& dir : pathChain(drive, path)) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Dir1);
    item->setText(0, displayText(dir == drive ? dir : lastComponent(dir)));
    item->setIcon(0, openIcon);
    item->setData(0, kPathRole, toBytes(dir));
    parent = item;
  }

  // Names in the reader's order; hidden folders left out, as file
  // managers do.
  std::vector<std::pair<QString, std::string>> shown;
  for (const std::string& name : children) {
    if (!name.empty() && name[0] != '.') shown.emplace_back(displayText(name), name);
  }
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    const int c = QString::localeAwareCompare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  const std::string prefix = path == "/" ? path : path + "/";
  for (const auto& [text, name] : shown) {
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, text);
    item->setIcon(0, closedIcon);
    item->setData(0, kPathRole, toBytes(prefix + name));
  }
  Dir1->expandAll();
  Dir1->setCurrentItem(parent);
}

QTreeWidgetItem* MoveAsDialog::dir1Item(const std::string& path) const {
  const QByteArray wanted = toBytes(path);
  for (QTreeWidgetItemIterator it(Dir1); *it; ++it) {
    if ((*it)->data(0, kPathRole).toByteArray() == wanted) return *it;
  }
  return nullptr;
}

void MoveAsDialog::showError(const Error& error) {
  messages_->show(std::string(error.description()) + "(" + std::to_string(error.number()) + ")",
                  MessageStyle::Critical);
}

}  // namespace orvane
