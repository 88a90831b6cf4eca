#include "platform/report_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include "platform/image_list.h"
#include "platform/qt_seams.h"

namespace orvane {

ReportListModel::ReportListModel(RowStore& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {
  rows_.setObserver(this);
}

ReportListModel::~ReportListModel() { rows_.setObserver(nullptr); }

int ReportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.count());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kReportColumnCount;
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.count()) return {};
  const FolderRow& row = rows_.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      const std::string* text = row.field(index.column());
      return text ? displayText(*text) : QString();
    }
    case Qt::DecorationRole:
      if (index.column() == 0) return rowPicture(row.smallIcon, row.ghosted);
      return {};
    case Qt::ForegroundRole:
      if (row.ghosted) return QPalette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() >= kFieldGb && index.column() <= kFieldBytes && !row.ghosted)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kReportColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(kReportColumns[section].title);
  return {};
}

void ReportListModel::rowsAboutToBeInserted(std::size_t first, std::size_t last) {
  beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
}
void ReportListModel::rowsInserted() { endInsertRows(); }
void ReportListModel::rowsAboutToBeRemoved(std::size_t first, std::size_t last) {
  beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
}
void ReportListModel::rowsRemoved() { endRemoveRows(); }
void ReportListModel::aboutToReset() { beginResetModel(); }
void ReportListModel::reset() { endResetModel(); }
void ReportListModel::aboutToReorder() { emit layoutAboutToBeChanged(); }
void ReportListModel::reordered() {
  // Rows moved as a whole; no persistent indexes are kept on this model.
  emit layoutChanged();
}
void ReportListModel::rowChanged(std::size_t row) {
  const int r = static_cast<int>(row);
  emit dataChanged(index(r, 0), index(r, kReportColumnCount - 1));
}

QList<QByteArray> localPathsOfDrop(const QMimeData* mime) {
  QList<QByteArray> paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    // Decoding the percent-encoded path ourselves keeps bytes that are not
    // UTF-8 exactly as the file system has them.
    paths.append(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  }
  return paths;
}

ReportListView::ReportListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  // A report of many similar rows: alternating shades guide the eye along a
  // row, and a selection covers the row from edge to edge.
  setAlternatingRowColors(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  header()->setSectionsMovable(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) { emit columnClicked(logical + 1); });
}

void ReportListView::dragEnterEvent(QDragEnterEvent* event) {
  if (localPathsOfDrop(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ReportListView::dragMoveEvent(QDragMoveEvent* event) {
  if (localPathsOfDrop(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ReportListView::dropEvent(QDropEvent* event) {
  const QList<QByteArray> paths = localPathsOfDrop(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit filesDropped(paths);
}

}  // namespace orvane
