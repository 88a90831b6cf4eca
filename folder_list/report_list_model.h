#pragma once
// The folder list's rows as a Qt model, for the report list to show.

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "folder_list/row_store.h"

namespace orvane {

// Forwards every change of the row store to the views in Qt's before/after
// pairs.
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

  QString accessibleDescription(const FolderRow& row, int column) const;

  RowStore& rows_;
  std::size_t announced_ = 0;  // rows the views have been told of
  bool deferAppends_ = false;
  bool appendDeferred_ = false;
  // The persistent indexes during a reorder, and the ids of their rows.
  QModelIndexList heldIndexes_;
  std::vector<std::uint64_t> heldIds_;
};

}  // namespace orvane
