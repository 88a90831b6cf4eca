/*
 * Gives the folder list its row commands, as actions that serve both the shortcuts and the context
 * menu. Most commands start from selectedRows(), which turns the view's selection into sorted row
 * indexes, then read the row store or hand paths or ids to the seams. updateEnabled() greys out
 * the commands that need a selected row. The constructor reads the view's earlier actions before
 * adding its own, so those have to be in place first.
 */
#include "folder_list/row_actions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <algorithm>

#include "folder_list/row_clipboard.h"
#include "platform/file_manager.h"
#include "platform/qt/report_list.h"
#include "platform/ui_seams.h"

namespace orvane {

RowActions::RowActions(ReportListView& view, RowStore& rows, Seams seams)
    : QObject(&view), view_(view), rows_(rows), seams_(std::move(seams)) {
  // Return and the keypad's Enter are different keys to Qt, so both are given.
  open = addAction(QStringLiteral("フォルダを開く(&O)"), {Qt::Key_Return, Qt::Key_Enter}, &RowActions::openSelected);
  copy = addAction(QStringLiteral("コピー(&C)"), {QKeySequence::Copy}, &RowActions::copySelected);
  copyPaths = addAction(QStringLiteral("パスをコピー(&P)"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
                        &RowActions::copySelectedPaths);
  measureAgain = addAction(QStringLiteral("再計測(&R)"), {Qt::Key_F5}, &RowActions::measureSelectedAgain);
  remove = addAction(QStringLiteral("リストから削除(&D)"), {QKeySequence::Delete}, &RowActions::removeSelected);
  selectAll = new QAction(QStringLiteral("すべて選択(&A)"), this);
  selectAll->setShortcuts(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Needs no selected row, so updateEnabled() leaves this action out.
  connect(selectAll, &QAction::triggered, &view_, &QAbstractItemView::selectAll);

  // The list's other commands, added to it before (the history's), stay in
  // its context menu after these.
  const QList<QAction*> others = view_.actions();
  menu_ = new QMenu(&view_);
  menu_->addActions({open, copy, copyPaths, measureAgain, remove});
  menu_->addSeparator();
  menu_->addAction(selectAll);
  sortMenu = menu_->addMenu(QStringLiteral("並べ替え(&S)"));
  fillSortMenu();
  // Dragging a column changes the order shownFields() returns, so the menu is filled afresh.
  connect(view_.header(), &QHeaderView::sectionMoved, this, &RowActions::fillSortMenu);
  if (!others.isEmpty()) {
    menu_->addSeparator();
    menu_->addActions(others);
  }
  // Being added to the view is what ties the shortcuts to its focus. This comes after the earlier
  // actions were read, or the menu would list these twice.
  for (QAction* own : {open, copy, copyPaths, measureAgain, remove, selectAll}) view_.addAction(own);

  // Makes the view emit customContextMenuRequested, which popUp() answers.
  view_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&view_, &QWidget::customContextMenuRequested, this, &RowActions::popUp);
  connect(&view_, &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
  // The model may come later than the view; the selection model goes with it.
  auto watchSelection = [this] {
    if (auto* selection = view_.selectionModel()) {
      connect(selection, &QItemSelectionModel::selectionChanged, this, &RowActions::updateEnabled,
              Qt::UniqueConnection);
    }
    updateEnabled();
  };
  watchSelection();
}

QAction* RowActions::addAction(const QString& text, const QList<QKeySequence>& keys, void (RowActions::*run)()) {
  auto* action = new QAction(text, this);
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(action, &QAction::triggered, this, run);
  return action;
}

std::vector<int> RowActions::shownFields() const {
  std::vector<int> fields;
  const QHeaderView* header = view_.header();
  for (int visual = 0; visual < header->count(); ++visual) {
    // Visual positions follow the screen, logical ones the field numbers: with field 2 dragged to
    // the front, visual 0 gives 2.
    const int field = header->logicalIndex(visual);
    if (!header->isSectionHidden(field)) fields.push_back(field);
  }
  return fields;
}

void RowActions::fillSortMenu() {
  // Also deletes the actions the menu owns, and their connections with them, so a refill does not
  // pile up titles.
  sortMenu->clear();
  for (int field : shownFields()) {
    connect(sortMenu->addAction(QString::fromLatin1(kReportColumns[field].title)), &QAction::triggered, this,
            [this, field] {
              // Fields count from 0 and sortBy from 1, so field 0 is passed as 1.
              if (seams_.sortBy) seams_.sortBy(field + 1);
            });
  }
}

void RowActions::updateEnabled() {
  const bool any = !selectedRows().empty();
  for (QAction* action : {open, copy, copyPaths, measureAgain, remove}) action->setEnabled(any);
}

void RowActions::popUp(const QPoint& at) {
  updateEnabled();
  // The position comes in the viewport's coordinates, not the view's. popup() returns at once and
  // does not wait for a choice.
  menu_->popup(view_.viewport()->mapToGlobal(at));
}

std::vector<std::size_t> RowActions::selectedRows() const {
  std::vector<std::size_t> rows;
  if (!view_.selectionModel()) return rows;
  for (const QModelIndex& index : view_.selectionModel()->selectedRows()) {
    if (static_cast<std::size_t>(index.row()) < rows_.count()) rows.push_back(static_cast<std::size_t>(index.row()));
  }
  // Qt promises no order for its selected rows, while copying needs display order and
  // removeSelected() takes back() as the lowest row on screen.
  std::ranges::sort(rows);
  return rows;
}

void RowActions::openSelected() {
  std::vector<std::string> paths;
  for (std::size_t row : selectedRows()) {
    // Empty while still being measured.
    if (!rows_.at(row).path.empty()) paths.push_back(rows_.at(row).path);
  }
  // openEach() takes from the back, so A, B, C is turned into C, B, A and A opens first.
  std::ranges::reverse(paths);
  openEach(std::move(paths));
}

void RowActions::openEach(std::vector<std::string> paths) {
  if (paths.empty()) return;
  std::string path = std::move(paths.back());
  paths.pop_back();
  // One after the other, as each answers; the first that fails is shown
  // and the rest stay closed.
  seams_.fileManager.open(path, [self = QPointer(this), paths = std::move(paths)](const Result<void>& opened) mutable {
    // The answer can come after this object is destroyed; the QPointer is null by then.
    if (!self) return;
    if (!opened) {
      self->seams_.messages.show(opened.error().message(), MessageStyle::Critical);
      return;
    }
    // The remaining paths travel inside the callback, one fewer each time, until an empty list
    // ends the chain.
    self->openEach(std::move(paths));
  });
}

void RowActions::copySelected() {
  const std::vector<std::size_t> rows = selectedRows();
  if (rows.empty()) return;
  // text/plain, which spreadsheets read as tab-separated cells and every
  // other program as text.
  auto* mime = new QMimeData;
  mime->setText(QString::fromStdString(tabSeparatedRows(rows_, rows, shownFields())));
  // The clipboard takes ownership of mime, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(mime);
}

void RowActions::copySelectedPaths() {
  const std::vector<std::size_t> rows = selectedRows();
  if (rows.empty()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(pathLines(rows_, rows)));
}

void RowActions::measureSelectedAgain() {
  std::vector<std::uint64_t> ids;
  for (std::size_t row : selectedRows()) {
    // Rows still being measured are passed over; if that leaves no ids, nothing is started.
    if (rows_.at(row).finished()) ids.push_back(rows_.at(row).id);
  }
  if (!ids.empty() && seams_.measureAgain) seams_.measureAgain(std::move(ids));
}

void RowActions::removeSelected() {
  std::vector<std::uint64_t> ids;
  // Ids are collected because each removal shifts the indexes of the rows below it.
  for (std::size_t row : selectedRows()) ids.push_back(rows_.at(row).id);
  if (ids.empty()) return;
  // The row after the last one removed takes the current place, as in a
  // file manager, so that Delete can be pressed again.
  const std::size_t next = selectedRows().back() + 1 - ids.size();
  // next is worked out before this loop, while the selection is still whole. With rows 2, 3 and 5
  // selected it is 5 + 1 - 3 = 3, where old row 6 ends up.
  for (std::uint64_t id : ids) {
    if (const std::size_t row = rows_.indexOfId(id); row < rows_.count()) rows_.remove(row);
  }
  if (rows_.empty()) return;
  // If the last row was removed, next lies past the end and the new last row is taken: removing
  // rows 8 and 9 of 10 gives next 8, cut to 7.
  const QModelIndex current = view_.model()->index(static_cast<int>(std::min(next, rows_.count() - 1)), 0);
  view_.selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace orvane
