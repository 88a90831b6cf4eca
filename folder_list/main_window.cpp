#include "folder_list/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <optional>

#include "dialogs/about_box.h"
#include "dialogs/move_as_dialog.h"
#include "folder_list/column_sort.h"
#include "folder_list/csv_export.h"
#include "folder_list/measure_again.h"
#include "folder_list/report_list_model.h"
#include "folder_list/row_actions.h"
#include "folder_list/zero_cut.h"
#include "platform/file_manager.h"
#include "platform/posix/drives.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/qt/folder_chooser.h"
#include "platform/qt/image_list.h"
#include "platform/qt/input_blocker.h"
#include "platform/qt/paint_throttle.h"
#include "platform/qt/qt_collation.h"
#include "platform/qt/qt_file_manager.h"
#include "platform/qt/qt_save_dialog.h"
#include "platform/qt/qt_seams.h"
#include "platform/qt/report_list.h"
#include "platform/qt/status_text.h"
#include "platform/twips.h"

namespace orvane {

namespace {

constexpr int kMinOuterWidthPx = 480;
constexpr int kMinOuterHeightPx = 320;
constexpr int kDesignedClientWidthPx = 545;
constexpr int kDesignedClientHeightPx = 369;
constexpr double kListMarginTwips = 100;
constexpr qint64 kProgressDelayMs = 500;

}  // namespace

FrmM::FrmM(FrmMSeams seams, QWidget* parent) : QMainWindow(parent), seams_(std::move(seams)) {
  if (!seams_.folderServiceFactory) {
    seams_.folderServiceFactory = []() -> Result<std::unique_ptr<FolderService>> { return makePosixFolderService(); };
  }
  if (!seams_.messages) {
    ownMessages_ = std::make_unique<QtMessageBoxes>(this);
    seams_.messages = ownMessages_.get();
  }
  if (!seams_.alert) {
    ownAlert_ = std::make_unique<QtAlert>();
    seams_.alert = ownAlert_.get();
  }
  if (!seams_.fileManager) {
    ownFileManager_ = makeDesktopFileManager();
    seams_.fileManager = ownFileManager_.get();
  }
  // The destination picker is made on first use (mnuOpeZeroCut_Click).
  if (!seams_.saveDialog) {
    ownSaveDialog_ = std::make_unique<QtSaveDialog>(this);
    seams_.saveDialog = ownSaveDialog_.get();
  }
  if (!seams_.folderChooser) {
    ownFolderChooser_ = std::make_unique<QtFolderChooser>(this);
    seams_.folderChooser = ownFolderChooser_.get();
  }
  rows_.setCollator(qtTextCollator());

  setWindowTitle(QStringLiteral("Orvane - Directory Size View"));
  setWindowIcon(programIcon());

  // The client area below the menu bar: the list with its margins, then the
  // status bar docked at the bottom.
  client_ = new QWidget(this);
  setCentralWidget(client_);
  lsvM_ = new ReportListView(client_);
  model_ = new ReportListModel(rows_, this);
  lsvM_->setModel(model_);
  lsvM_->setIconSize(QSize(16, 16));
  for (int c = 0; c < kReportColumnCount; ++c) {
    lsvM_->header()->resizeSection(c, pixelsFromTwips(kReportColumns[c].widthTwips));
  }
  connect(lsvM_, &ReportListView::filesDropped, this, [this](const QList<QByteArray>& dropped) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(dropped.size()));
    for (const QByteArray& p : dropped) paths.emplace_back(p.constData(), static_cast<std::size_t>(p.size()));
    // Handled once the drop event has returned, so the file manager's drag
    // ends at once and does not wait for the folders to be measured.
    QMetaObject::invokeMethod(this, [this, paths] { lsvM_OLEDragDrop(paths); }, Qt::QueuedConnection);
  });
  connect(lsvM_, &ReportListView::columnClicked, this, [this](int index) { lsvM_ColumnClick(index); });
  rowActions_ = new RowActions(*lsvM_, rows_,
                               {*seams_.fileManager, *seams_.messages, [this](std::vector<std::uint64_t> ids) {
                                  QMetaObject::invokeMethod(
                                      this, [this, ids] { measureAgain(ids, rows_, {*this, seams_.folderServiceFactory}); },
                                      Qt::QueuedConnection);
                                },
                                [this](int column) { lsvM_ColumnClick(column); }});
  lsvM_->setAccessibleName(QStringLiteral("フォルダの一覧"));
  lsvM_->setAccessibleDescription(
      QStringLiteral("追加したフォルダとそのサイズ。Enter で開く、F5 で再計測、Delete でリストから削除"));

  stbM_ = new QStatusBar(this);
  stbM_->setSizeGripEnabled(true);
  statusLabel_ = new StatusText(stbM_);
  progressLabel_ = new QLabel(stbM_);
  progressLabel_->setTextFormat(Qt::PlainText);
  progressLabel_->hide();
  statusLabel_->setAccessibleName(QStringLiteral("状態"));
  statusLabel_->setAccessibleDescription(QStringLiteral("追加の進み具合"));
  progressLabel_->setAccessibleName(QStringLiteral("計測中のファイル数とバイト数"));
  stbM_->addWidget(statusLabel_, 1);
  stbM_->addPermanentWidget(progressLabel_);
  setStatusBar(stbM_);

  createMenus();

  setMinimumSize(kMinOuterWidthPx, kMinOuterHeightPx);
  resize(kDesignedClientWidthPx, kDesignedClientHeightPx + menuBar()->sizeHint().height());
  // The list is what the keys work on from the start.
  lsvM_->setFocus();
}

