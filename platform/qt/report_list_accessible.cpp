#include "platform/qt/report_list_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// The model's columns shown, in the header's order.
std::vector<int> shownColumns(const QTableView& view) {
  std::vector<int> columns;
  const QHeaderView* header = view.horizontalHeader();
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (!header->isSectionHidden(column)) columns.push_back(column);
  }
  return columns;
}

int shownPosition(const QTableView& view, int column) {
  const std::vector<int> columns = shownColumns(view);
  const auto found = std::find(columns.begin(), columns.end(), column);
  return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
}

QRect onScreen(const QWidget* widget, const QRect& r) { return {widget->mapToGlobal(r.topLeft()), r.size()}; }

// A cell of the list, or with row -1 the header of its column: a place in
// the table, read afresh whenever it is asked.
class ReportCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  ReportCell(QTableView* view, int row, int column) : view_(view), row_(row), column_(column) {}

  const QTableView* view() const { return view_; }
  int row() const { return row_; }
  int column() const { return column_; }

  bool isValid() const override {
    const QAbstractItemModel* model = view_ ? view_->model() : nullptr;
    return model && column_ < model->columnCount() && row_ < model->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAccessible::Role role() const override { return isHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::TableCellInterface && !isHeader() ? static_cast<QAccessibleTableCellInterface*>(this)
                                                               : nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (isHeader()) {
      return t == QAccessible::Name ? view_->model()->headerData(column_, Qt::Horizontal).toString() : QString();
    }
    if (t == QAccessible::Description) return index().data(Qt::AccessibleDescriptionRole).toString();
    if (t != QAccessible::Name) return {};
    const QString name = index().data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? index().data(Qt::DisplayRole).toString() : name;
  }

  QRect rect() const override {
    if (!isValid()) return {};
    if (isHeader()) {
      const QHeaderView* header = view_->horizontalHeader();
      return onScreen(header->viewport(), QRect(header->sectionViewportPosition(column_), 0,
                                                header->sectionSize(column_), header->height()));
    }
    return onScreen(view_->viewport(), view_->visualRect(index()));
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid() || isHeader()) return state;
    const QModelIndex at = index();
    state.invisible = !view_->viewport()->rect().intersects(view_->visualRect(at));
    state.selectable = state.focusable = true;
    state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
    state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(at);
    state.focused = view_->currentIndex() == at;
    state.disabled = !view_->isEnabled();
    return state;
  }

  bool isSelected() const override { return state().selected; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    QAccessibleInterface* table = parent();
    QAccessibleInterface* header = table ? table->child(columnIndex()) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return view_ ? shownPosition(*view_, column_) : -1; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  bool isHeader() const { return row_ < 0; }
  QModelIndex index() const { return view_->model()->index(row_, column_); }

  QPointer<QTableView> view_;
  int row_;
  int column_;
};

class ReportTable : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit ReportTable(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~ReportTable() override { forgetCells(); }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  int childCount() const override { return (rowCount() + 1) * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    if (const auto known = cells_.constFind(index); known != cells_.constEnd()) {
      return QAccessible::accessibleInterface(*known);
    }
    const int columns = columnCount();
    auto* cell = new ReportCell(view(), index / columns - 1, shownColumns(*view())[index % columns]);
    cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const ReportCell*>(child);
    if (!cell || cell->view() != view()) return -1;
    const int position = shownPosition(*view(), cell->column());
    return position < 0 ? -1 : (cell->row() + 1) * columnCount() + position;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QHeaderView* header = view()->horizontalHeader();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    if (header->isVisible() && header->viewport()->rect().contains(inHeader)) {
      return child(shownPosition(*view(), header->logicalIndexAt(inHeader)));
    }
    return child(accessibleChildOf(*view(), view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)))));
  }
  QAccessibleInterface* focusChild() const override {
    return child(accessibleChildOf(*view(), view()->currentIndex()));
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return child((row + 1) * columnCount() + column);
  }
  int columnCount() const override { return static_cast<int>(shownColumns(*view()).size()); }
  int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
  QString columnDescription(int column) const override {
    QAccessibleInterface* header = child(column);
    return header ? header->text(QAccessible::Name) : QString();
  }
  QString rowDescription(int) const override { return {}; }

  int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    if (!view()->selectionModel()) return cells;
    for (const QModelIndex& index : view()->selectionModel()->selectedIndexes()) {
      if (QAccessibleInterface* cell = child(accessibleChildOf(*view(), index))) cells.append(cell);
    }
    return cells;
  }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  QList<int> selectedColumns() const override {
    QList<int> selected;
    for (int c = 0; c < columnCount(); ++c) {
      if (isColumnSelected(c)) selected.append(c);
    }
    return selected;
  }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  QList<int> selectedRows() const override {
    QList<int> selected;
    for (int r = 0; r < rowCount(); ++r) {
      if (isRowSelected(r)) selected.append(r);
    }
    return selected;
  }
  bool isColumnSelected(int column) const override {
    const std::vector<int> columns = shownColumns(*view());
    return view()->selectionModel() && column >= 0 && column < static_cast<int>(columns.size()) &&
           view()->selectionModel()->isColumnSelected(columns[static_cast<std::size_t>(column)], view()->rootIndex());
  }
  bool isRowSelected(int row) const override {
    return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, view()->rootIndex());
  }
  // The list selects whole rows, never columns.
  bool selectRow(int row) override { return selectRows(row, QItemSelectionModel::Select); }
  bool unselectRow(int row) override { return selectRows(row, QItemSelectionModel::Deselect); }
  bool selectColumn(int) override { return false; }
  bool unselectColumn(int) override { return false; }

  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    // Cells are places, read afresh; only their numbering can go stale.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) forgetCells();
  }

 private:
  QTableView* view() const { return static_cast<QTableView*>(widget()); }

  bool selectRows(int row, QItemSelectionModel::SelectionFlag how) {
    QItemSelectionModel* selection = view()->selectionModel();
    if (!selection || row < 0 || row >= rowCount() || view()->selectionMode() == QAbstractItemView::NoSelection) {
      return false;
    }
    if (how == QItemSelectionModel::Select && view()->selectionMode() == QAbstractItemView::SingleSelection) {
      selection->clearSelection();
    }
    selection->select(view()->model()->index(row, 0, view()->rootIndex()), how | QItemSelectionModel::Rows);
    return true;
  }

  void forgetCells() const {
    for (const QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  mutable QHash<int, QAccessible::Id> cells_;  // by their place among the children
};

QAccessibleInterface* reportListAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String("orvane::ReportListView") && object && object->isWidgetType()) {
    return new ReportTable(static_cast<QTableView*>(object));
  }
  return nullptr;
}

}  // namespace

void installReportListAccessible() {
  static const bool installed = (QAccessible::installFactory(reportListAccessible), true);
  (void)installed;
}

int accessibleChildOf(const QTableView& view, const QModelIndex& index) {
  if (!index.isValid()) return -1;
  const int position = shownPosition(view, index.column());
  return position < 0 ? -1 : (index.row() + 1) * static_cast<int>(shownColumns(view).size()) + position;
}

}  // namespace orvane
