#pragma once
// The window's layout at start: the list's first column widths and the
// window's first size.

#include <QRect>
#include <QSize>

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

}  // namespace orvane
