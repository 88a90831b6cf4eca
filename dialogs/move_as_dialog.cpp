#include "dialogs/move_as_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>

#include "dialogs/dialog_placement.h"
#include "platform/qt/job_thread.h"
#include "platform/qt/qt_seams.h"

namespace orvane {

namespace {

const QString kInstruction = QStringLiteral("移動先のフォルダを選択してください。");
// The dialog's designed size, larger when its texts need more.
constexpr int kClientWidthPx = 280;
constexpr int kClientHeightPx = 382;
constexpr int kPathRole = Qt::UserRole;  // the directory's native bytes

QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string fromBytes(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

// The directory list: folders indented under their parents, with no
// expand and collapse marks, since every level shown is always open. It
// takes the height the other controls leave.
class DirectoryTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  QSize sizeHint() const override { return {QTreeWidget::sizeHint().width(), 8 * fontMetrics().lineSpacing()}; }

 protected:
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

// The path of the folder chosen, in two lines; a longer one scrolls.
class PathBox : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  QSize sizeHint() const override {
    const int margins = 2 * (static_cast<int>(document()->documentMargin()) + frameWidth());
    return {QPlainTextEdit::sizeHint().width(), 2 * fontMetrics().lineSpacing() + margins + 1};
  }
  QSize minimumSizeHint() const override { return {QPlainTextEdit::minimumSizeHint().width(), sizeHint().height()}; }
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
  setWindowTitle(kInstruction);
  makeControls();
  layOut();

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

void MoveAsDialog::makeControls() {
  instruction = new QLabel(kInstruction, this);
  instruction->setWordWrap(true);

  driveBox = new QComboBox(this);
  // A long mount path is cut in the box, not made its width; the list shows it whole.
  driveBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  for (const std::string& drive : directories_.drives()) driveBox->addItem(displayText(drive), toBytes(drive));

  folderTree = new DirectoryTree(this);
  folderTree->setHeaderHidden(true);
  folderTree->setRootIsDecorated(false);
  folderTree->setItemsExpandable(false);
  folderTree->setExpandsOnDoubleClick(false);
  folderTree->setIndentation(12);
  // A long name scrolls rather than being cut short.
  folderTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  folderTree->header()->setStretchLastSection(false);
  instruction->setBuddy(folderTree);
  // What a screen reader says of each, the path box by what it shows.
  driveBox->setAccessibleName(QStringLiteral("ドライブ"));
  folderTree->setAccessibleName(QStringLiteral("移動先のフォルダ"));
  folderTree->setAccessibleDescription(
      QStringLiteral("クリックか矢印キーで選んだフォルダに移動します。Enter かダブルクリックで開いて中のフォルダを表示"));

  pathText = new PathBox(this);
  pathText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pathText->setReadOnly(true);
  pathText->setTabChangesFocus(true);
  pathText->setAccessibleName(QStringLiteral("選んだフォルダ"));
  pathText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Reads like a label: the button face behind the text.
  QPalette pathPalette = pathText->palette();
  pathPalette.setColor(QPalette::Base, pathPalette.color(QPalette::Button));
  pathText->setPalette(pathPalette);

  okButton = new QPushButton(QStringLiteral("フォルダ移動開始"), this);
  cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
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
}

void MoveAsDialog::layOut() {
  // The designed margins and widths: the controls 265 pixels wide from 8 in,
  // the buttons at either end.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 7, 5);
  column->addWidget(instruction);
  column->addWidget(driveBox);
  column->addWidget(folderTree, 1);
  column->addWidget(pathText);
  auto* buttons = new QHBoxLayout;
  okButton->setMinimumWidth(137);
  cancelButton->setMinimumWidth(73);
  buttons->addWidget(okButton);
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  column->addLayout(buttons);
  fitSize();
}

void MoveAsDialog::fitSize() {
  // Not resizable: the designed size, or what the texts need in the font of
  // the day if that is more, within the screen (less its frame) as long as
  // the tree can give up the room.
  QLayout* column = layout();
  column->invalidate();
  const QSize wanted = column->totalSizeHint();
  const QSize least = column->totalMinimumSize();
  QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (const QScreen* shownOn = screen()) {
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    room = shownOn->availableGeometry().size() - QSize(2 * titleBar, 3 * titleBar);
  }
  const int width = std::max(least.width(), std::min(room.width(), std::max(kClientWidthPx, wanted.width())));
  const int preferred = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : wanted.height();
  // The instruction wrapped at this width needs its lines whatever the room.
  const QMargins margins = column->contentsMargins();
  const int instructionLines = instruction->heightForWidth(width - margins.left() - margins.right()) -
                               instruction->minimumSizeHint().height();
  const int leastHeight = least.height() + std::max(0, instructionLines);
  setFixedSize(width, std::max(leastHeight, std::min(room.height(), std::max(kClientHeightPx, preferred))));
}

void MoveAsDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && layout()) fitSize();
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
  fitSize();  // to the screen it now opens on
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
  messages_->show(std::string(error.description()) + "(" + std::to_string(messageNumber(error)) + ")",
                  MessageStyle::Critical);
}

}  // namespace orvane
