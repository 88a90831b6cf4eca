#include "folder_list/window_layout.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "folder_list/widest_texts.h"
#include "platform/qt/report_list.h"
#include "platform/qt/user_settings.h"
#include "platform/twips.h"

namespace orvane {

namespace {

constexpr int kDesignedClientWidthPx = 545;
constexpr int kDesignedClientHeightPx = 369;
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kHeaderKey = QStringLiteral("list/header");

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

KeptLayout readKeptLayout() {
  const QSettings settings = userSettings();
  return {settings.value(kGeometryKey).toByteArray(), settings.value(kHeaderKey).toByteArray()};
}

bool writeKeptLayout(const KeptLayout& kept) {
  QSettings settings = userSettings();
  settings.setValue(kGeometryKey, kept.geometry);
  settings.setValue(kHeaderKey, kept.header);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

bool takeColumnWidths(QHeaderView& header, const QByteArray& state) {
  if (state.isEmpty()) return false;
  const QByteArray own = header.saveState();
  const int count = header.count();
  if (!header.restoreState(state) || header.count() != count) {
    header.restoreState(own);
    return false;
  }
  // The column that stretched when the state was kept has the width of
  // that window, not one of its own.
  const int keptLast = lastShownColumn(header);
  std::vector<int> widths(static_cast<std::size_t>(count));
  for (int column = 0; column < count; ++column) {
    if (header.isSectionHidden(column)) header.showSection(column);
    widths[static_cast<std::size_t>(column)] = header.sectionSize(column);
  }
  header.restoreState(own);
  const int last = lastShownColumn(header);
  for (int column = 0; column < count; ++column) {
    if (column != last && column != keptLast) header.resizeSection(column, widths[static_cast<std::size_t>(column)]);
  }
  return true;
}

}  // namespace orvane