FrmM::~FrmM() {
  // The view and its model read the row store, which goes with this object:
  // they go first.
  delete client_;
  delete model_;
}

void FrmM::createMenus() {
  mnuFile = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  mnuFileAdd = mnuFile->addAction(QStringLiteral("フォルダを追加(&A)..."));
  mnuFileAdd->setShortcut(QKeySequence::Open);
  mnuFileExport = mnuFile->addAction(QStringLiteral("CSVで書き出し(&C)..."));
  mnuOpe = menuBar()->addMenu(QStringLiteral("操作(&O)"));
  mnuOpeZeroCut = mnuOpe->addAction(QStringLiteral("サイズが0バイトのフォルダを別の場所に移動する(&M)..."));
  mnuOpeCls = mnuOpe->addAction(QStringLiteral("すべてクリア(&C)"));
  mnuVersion = menuBar()->addAction(QStringLiteral("バージョン情報(&V)..."));

  connect(mnuFileAdd, &QAction::triggered, this, &FrmM::mnuFileAdd_Click);
  connect(mnuFileExport, &QAction::triggered, this, &FrmM::mnuFileExport_Click);
  connect(mnuOpeZeroCut, &QAction::triggered, this, &FrmM::mnuOpeZeroCut_Click);
  connect(mnuOpeCls, &QAction::triggered, this, &FrmM::mnuOpeCls_Click);
  connect(mnuVersion, &QAction::triggered, this, &FrmM::mnuVersion_Click);
}

QString FrmM::statusText() const { return statusLabel_->text(); }
bool FrmM::progressShown() const { return progressLabel_->isVisible(); }

void FrmM::subSetEnabled(bool bEnabled) {
  lsvM_->setEnabled(bEnabled);
  setWaitPointer(!bEnabled);
}

double FrmM::outerLeftTwips() const { return frameGeometry().x() * kTwipsPerPixel; }
double FrmM::outerTopTwips() const { return frameGeometry().y() * kTwipsPerPixel; }
double FrmM::clientWidthTwips() const { return width() * kTwipsPerPixel; }
double FrmM::clientHeightTwips() const {
  const int menuHeight = menuBar()->isVisible() ? menuBar()->height() : 0;
  return (height() - menuHeight) * kTwipsPerPixel;
}

OwnerGeometry FrmM::ownerGeometry() const {
  return {static_cast<float>(outerLeftTwips()), static_cast<float>(outerTopTwips()),
          static_cast<float>(clientWidthTwips()), static_cast<float>(clientHeightTwips())};
}

void FrmM::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layoutList();
}

void FrmM::layoutList() {
  if (isMinimized()) return;
  // The minimum outer size is held by the window's minimum size; the list
  // keeps a 100-twip margin on the left, top and right and above the status
  // bar, which lies outside the central widget.
  const double widthTwips = client_->width() * kTwipsPerPixel;
  const double heightTwips = client_->height() * kTwipsPerPixel;
  const int left = pixelsFromTwips(kListMarginTwips);
  const int top = pixelsFromTwips(kListMarginTwips);
  const int w = std::max(0, pixelsFromTwips(widthTwips - 2 * kListMarginTwips));
  const int h = std::max(0, pixelsFromTwips(heightTwips - 2 * kListMarginTwips));
  lsvM_->setGeometry(left, top, w, h);
}

