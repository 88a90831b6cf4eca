#include "folder_list/main_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <optional>

#include "dialogs/about_box.h"
#include "folder_list/add_folders_job.h"
#include "folder_list/column_sort.h"
#include "folder_list/csv_export.h"
#include "folder_list/export_job.h"
#include "folder_list/job_stack.h"
#include "folder_list/move_job.h"
#include "folder_list/relocation_undo.h"
#include "folder_list/zero_cut.h"
#include "folder_list/history_link.h"
#include "folder_list/report_list_model.h"
#include "folder_list/row_actions.h"
#include "folder_list/window_layout.h"
#include "folder_list/zero_cut.h"
#include "platform/destination_picker.h"
#include "platform/file_manager.h"
#include "platform/move_review.h"
#include "platform/save_dialog.h"
#include "platform/qt/image_list.h"
#include "platform/qt/job_thread.h"
#include "platform/qt/qt_seams.h"
#include "platform/qt/report_list.h"
#include "platform/qt/status_text.h"
#include "platform/twips.h"

namespace orvane {

namespace {

constexpr int kMinOuterWidthPx = 480;
constexpr int kMinOuterHeightPx = 320;
constexpr qint64 kProgressDelayMs = 500;
// The counts of a walk tick ten times a second; rows appended while folders
// are taken in reach the view twice a second, as a view told of every row
// on its own redoes its layout each time.
constexpr int kProgressTickMs = 100;
constexpr int kAppendBatchMs = 500;
// How long a close waits for the settings file to take the window's layout.
constexpr int kKeepLayoutDeadlineMs = 500;

}  // namespace

MainWindow::MainWindow(MainWindowSeams seams, QWidget* parent) : QMainWindow(parent), seams_(std::move(seams)) {
  messages_ = seams_.messages.in(*this);
  alert_ = seams_.alert.in(*this);
  fileManager_ = seams_.fileManager.in(*this);
  saveDialog_ = seams_.saveDialog.in(*this);
  folderChooser_ = seams_.folderChooser.in(*this);
  if (seams_.collator) rows_.setCollator(seams_.collator);

  jobs_ = new JobStack(this);
  connect(jobs_, &JobStack::emptied, this, [this] {
    appendTimer_.stop();
    model_->setDeferAppends(false);
    emit jobsEnded();
  });
  progressTimer_.setInterval(kProgressTickMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { showWalkCounts(); });
  appendTimer_.setInterval(kAppendBatchMs);
  connect(&appendTimer_, &QTimer::timeout, this, [this] { model_->flushAppends(); });

  setWindowTitle(QStringLiteral("Orvane - Directory Size View"));
  setWindowIcon(programIcon());

  // The client area below the menu bar: the list with its margins, then the
  // status bar docked at the bottom.
  client_ = new QWidget(this);
  setCentralWidget(client_);
  list_ = new ReportListView(client_);
  model_ = new ReportListModel(rows_, this);
  list_->setModel(model_);
  list_->setIconSize(QSize(16, 16));
  fitColumns(*list_);
  connect(list_, &ReportListView::filesDropped, this, [this](const QList<QByteArray>& dropped) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(dropped.size()));
    for (const QByteArray& p : dropped) paths.emplace_back(p.constData(), static_cast<std::size_t>(p.size()));
    // Handled once the drop event has returned, so the file manager's drag
    // ends at once and does not wait for the folders to be measured.
    QMetaObject::invokeMethod(this, [this, paths] { dropFolders(paths); }, Qt::QueuedConnection);
  });
  connect(list_, &ReportListView::columnClicked, this, [this](int index) { sortByColumn(index); });
  list_->setAccessibleName(QStringLiteral("フォルダの一覧"));
  list_->setAccessibleDescription(
      QStringLiteral("追加したフォルダとそのサイズ。Enter で開く、F5 で再計測、Delete でリストから削除"));

  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(true);
  statusLabel_ = new StatusText(status);
  progressLabel_ = new QLabel(status);
  progressLabel_->setTextFormat(Qt::PlainText);
  progressLabel_->hide();
  statusLabel_->setAccessibleName(QStringLiteral("状態"));
  statusLabel_->setAccessibleDescription(QStringLiteral("追加の進み具合"));
  progressLabel_->setAccessibleName(QStringLiteral("計測中のファイル数とバイト数"));
  status->addWidget(statusLabel_, 1);
  status->addPermanentWidget(progressLabel_);
  createStopControls(status);
  setStatusBar(status);

  createMenus();
  if (seams_.keepHistory) {
    history_ = new HistoryLink(rows_, list_, this, *messages_,
                               [this](const QString& notice) { setStatusText(notice.toStdString()); });
    menuBar()->insertMenu(aboutAction, history_->menu());
  }
  // After the history, whose commands on the list go into its context menu.
  rowActions_ = new RowActions(*list_, rows_,
                               {*fileManager_, *messages_,
                                [this](const std::vector<std::uint64_t>& ids) {
                                  IntakeRequest request{{}, RowPlacement::ReplaceInPlace};
                                  for (std::uint64_t id : ids) {
                                    if (const std::size_t row = rows_.indexOfId(id); row < rows_.count())
                                      request.paths.push_back(rows_.at(row).path);
                                  }
                                  addFolders(std::move(request));
                                },
                                [this](int column) { sortByColumn(column); }});

  setMinimumSize(kMinOuterWidthPx, kMinOuterHeightPx);
  restoreLayout();
  // The list is what the keys work on from the start.
  list_->setFocus();
}

