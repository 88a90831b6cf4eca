#pragma once
// The main window: the folder list, its status bar and menus, and the
// commands that act on the list.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "dialogs/placement.h"
#include "folder_list/drop_ingestion.h"
#include "folder_list/job_progress.h"
#include "folder_list/row_store.h"
#include "folder_list/window_seam.h"
#include "platform/folder_chooser.h"
#include "platform/folder_service.h"
#include "platform/text_collator.h"
#include "platform/ui_seams.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;

namespace orvane {

class ReportListModel;
class ReportListView;
class StatusText;
class JobStack;
class SaveDialog;
class FileManager;
class DestinationPicker;
class FolderChooser;
class RowActions;
class HistoryLink;
class MoveReview;

// What the window uses of the system, handed over by start-up
// (`desktopSeams`, app/window_seams.h); tests put fakes in. The window makes
// nothing of its own: every seam must be given or have a maker.
struct MainWindowSeams {
  FolderServiceFactory folderServiceFactory;
  // The order of names and paths; empty keeps the row store's own.
  TextCollator collator;
  WindowSeam<MessageBoxes> messages;
  WindowSeam<Alert> alert;
  WindowSeam<SaveDialog> saveDialog;
  WindowSeam<FileManager> fileManager;
  WindowSeam<FolderChooser> folderChooser;
  // Made on the zero-byte move's first use and kept: later uses find the
  // drive, directory and result the last one left.
  WindowSeam<DestinationPicker> picker;
  WindowSeam<MoveReview> review;
  // Off: no history at all, not even its menu (a bench's baseline).
  bool keepHistory = true;
};

// Every command that takes longer than a moment runs as a job on the
// window's job stack (job_stack.h): the event loop drives it a step at a
// time, and whatever can wait on a file system runs on a thread of the
// job's own, so the window always paints and answers.
class MainWindow : public QMainWindow, private DropWindow, private JobProgress {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowSeams seams, QWidget* parent = nullptr);
  ~MainWindow() override;

  RowStore& rows() { return rows_; }
  ReportListView* list() const { return list_; }
  HistoryLink* history() const { return history_; }
  QString statusText() const;
  bool progressShown() const;
  QString progressText() const;

  // The busy toggle: disables the list and shows the wait pointer, or the
  // reverse. Calls do not nest: the last one wins.
  void setBusy(bool busy) override;

  // Geometry other windows place themselves by, in twips: the outer frame's
  // left and top edge, and the client area below the menu bar.
  double outerLeftTwips() const;
  double outerTopTwips() const;
  double clientWidthTwips() const;
  double clientHeightTwips() const;
  // The four above, as the dialogs place themselves by them.
  OwnerGeometry ownerGeometry() const;

  // The menus and their commands: ファイル (add folders through a chooser,
  // the CSV export), 操作 (the zero-byte move, its undo, clear all), and
  // バージョン情報 (the About box).
  QMenu* fileMenu = nullptr;
  QAction* addFoldersAction = nullptr;
  QAction* exportAction = nullptr;
  QAction* quitAction = nullptr;  // closes the window as its close button does
  QMenu* operationsMenu = nullptr;
  QAction* moveZeroByteAction = nullptr;
  QAction* undoAction = nullptr;
  QAction* clearAction = nullptr;
  QAction* aboutAction = nullptr;
  // Stops what is being measured (Escape, and the status bar's button while
  // folders are measured).
  QAction* stopAction = nullptr;
  // What can be done with the selected rows (context menu and keys).
  RowActions* rowActions() const { return rowActions_; }

  // Folders for the list, from any source: each request is one job.
  void addFolders(IntakeRequest request);
  // No job in hand; jobsEnded() is emitted whenever this becomes true.
  bool idle() const;

  // The commands: folders dropped on the list, a click on a column header,
  // and the menu's, each run by its action.
  void dropFolders(const std::vector<std::string>& paths);
  void sortByColumn(int columnIndex);
  void chooseFolders();
  void exportCsv();
  void moveZeroByteFolders();
  void undoMove();
  void clearList();
  void showAbout();
  void stopMeasuring();

 signals:
  void jobsEnded();
  // The window's geometry and the list's column widths have gone to the
  // settings file after a close (false: it could not be written).
  void layoutWritten(bool written);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void createMenus();
  void createStopControls(QStatusBar* status);
  void layoutList();
  void restoreLayout();
  void keepLayout();
  void endWhenDone();

  // DropWindow
  void giveFocus() override;
  void setWaitPointer(bool wait) override;
  void setStatusText(const std::string& text) override;
  bool closing() const override { return closing_; }

  // JobProgress
  void measuringBegan() override;
  void measuringEnded() override;
  void walkBegan(std::shared_ptr<const SizeQueryControl> walk) override;
  void walkEnded() override;
  void moving(std::size_t i, std::size_t n, const std::string& path) override;
  void movesEnded() override;
  void showWalkCounts();

  MainWindowSeams seams_;
  // The seams in use, those made for the window owned here.
  std::shared_ptr<MessageBoxes> messages_;
  std::shared_ptr<Alert> alert_;
  std::shared_ptr<SaveDialog> saveDialog_;
  std::shared_ptr<FileManager> fileManager_;
  std::shared_ptr<FolderChooser> folderChooser_;
  std::shared_ptr<DestinationPicker> picker_;
  std::shared_ptr<MoveReview> review_;
  RowStore rows_;
  ReportListView* list_ = nullptr;
  ReportListModel* model_ = nullptr;
  RowActions* rowActions_ = nullptr;
  QWidget* client_ = nullptr;
  StatusText* statusLabel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  int measuring_ = 0;  // jobs measuring folders
  JobStack* jobs_ = nullptr;
  // The walk in hand, its counts shown from half a second on.
  std::shared_ptr<const SizeQueryControl> walk_;
  QElapsedTimer walkClock_;
  bool walkCountsShown_ = false;
  QTimer progressTimer_;
  // Rows appended while folders are taken in reach the view in batches.
  QTimer appendTimer_;
  HistoryLink* history_ = nullptr;
  bool closing_ = false;
  // After a close: the program ends once both are true.
  bool jobsGone_ = false;
  bool layoutKept_ = false;
  bool ended_ = false;
};

}  // namespace orvane
