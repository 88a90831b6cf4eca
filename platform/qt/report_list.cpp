#include "platform/qt/report_list.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/qt/report_list_accessible.h"

namespace orvane {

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
  // Asked before the view has its model (setting the header up asks), it
  // has no titles yet to be measured by.
  if (!cachedSizeHint_.isValid() && count() > 0) cachedSizeHint_ = QHeaderView::sizeHint();
  return cachedSizeHint_.isValid() ? cachedSizeHint_ : QHeaderView::sizeHint();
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
  setSortingEnabled(false);
  header()->setSortIndicator(sortColumn_, sortOrder_);
  header()->setSortIndicatorShown(true);
  // A click turns the header's own indicator at once; it is put back, and
  // moves when the sort has run.
  connect(header(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
    if (column != sortColumn_ || order != sortOrder_) header()->setSortIndicator(sortColumn_, sortOrder_);
  });
  // The last column, the full path, takes the rest of the width.
  header()->setStretchLastSection(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) { emit columnClicked(logical + 1); });

  installReportListAccessible();
  // A column moved renumbers the accessible table's cells.
  connect(header(), &QHeaderView::sectionMoved, this, [this] {
    if (!QAccessible::isActive()) return;
    QAccessibleTableModelChangeEvent renumbered(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&renumbered);
  });
}

// QTableView's own announcements name the cell by the model's columns; they
// are left out and made here in their place.
void ReportListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (QAccessible::isActive() && current.isValid()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(accessibleChildOf(*this, current));
    QAccessible::updateAccessibility(&focus);
  }
  QAbstractItemView::currentChanged(current, previous);
}

void ReportListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (QAccessible::isActive()) {
    // The first cell of each, as Qt announces a selection.
    const std::pair<const QItemSelection&, QAccessible::Event> changes[] = {{selected, QAccessible::SelectionAdd},
                                                                           {deselected, QAccessible::SelectionRemove}};
    for (const auto& [cells, kind] : changes) {
      const QModelIndex first = cells.indexes().value(0);
      if (!first.isValid()) continue;
      QAccessibleEvent event(this, kind);
      event.setChild(accessibleChildOf(*this, first));
      QAccessible::updateAccessibility(&event);
    }
  }
  QAbstractItemView::selectionChanged(selected, deselected);
}

void ReportListView::showSort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  header()->setSortIndicator(column, order);
}

int ReportListView::cellWidthFor(const QString& text) const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = text;
  return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
}

namespace {

// Takes a drag that carries local paths, always as a copy: the file manager
// must never remove what it dragged here. Enter and move events both need it,
// or the drop never arrives.
void acceptPathsAsCopy(QDropEvent* event) {
  if (localPathsOfDrop(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

}  // namespace

void ReportListView::dragEnterEvent(QDragEnterEvent* event) { acceptPathsAsCopy(event); }

void ReportListView::dragMoveEvent(QDragMoveEvent* event) { acceptPathsAsCopy(event); }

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