MainWindow::~MainWindow() {
  // The jobs act on the rows and the window; threads they leave behind know
  // neither.
  delete jobs_;
  // The view and its model read the row store, which goes with this object:
  // they go first.
  delete history_;  // records what is queued, before the rows go
  delete client_;
  delete model_;
}

void MainWindow::createMenus() {
  fileMenu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
  addFoldersAction = fileMenu->addAction(QStringLiteral("フォルダを追加(&A)..."));
  addFoldersAction->setShortcut(QKeySequence::Open);
  exportAction = fileMenu->addAction(QStringLiteral("CSVで書き出し(&C)..."));
  fileMenu->addSeparator();
  quitAction = fileMenu->addAction(QStringLiteral("終了(&X)"));
  // Ctrl+Q where the desktop's keys give none (a platform of Windows keys).
  QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
  if (quitKeys.isEmpty()) quitKeys = {QKeySequence(Qt::CTRL | Qt::Key_Q)};
  quitAction->setShortcuts(quitKeys);
  quitAction->setMenuRole(QAction::QuitRole);
  operationsMenu = menuBar()->addMenu(QStringLiteral("操作(&O)"));
  moveZeroByteAction = operationsMenu->addAction(QStringLiteral("サイズが0バイトのフォルダを別の場所に移動する(&M)..."));
  undoAction = operationsMenu->addAction(QStringLiteral("移動を元に戻す(&U)"));
  undoAction->setShortcut(QKeySequence::Undo);
  undoAction->setEnabled(false);  // until a relocation has moved something
  clearAction = operationsMenu->addAction(QStringLiteral("すべてクリア(&C)"));
  aboutAction = menuBar()->addAction(QStringLiteral("バージョン情報(&V)..."));

  connect(addFoldersAction, &QAction::triggered, this, &MainWindow::chooseFolders);
  connect(exportAction, &QAction::triggered, this, &MainWindow::exportCsv);
  connect(quitAction, &QAction::triggered, this, &QWidget::close);
  connect(moveZeroByteAction, &QAction::triggered, this, &MainWindow::moveZeroByteFolders);
  connect(undoAction, &QAction::triggered, this, &MainWindow::undoMove);
  connect(clearAction, &QAction::triggered, this, &MainWindow::clearList);
  connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
}

void MainWindow::createStopControls(QStatusBar* status) {
  // Escape belongs to the window only while folders are measured, and never
  // to a dialog or menu open over it (windows of their own).
  stopAction = new QAction(QStringLiteral("計測を中止"), this);
  stopAction->setShortcut(Qt::Key_Escape);
  stopAction->setShortcutContext(Qt::WindowShortcut);
  stopAction->setEnabled(false);
  addAction(stopAction);
  connect(stopAction, &QAction::triggered, this, &MainWindow::stopMeasuring);
  stopButton_ = new QToolButton(status);
  stopButton_->setText(QStringLiteral("中止"));
  stopButton_->setToolTip(QStringLiteral("計測を中止 (Esc)"));
  stopButton_->setAccessibleName(QStringLiteral("計測を中止"));
  stopButton_->setAccessibleDescription(
      QStringLiteral("計測中のフォルダとまだ計測していないフォルダを計測しません。Esc でも中止"));
  stopButton_->hide();
  status->addPermanentWidget(stopButton_);
  connect(stopButton_, &QToolButton::clicked, stopAction, &QAction::trigger);
}

QString MainWindow::statusText() const { return statusLabel_->text(); }
bool MainWindow::progressShown() const { return progressLabel_->isVisible(); }
QString MainWindow::progressText() const { return progressLabel_->text(); }

