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
#include <cerrno>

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

  driveBox = new QComboBox(this);
  driveBox->setGeometry(8, 8, 265, 20);
  for (const std::string& drive : directories_.drives()) driveBox->addItem(displayText(drive), toBytes(drive));

  folderTree = new DirectoryTree(this);
  folderTree->setGeometry(8, 32, 265, 272);
  folderTree->setHeaderHidden(true);
  folderTree->setRootIsDecorated(false);
  folderTree->setItemsExpandable(false);
  folderTree->setExpandsOnDoubleClick(false);
  folderTree->setIndentation(12);

  pathText = new QPlainTextEdit(this);
  pathText->setGeometry(8, 312, 265, 33);
  pathText->setReadOnly(true);
  pathText->setTabChangesFocus(true);
  pathText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pathText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Reads like a label: the button face behind the text.
  QPalette pathPalette = pathText->palette();
  pathPalette.setColor(QPalette::Base, pathPalette.color(QPalette::Button));
  pathText->setPalette(pathPalette);

  okButton = new QPushButton(QStringLiteral("フォルダ移動開始"), this);
  okButton->setGeometry(8, 352, 137, 25);
  cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
  cancelButton->setGeometry(200, 352, 73, 25);
  // Neither button is pressed by Enter from elsewhere in the dialog.
  for (QPushButton* b : {okButton, cancelButton}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  setTabOrder(folderTree, driveBox);
  setTabOrder(driveBox, okButton);
  setTabOrder(okButton, cancelButton);
  setTabOrder(cancelButton, pathText);
  folderTree->setFocus();

  // Load: the owner's icon, the drive and directory the process stands in.
  if (owner) setWindowIcon(owner->windowIcon());
  setCurrentDrive(directories_.startDrive());
  const std::string start = directories_.currentDirectoryOf(directories_.startDrive());
  lastDrive_ = currentDrive();
  // Open at once; its subfolders follow (an unreadable start shows none).
  fillFolderTree(start, {});
  openFolder(start, Listing::Start);

  connect(okButton, &QPushButton::clicked, this, [this] { choose(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(driveBox, &QComboBox::currentIndexChanged, this, [this] { openDrive(); });
  // A click or an arrow key chooses; a double-click or Enter opens as well.
  connect(folderTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    highlightMoved_ = true;
    highlight(item);
  });
  connect(folderTree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { openItem(item); });

  JobThread::runDetached(
      this, [source = source_] { return source->drives(); },
      [this](std::vector<std::string> drives) { listDrives(drives); });
}

void MoveAsDialog::listDrives(const std::vector<std::string>& drives) {
  // The drive that holds the open directory becomes the current one, and
  // the directory stays open, now under that drive.
  directories_ = DriveDirectories(drives, currentDirectory_);
  const std::string drive = driveOfPath(drives, folder_);
  directories_.remember(drive, folder_);
  {
    const QSignalBlocker quiet(driveBox);
    driveBox->clear();
    for (const std::string& d : directories_.drives()) driveBox->addItem(displayText(d), toBytes(d));
    setCurrentDrive(drive);
  }
  lastDrive_ = drive;
  fillFolderTree(folder_, subfolders_, choice_);
  drivesListed_ = true;
}

MoveAsDialog::~MoveAsDialog() = default;

std::optional<std::string> MoveAsDialog::pick() {
  placeDialogOver(*this, ownerGeometry_());
  exec();
  if (isVisible()) {
    // The modal loop ended without a button: the program is quitting.
    // Nothing is chosen then, whatever the last use chose.
    hide();
    return std::nullopt;
  }
  if (!chosen_) return std::nullopt;
  return choice_;
}

void MoveAsDialog::choose() {
  chosen_ = true;
  hide();
}

void MoveAsDialog::cancel() {
  chosen_ = false;
  hide();
}

void MoveAsDialog::reject() { cancel(); }

void MoveAsDialog::openDrive() { openFolder(directories_.currentDirectoryOf(currentDrive()), Listing::Drive); }

void MoveAsDialog::highlight(QTreeWidgetItem* item) {
  const QByteArray path = item ? item->data(0, kPathRole).toByteArray() : QByteArray();
  if (path.isEmpty()) return;  // none while the tree is filled, or the waiting mark
  choice_ = fromBytes(path);
  pathText->setPlainText(displayText(choice_));
}

void MoveAsDialog::openItem(QTreeWidgetItem* item) {
  if (!item) return;
  const std::string path = fromBytes(item->data(0, kPathRole).toByteArray());
  if (!path.empty()) openFolder(path, Listing::Folder);  // not the waiting mark
}

std::string MoveAsDialog::currentDrive() const { return fromBytes(driveBox->currentData().toByteArray()); }

void MoveAsDialog::setCurrentDrive(const std::string& drive) {
  const int index = driveBox->findData(toBytes(drive));
  if (index >= 0) driveBox->setCurrentIndex(index);
}

void MoveAsDialog::openFolder(const std::string& path, Listing why) {
  const std::uint64_t ticket = ++listings_;
  highlightMoved_ = false;
  waitingFor_ = path;
  markWaiting();
  const std::string drive = currentDrive();
  const bool started = JobThread::runDetached(
      this, [source = source_, path] { return source->subdirectories(path); },
      [this, ticket, path, why, drive](const Result<std::vector<std::string>>& children) {
        if (ticket == listings_) folderListed(path, why, drive, children);
      });
  if (!started) folderListed(path, why, drive, Error::fromErrno(EAGAIN, path));
}

void MoveAsDialog::folderListed(const std::string& path, Listing why, const std::string& drive,
                              const Result<std::vector<std::string>>& children) {
  waitingFor_.clear();
  if (!children) {
    // The open folder stays, no longer waiting; the one that failed is not
    // the choice.
    fillFolderTree(folder_, subfolders_, choice_ == path ? std::string() : choice_);
    if (why == Listing::Start) return;
    // A folder or drive that cannot be opened is reported.
    showError(children.error());
    // Setting the drive it already shows raises no change, so a restored
    // drive that fails too ends here after its own message.
    if (why == Listing::Drive) setCurrentDrive(lastDrive_);
    return;
  }
  // A drive change wins only when its listing answers; a folder's answer
  // takes the drive list back from a drive change it replaced.
  const std::string shownDrive = why == Listing::Drive ? drive : lastDrive_;
  if (currentDrive() != shownDrive) {
    const QSignalBlocker quiet(driveBox);
    setCurrentDrive(shownDrive);
  }
  lastDrive_ = shownDrive;
  // The folder opened is the choice, unless the user has moved on meanwhile.
  fillFolderTree(path, children.value(), highlightMoved_ ? choice_ : std::string());
  directories_.remember(shownDrive, path);
}

void MoveAsDialog::markWaiting() {
  delete waitingMark_;
  waitingMark_ = nullptr;
  if (waitingFor_.empty()) return;
  // Under the folder being opened, or after the tree for a drive's.
  QTreeWidgetItem* folder = folderItem(waitingFor_);
  waitingMark_ = folder ? new QTreeWidgetItem(folder) : new QTreeWidgetItem(folderTree);
  waitingMark_->setText(0, QStringLiteral("読み込み中…"));
  waitingMark_->setFlags(Qt::NoItemFlags);
  folderTree->expandAll();
}

void MoveAsDialog::fillFolderTree(const std::string& path, const std::vector<std::string>& children,
                                  const std::string& kept) {
  folder_ = path;
  subfolders_ = children;
  // Quiet while the tree is made again: the highlight is set at the end.
  const QSignalBlocker quiet(folderTree);
  folderTree->clear();
  waitingMark_ = nullptr;  // went with the rest
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

  // The open directory's ancestors from the drive's top down, each inside
  // the one before, then its subfolders one step further in.
  // Of the drive whose tree this is, which a drive change still waiting
  // for its listing has not replaced.
  const std::string drive = lastDrive_.empty() ? std::string("/") : lastDrive_;
  QTreeWidgetItem* parent = nullptr;
  for (const std::string& dir : pathChain(drive, path)) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(folderTree);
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
  folderTree->expandAll();
  QTreeWidgetItem* highlighted = kept.empty() ? nullptr : folderItem(kept);
  if (!highlighted) highlighted = parent;
  folderTree->setCurrentItem(highlighted);
  highlight(highlighted);
  markWaiting();
}

QTreeWidgetItem* MoveAsDialog::folderItem(const std::string& path) const {
  const QByteArray wanted = toBytes(path);
  for (QTreeWidgetItemIterator it(folderTree); *it; ++it) {
    if ((*it)->data(0, kPathRole).toByteArray() == wanted) return *it;
  }
  return nullptr;
}

void MoveAsDialog::showError(const Error& error) {
  messages_->show(std::string(error.description()) + "(" + std::to_string(error.number()) + ")",
                  MessageStyle::Critical);
}

}  // namespace orvane
