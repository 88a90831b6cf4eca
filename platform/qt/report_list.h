#pragma once
// The report list: its columns, and the view that shows the rows, takes
// folder drops from the file manager and reports header clicks.

#include <QByteArray>
#include <QList>
#include <QHeaderView>
#include <QTableView>

namespace orvane {

struct ReportColumn {
  const char* title;
  int widthTwips;
};
inline constexpr ReportColumn kReportColumns[] = {
    {"Folder name", 2000}, {"Size GB", 1000}, {"Size MB", 1400},
    {"Size KB", 1700},     {"Size B", 2000},  {"FullPath", 1000},
    // Shown before "FullPath" (the view moves them there).
    {"Previous MB", 1400}, {"Change MB", 2200},
};
inline constexpr int kReportColumnCount = 8;

// Local paths of a drag's URL list as native bytes, in delivery order.
// Non-local URLs are left out; an empty list means nothing to add.
QList<QByteArray> localPathsOfDrop(const class QMimeData* mime);

// The column header. Its size depends only on the fixed titles and the
// font, yet the view asks for it after every inserted row; it is kept here so
// that a drop of many folders does not lay the titles out again each time.
class ReportHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit ReportHeader(QWidget* parent = nullptr) : QHeaderView(Qt::Horizontal, parent) {}
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  mutable QSize cachedSizeHint_;
};

// A table view rather than a tree view: a tree view lays out every row again
// after each insertion, which makes appending row by row quadratic.
class ReportListView : public QTableView {
  Q_OBJECT
 public:
  explicit ReportListView(QWidget* parent = nullptr);

  QHeaderView* header() const { return horizontalHeader(); }
  // The header's sort indicator: the column (0-based) the rows were last
  // sorted on and the direction, -1 for none. The header shows only this: a
  // click on a title asks for a sort (columnClicked), which may run later,
  // and the view never sorts by itself.
  void showSort(int column, Qt::SortOrder order);
  // How wide a cell must be to show `text` whole, in the list's font and
  // style (its margins included).
  int cellWidthFor(const QString& text) const;

 signals:
  // Folders were dropped; paths as native bytes, in delivery order.
  void filesDropped(const QList<QByteArray>& paths);
  // A column header was clicked; 1-based column position.
  void columnClicked(int index);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Announce the cell that gets the focus or the selection as the list's
  // accessible table numbers it, its columns in the order shown
  // (report_list_accessible.h).
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace orvane