void MainWindow::setBusy(bool busy) {
  list_->setEnabled(!busy);
  // Disabled, the list gave the focus up, to the window itself (giveFocus)
  // or to nothing, where no key does anything: it takes it back, unless the
  // user has put it elsewhere. In a window not active this only chooses the
  // widget that has the focus when it is.
  if (!busy) {
    QWidget* focus = focusWidget();
    if (!focus || focus == this || focus == stopButton_) list_->setFocus();
  }
  setWaitPointer(busy);
  // Every command ends here: a relocation may have left something to undo.
  if (undoAction) undoAction->setEnabled(!busy && !rows_.lastRelocation().empty());
}

double MainWindow::outerLeftTwips() const { return frameGeometry().x() * kTwipsPerPixel; }
double MainWindow::outerTopTwips() const { return frameGeometry().y() * kTwipsPerPixel; }
double MainWindow::clientWidthTwips() const { return width() * kTwipsPerPixel; }
double MainWindow::clientHeightTwips() const {
  const int menuHeight = menuBar()->isVisible() ? menuBar()->height() : 0;
  return (height() - menuHeight) * kTwipsPerPixel;
}

OwnerGeometry MainWindow::ownerGeometry() const {
  return {static_cast<float>(outerLeftTwips()), static_cast<float>(outerTopTwips()),
          static_cast<float>(clientWidthTwips()), static_cast<float>(clientHeightTwips())};
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layoutList();
}

void MainWindow::layoutList() {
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
  list_->setGeometry(left, top, w, h);
}

// After the columns have their places (the history's before the path):
// the widths the user left, and the geometry, or on a first start the
// first size. Read on the window's thread, as the settings of the chooser
// and the save dialog are when they are made: before the window shows, or
// it would show elsewhere first.
void MainWindow::restoreLayout() {
  const KeptLayout kept = readKeptLayout();
  takeColumnWidths(*list_->header(), kept.header);
  if (kept.geometry.isEmpty() || !restoreGeometry(kept.geometry)) {
    resize(firstWindowSize(*list_, menuBar()->sizeHint().height(), screen()->availableGeometry()));
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Every job stops: a walk is cancelled, or left behind if it hangs in the
  // file system; a relocation finishes or undoes the folder in hand. The
  // program ends when the last job has gone and the layout is kept.
  event->accept();
  if (closing_) return;
  closing_ = true;
  keepLayout();
  connect(jobs_, &JobStack::emptied, this, [this] {
    jobsGone_ = true;
    endWhenDone();
  });
  jobs_->cancelAll();
}

// The settings file is written on a thread of its own, as the file system
// it is on may not answer; the program ends without it after a while.
void MainWindow::keepLayout() {
  const KeptLayout kept{saveGeometry(), list_->header()->saveState()};
  const bool started = JobThread::runDetached(
      this, [kept] { return writeKeptLayout(kept); },
      [this](bool written) {
        layoutKept_ = true;
        emit layoutWritten(written);
        endWhenDone();
      });
  if (!started) {
    layoutKept_ = true;
    return;
  }
  QTimer::singleShot(kKeepLayoutDeadlineMs, this, [this] {
    layoutKept_ = true;
    endWhenDone();
  });
}

void MainWindow::endWhenDone() {
  if (!jobsGone_ || !layoutKept_ || ended_) return;
  ended_ = true;
  QCoreApplication::quit();
}

bool MainWindow::idle() const { return jobs_->empty(); }

// --- Taking folders in -----------------------------------------------------

void MainWindow::addFolders(IntakeRequest request) {
  if (closing_) return;
  model_->setDeferAppends(true);
  if (!appendTimer_.isActive()) appendTimer_.start();
  JobProgress& progress = *this;
  jobs_->push(std::make_unique<AddFoldersJob>(std::move(request), rows_, DropSeams{*this, seams_.folderServiceFactory},
                                              progress));
}

void MainWindow::dropFolders(const std::vector<std::string>& paths) { addFolders({paths}); }

void MainWindow::giveFocus() {
  activateWindow();
  setFocus();
}

namespace {

// The wait pointer. On Wayland a still picture: Qt 6.4's Wayland client
// crashes now and then dispatching events while the cursor theme's
// animated wait pointer plays (in a dialog's loop opened during a drop);
// a pointer drawn here has one frame and nothing to animate.
QCursor waitPointer() {
  if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return QCursor(Qt::WaitCursor);
  static const QCursor still = [] {
    QPixmap hourglass(24, 24);
    hourglass.fill(Qt::transparent);
    QPainter p(&hourglass);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{5, 2}, {19, 2}, {12, 12}, {19, 22}, {5, 22}, {12, 12}}));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({{8, 19}, {16, 19}, {12, 14}}));
    return QCursor(hourglass, 12, 12);
  }();
  return still;
}

}  // namespace

