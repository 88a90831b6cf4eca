#pragma once
// The window's layout at start, and what of it is kept between runs: the
// list's first column widths, the window's first size, and the geometry
// and the column widths the user left (in the settings file,
// userSettings()).

#include <QByteArray>
#include <QRect>
#include <QSize>

class QHeaderView;

namespace orvane {

class ReportListView;

// The list keeps this margin on the left, top and right and above the
// status bar.
inline constexpr double kListMarginTwips = 100;

// The columns as designed, each widened where its title needs more and
// each size column where its widest text (widest_texts.h) needs more, in
// the list's font with its widest digit in every place.
void fitColumns(ReportListView& list);

// The window's size on its first start: the client area as designed,
// 545 × 369 below the menu bar, widened so that every column shows whole
// (the last at its first width) with the list's scroll bar beside them,
// but no larger than `available`.
QSize firstWindowSize(const ReportListView& list, int menuBarHeight, const QRect& available);

struct KeptLayout {
  QByteArray geometry;  // QWidget::saveGeometry()
  QByteArray header;    // QHeaderView::saveState()
};

// Empty where nothing is kept. Both read and write the settings file: the
// write belongs on a thread other than the window's. False when it could
// not be written.
KeptLayout readKeptLayout();
bool writeKeptLayout(const KeptLayout& kept);

// Takes the column widths of a kept header state. The rest stays the
// header's own: the order of the columns (the history's before the path),
// which of them show, the sort indicator and the header's behaviour; and
// the last column, which stretches, keeps its own width. A state of fewer
// columns (an earlier version's) gives those its widths. False, and the
// header as it was, when the state cannot be read.
bool takeColumnWidths(QHeaderView& header, const QByteArray& state);

}  // namespace orvane