void FrmM::closeEvent(QCloseEvent* event) {
  // Whatever is running stops: a size query is cancelled and a drop ends at
  // its next step, so nothing keeps the process alive.
  closing_ = true;
  for (const auto& query : queries_) query->control.cancel = true;
  event->accept();
  QApplication::quit();
}

// --- Drop ------------------------------------------------------------------

void FrmM::lsvM_OLEDragDrop(const std::vector<std::string>& paths) {
  if (closing_) return;
  // A second drop arriving in a yield of the first shares its pacing.
  std::optional<PaintThrottle> throttle;
  if (!throttle_) {
    model_->setDeferAppends(true);
    // The status line ticks ten times a second; the list shows its new rows
    // twice a second, as repainting it costs some milliseconds each time.
    throttle_ = &throttle.emplace(this, [this] { model_->flushAppends(); }, 100, 500);
  }
  handleDrop(paths, rows_, {*this, seams_.folderServiceFactory});
  if (throttle) {
    throttle_ = nullptr;
    model_->setDeferAppends(false);
  }
}

void FrmM::giveFocus() {
  activateWindow();
  setFocus();
}

void FrmM::setWaitPointer(bool wait) {
  if (wait) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void FrmM::setStatusText(const std::string& text) { statusLabel_->setText(text); }

void FrmM::yieldOnce() {
  if (throttle_) {
    throttle_->yield();
  } else {
    QCoreApplication::processEvents();
  }
}

void FrmM::beginQueryWait(SizeQueryControl& control) {
  // The window keeps painting and answering the window manager during the
  // walk, but takes no input, so no command runs in the middle of it.
  auto query = std::make_unique<RunningQuery>(control, inputBlocker_);
  control.pump = [this, &query = *query] { pumpDuringQuery(query); };
  query->clock.start();
  if (closing_) control.cancel = true;
  queries_.push_back(std::move(query));
}

void FrmM::endQueryWait(SizeQueryControl& control) {
  std::erase_if(queries_, [&](const auto& query) { return &query->control == &control; });
  // A query this one ran inside goes on and shows its own counts.
  if (queries_.empty()) progressLabel_->hide();
}

void FrmM::pumpDuringQuery(RunningQuery& query) {
  InputBlocker::pump();
  if (query.clock.elapsed() < kProgressDelayMs) return;
  if (!query.progressShown) {
    // A walk this long is worth a look at the list: the folder being
    // measured shows as its row, the drop's earlier rows above it.
    query.progressShown = true;
    model_->flushAppends();
  }
  const QLocale locale(QLocale::Japanese, QLocale::Japan);
  progressLabel_->setText(QStringLiteral("%1 ファイル  %2 バイト")
                              .arg(locale.toString(static_cast<qulonglong>(query.control.files.load())),
                                   locale.toString(static_cast<qulonglong>(query.control.bytes.load()))));
  progressLabel_->show();
}

// --- Commands --------------------------------------------------------------

void FrmM::lsvM_ColumnClick(int columnIndex) { sortOnColumnClick(rows_, columnIndex); }

void FrmM::mnuFileAdd_Click() {
  const std::vector<std::string> chosen = seams_.folderChooser->chooseFolders();
  // Handled as a drop is, once the chooser has gone.
  if (!chosen.empty()) {
    QMetaObject::invokeMethod(this, [this, chosen] { lsvM_OLEDragDrop(chosen); }, Qt::QueuedConnection);
  }
}

void FrmM::mnuFileExport_Click() {
  exportList(rows_, {*this, *seams_.saveDialog, *seams_.messages});
}

void FrmM::mnuOpeZeroCut_Click() {
  if (!seams_.picker) {
    // Made once and kept as a child of the window: later uses find the
    // drive, directory and result the last one left.
    seams_.picker = new MoveAsDialog(this, [this] { return ownerGeometry(); }, makePosixDriveSource(), ownMessages_ ? nullptr : seams_.messages);
  }
  runZeroCut(rows_, {*this, *seams_.picker, seams_.folderServiceFactory, *seams_.messages, *seams_.fileManager});
}

void FrmM::mnuOpeCls_Click() {
  if (!rows_.empty()) rows_.clear();
  seams_.alert->beep();
}

void FrmM::mnuVersion_Click() {
  FrmVersion frmVersion(this);
  frmVersion.placeOver(ownerGeometry());
  frmVersion.exec();
}

}  // namespace orvane
