#include "folder_list/window_layout.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "folder_list/widest_texts.h"
#include "platform/qt/report_list.h"
#include "platform/twips.h"

namespace orvane {

namespace {

constexpr int kDesignedClientWidthPx = 545;
constexpr int kDesignedClientHeightPx = 369;

// The digit that takes the most room in the font.
QChar widestDigit(const QFontMetricsF& metrics) {
  QChar widest = QLatin1Char('0');
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest)) widest = QLatin1Char(digit);
  }
  return widest;
}

int firstWidth(const QHeaderView& header, int column) {
  return std::max(pixelsFromTwips(kReportColumns[column].widthTwips), header.sectionSizeHint(column));
}

int lastShownColumn(const QHeaderView& header) {
  for (int visual = header.count() - 1; visual >= 0; --visual) {
    const int column = header.logicalIndex(visual);
    if (!header.isSectionHidden(column)) return column;
  }
  return -1;
}

}  // namespace

void fitColumns(ReportListView& list) {
  QHeaderView& header = *list.header();
  const QChar digit = widestDigit(QFontMetricsF(list.font()));
  for (int column = 0; column < kReportColumnCount; ++column) {
    int width = firstWidth(header, column);
    QString widest = QString::fromStdString(widestFieldText(column));
    if (!widest.isEmpty()) {
      for (QChar& c : widest) {
        if (c.isDigit()) c = digit;
      }
      width = std::max(width, list.cellWidthFor(widest));
    }
    header.resizeSection(column, width);
  }
}

QSize firstWindowSize(const ReportListView& list, int menuBarHeight, const QRect& available) {
  const QHeaderView& header = *list.header();
  const int last = lastShownColumn(header);
  int columns = 0;
  for (int column = 0; column < header.count(); ++column) {
    if (header.isSectionHidden(column)) continue;
    columns += column == last ? firstWidth(header, column) : header.sectionSize(column);
  }
  const int scrollBar = list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list.verticalScrollBar());
  const int listWidth = columns + 2 * list.frameWidth() + scrollBar;
  const int width = std::max(kDesignedClientWidthPx, listWidth + 2 * pixelsFromTwips(kListMarginTwips));
  return QSize(width, kDesignedClientHeightPx + menuBarHeight).boundedTo(available.size());
}

}  // namespace orvane