void MainWindow::setWaitPointer(bool wait) {
  if (wait) {
    setCursor(waitPointer());
  } else {
    unsetCursor();
  }
}

void MainWindow::setStatusText(const std::string& text) { statusLabel_->setText(text); }

void MainWindow::measuringBegan() {
  if (measuring_++ > 0) return;
  stopAction->setEnabled(true);
  stopButton_->show();
}

void MainWindow::measuringEnded() {
  if (--measuring_ > 0) return;
  stopAction->setEnabled(false);
  stopButton_->hide();
}

void MainWindow::walkBegan(std::shared_ptr<const SizeQueryControl> walk) {
  walk_ = std::move(walk);
  walkClock_.start();
  walkCountsShown_ = false;
  progressTimer_.start();
}

void MainWindow::walkEnded() {
  walk_.reset();
  progressTimer_.stop();
  progressLabel_->hide();
}

void MainWindow::showWalkCounts() {
  if (!walk_ || walkClock_.elapsed() < kProgressDelayMs) return;
  if (!walkCountsShown_) {
    // A walk this long is worth a look at the list: the folder being
    // measured shows as its row, the earlier rows above it.
    walkCountsShown_ = true;
    model_->flushAppends();
  }
  const QLocale locale(QLocale::Japanese, QLocale::Japan);
  progressLabel_->setText(QStringLiteral("%1 ファイル  %2 バイト")
                              .arg(locale.toString(static_cast<qulonglong>(walk_->files.load())),
                                   locale.toString(static_cast<qulonglong>(walk_->bytes.load()))));
  progressLabel_->show();
}

void MainWindow::moving(std::size_t i, std::size_t n, const std::string& path) {
  progressLabel_->setText(QStringLiteral("%1 / %2  %3").arg(i).arg(n).arg(displayText(path)));
  progressLabel_->show();
}

void MainWindow::movesEnded() { progressLabel_->hide(); }

// --- Commands --------------------------------------------------------------

// Each command waits for the folder in hand of a job, and runs between two
// of its folders on the rows present then.
void MainWindow::sortByColumn(int columnIndex) {
  jobs_->push([this, columnIndex] {
    sortOnColumnClick(rows_, columnIndex);
    list_->showSort(columnIndex - 1,
                    rows_.sortOrder() == SortOrder::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
}

void MainWindow::chooseFolders() {
  folderChooser_->chooseFoldersThen([this](std::vector<std::string> chosen) {
    // Handled as a drop is, once the chooser has gone.
    if (!chosen.empty()) {
      QMetaObject::invokeMethod(this, [this, chosen] { dropFolders(chosen); }, Qt::QueuedConnection);
    }
  });
}

void MainWindow::exportCsv() {
  jobs_->push(std::make_unique<ExportJob>(rows_, ExportSeams{*this, *saveDialog_, *messages_}));
}

void MainWindow::moveZeroByteFolders() {
  // Both made on first use and kept (see MainWindowSeams).
  if (!picker_) picker_ = seams_.picker.in(*this);
  if (!review_) review_ = seams_.review.in(*this);
  JobProgress& progress = *this;
  jobs_->push(std::make_unique<MoveJob>(
      std::make_unique<ZeroCutRun>(
          rows_, ZeroCutSeams{*this, *picker_, seams_.folderServiceFactory, *messages_, *fileManager_, review_.get()}),
      progress));
}

void MainWindow::undoMove() {
  // The record as it is when the job begins: a relocation in hand may have
  // replaced it by then.
  JobProgress& progress = *this;
  jobs_->push(std::make_unique<MoveJob>(
      std::make_unique<RelocationUndoRun>(rows_, UndoSeams{*this, seams_.folderServiceFactory, *messages_}),
      progress));
}

void MainWindow::clearList() {
  jobs_->push([this] {
    if (!rows_.empty()) rows_.clear();
    alert_->beep();
  });
}

void MainWindow::stopMeasuring() {
  const std::optional<std::size_t> leftOut = jobs_->stop();
  if (!leftOut) return;
  // The rows finished stay; the status says what was not measured.
  QString said = QStringLiteral("中止しました。");
  if (*leftOut > 0) said += QStringLiteral("%1 個のフォルダを計測しませんでした。").arg(*leftOut);
  setStatusText(said.toStdString());
}

void MainWindow::showAbout() {
  AboutBox aboutBox(this);
  aboutBox.placeOver(ownerGeometry());
  aboutBox.exec();
}

}  // namespace orvane
