#include "folder_list/report_list_model.h"

#include <QDateTime>
#include <QPalette>

#include <unordered_map>

#include "folder_list/finished_row.h"
#include "folder_list/row_texts.h"
#include "folder_list/size_text.h"
#include "platform/qt/image_list.h"
#include "platform/qt/qt_seams.h"
#include "platform/qt/report_list.h"

namespace orvane {

ReportListModel::ReportListModel(RowStore& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {
  rows_.setObserver(this);
}

ReportListModel::~ReportListModel() { rows_.setObserver(nullptr); }

int ReportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(announced_);
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kReportColumnCount;
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= announced_) return {};
  const FolderRow& row = rows_.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      return displayText(fieldText(row, index.column()));
    case Qt::AccessibleTextRole:
      return displayText(fieldText(row, index.column()));
    case Qt::AccessibleDescriptionRole:
      return accessibleDescription(row, index.column());
    case Qt::ToolTipRole: {
      QString tip = displayText(fieldText(row, index.column()));
      if (row.finished() && row.previous) {
        const QString when = QDateTime::fromMSecsSinceEpoch(row.previous->timeMs).toLocalTime().toString(
            QStringLiteral("yyyy/MM/dd HH:mm"));
        if (!tip.isEmpty()) tip += QLatin1Char('\n');
        tip += QStringLiteral("前回の測定: ") + when;
      }
      return tip;
    }
    case Qt::DecorationRole:
      if (index.column() == 0) return rowIcon(rowKind(row), row.ghosted());
      return {};
    case Qt::ForegroundRole:
      if (row.ghosted()) return QPalette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole:
      if (((index.column() >= kFieldGb && index.column() <= kFieldBytes) || index.column() >= kFieldPrevious) &&
          !row.ghosted())
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QString ReportListModel::accessibleDescription(const FolderRow& row, int column) const {
  // A screen reader on a row's name hears its size too, without moving
  // along the row; on any other cell, which column it is.
  if (column != kFieldName) return QString::fromLatin1(kReportColumns[column].title);
  if (!row.finished()) return QStringLiteral("計測中");
  if (!row.measured()) return QString::fromStdString(row.notice);
  // The list's texts are zero-padded to sort as text; read out, the plain
  // numbers.
  const double gb = QString::fromStdString(fieldText(row, kFieldGb)).toDouble();
  return QStringLiteral("%1 GB、%2 バイト")
      .arg(QString::number(gb, 'f', 1), QString::fromStdString(decimalDigits(row.size.bytes)));
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kReportColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kReportColumns[section].title);
  return {};
}

void ReportListModel::setDeferAppends(bool defer) {
  deferAppends_ = defer;
  if (!defer) flushAppends();
}

void ReportListModel::flushAppends() {
  if (rows_.count() <= announced_) return;
  beginInsertRows({}, static_cast<int>(announced_), static_cast<int>(rows_.count() - 1));
  announced_ = rows_.count();
  endInsertRows();
}

void ReportListModel::rowsAboutToBeInserted(std::size_t first, std::size_t last) {
  // Rows beyond those announced wait if deferring; a row put back among
  // the announced ones (an undo) is told of at once, those waiting first.
  appendDeferred_ = deferAppends_ && first >= announced_;
  if (appendDeferred_) return;
  flushAppends();
  beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}
void ReportListModel::rowsInserted() {
  if (appendDeferred_) return;
  announced_ = rows_.count();
  endInsertRows();
}
void ReportListModel::rowsAboutToBeRemoved(std::size_t first, std::size_t last) {
  flushAppends();
  beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
}
void ReportListModel::rowsRemoved() {
  announced_ = rows_.count();
  endRemoveRows();
}
void ReportListModel::aboutToReset() { beginResetModel(); }
void ReportListModel::reset() {
  announced_ = rows_.count();
  endResetModel();
}
void ReportListModel::aboutToReorder() {
  flushAppends();
  // Rows move as a whole, columns stay: the selection then keeps one index
  // a row, and the header's sections stay where they are.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The selection, the current row and the view's other indexes name rows:
  // each is noted by its row's id, which the sort leaves alone.
  heldIndexes_ = persistentIndexList();
  heldIds_.clear();
  heldIds_.reserve(static_cast<std::size_t>(heldIndexes_.size()));
  for (const QModelIndex& held : heldIndexes_) heldIds_.push_back(rows_.at(static_cast<std::size_t>(held.row())).id);
}
void ReportListModel::reordered() {
  if (!heldIndexes_.isEmpty()) {
    // Where each held row is now, in one pass over the rows, which ends
    // once all are found.
    std::unordered_map<std::uint64_t, int> places;
    places.reserve(heldIds_.size());
    for (const std::uint64_t id : heldIds_) places.emplace(id, -1);
    std::size_t found = 0;
    int row = 0;
    const auto rows = rows_.rows();
    for (auto r = rows.begin(); r != rows.end() && found < places.size(); ++r, ++row) {
      if (const auto place = places.find((*r).id); place != places.end()) {
        place->second = row;
        ++found;
      }
    }
    QModelIndexList moved;
    moved.reserve(heldIndexes_.size());
    for (qsizetype i = 0; i < heldIndexes_.size(); ++i) {
      moved.push_back(index(places.at(heldIds_[static_cast<std::size_t>(i)]), heldIndexes_[i].column()));
    }
    changePersistentIndexList(heldIndexes_, moved);
    heldIndexes_.clear();
    heldIds_.clear();
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
void ReportListModel::rowChanged(std::size_t row) {
  if (row >= announced_) return;  // shown complete when it is announced
  // Cell by cell: a view repaints a changed cell where it shows, but for a
  // changed range it repaints everything it shows, even with the row far
  // out of sight.
  const int r = static_cast<int>(row);
  for (int c = 0; c < kReportColumnCount; ++c) emit dataChanged(index(r, c), index(r, c));
}

}  // namespace orvane
