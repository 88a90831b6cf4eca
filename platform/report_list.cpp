#include "platform/report_list.h"

#include <QDragEnterEvent>
#include <algorithm>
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
    case Qt::ToolTipRole: {
      const std::string* text = row.field(index.column());
      return text ? displayText(*text) : QString();
    }
    case Qt::DecorationRole:
      if (index.column() == 0) return rowIcon(row.smallIcon, row.ghosted);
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
  // The store only appends; rows beyond those announced wait if deferring.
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
  emit layoutAboutToBeChanged();
}
void ReportListModel::reordered() {
  // Rows moved as a whole; no persistent indexes are kept on this model.
  emit layoutChanged();
}
void ReportListModel::rowChanged(std::size_t row) {
  if (row >= announced_) return;  // shown complete when it is announced
  // Cell by cell: a view repaints a changed cell where it shows, but for a
  // changed range it repaints everything it shows, even with the row far
  // out of sight.
  const int r = static_cast<int>(row);
  for (int c = 0; c < kReportColumnCount; ++c) emit dataChanged(index(r, c), index(r, c));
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

QSize ReportHeader::sizeHint() const {
  if (!cachedSizeHint_.isValid()) cachedSizeHint_ = QHeaderView::sizeHint();
  return cachedSizeHint_;
}

void ReportHeader::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) cachedSizeHint_ = QSize();
  QHeaderView::changeEvent(event);
}

ReportListView::ReportListView(QWidget* parent) : QTableView(parent) {
  setHorizontalHeader(new ReportHeader(this));
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Rows of one height, one line each, like a report list.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 4, 18));
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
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
