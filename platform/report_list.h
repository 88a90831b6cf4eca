#pragma once
// The report list: a Qt model over the row store and the view that shows it,
// takes folder drops from the file manager and reports header clicks.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QHeaderView>
#include <QTableView>

#include "folder_list/row_store.h"

namespace orvane {

struct ReportColumn {
  const char* title;
  int widthTwips;
};
inline constexpr ReportColumn kReportColumns[] = {
    {"Folder name", 2000}, {"Size GB", 1000}, {"Size MB", 1400},
    {"Size KB", 1700},     {"Size B", 2000},  {"FullPath", 1000},
};
inline constexpr int kReportColumnCount = 6;

class ReportListModel : public QAbstractTableModel, private RowStoreObserver {
  Q_OBJECT
 public:
  explicit ReportListModel(RowStore& rows, QObject* parent = nullptr);
  ~ReportListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // While deferring, rows appended to the store reach the view only at the
  // next flushAppends() (or before any other change), in one batch: a view
  // told of every row on its own redoes its layout each time.
  void setDeferAppends(bool defer);
  void flushAppends();

 private:
  void rowsAboutToBeInserted(std::size_t first, std::size_t last) override;
  void rowsInserted() override;
  void rowsAboutToBeRemoved(std::size_t first, std::size_t last) override;
  void rowsRemoved() override;
  void aboutToReset() override;
  void reset() override;
  void aboutToReorder() override;
  void reordered() override;
  void rowChanged(std::size_t row) override;

  RowStore& rows_;
  std::size_t announced_ = 0;  // rows the views have been told of
  bool deferAppends_ = false;
  bool appendDeferred_ = false;
};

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

 signals:
  // Folders were dropped; paths as native bytes, in delivery order.
  void filesDropped(const QList<QByteArray>& paths);
  // A column header was clicked; 1-based column position.
  void columnClicked(int index);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace orvane
