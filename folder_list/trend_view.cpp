/*
 * Draws timed folder sizes as a line chart and shows it in a window of its own. The measurements
 * are the chart's only state: setSeries replaces them and asks for a repaint, and the scale and
 * points are worked out from them afresh each time. plotArea gives the rectangle inside the axes;
 * newestPoint and paintEvent map time and size into it with the same formula, so the dot lands on
 * the line. The first and last entries are taken as the ends of the time axis, so the series must
 * come in time order.
 */
#include "folder_list/trend_view.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "folder_list/size_text.h"

namespace orvane {

namespace {

constexpr qreal kMargin = 8;
constexpr qreal kPointRadius = 3.5;

// The high half counts in units of 2^64. A double rounds large counts, which is fine for the
// ratios this is used for.
double asReal(ByteCount c) { return static_cast<double>(c.high()) * 18446744073709551616.0 + c.low(); }

// One digit before the point is kept even when it is zero: "000000.5" becomes "0.5", not ".5".
QString sizeLabel(ByteCount bytes) {
  std::string text;
  appendSizeText(bytes, kFieldMb, text);
  // The MB column's text without its leading zeros: "000012.5" is "12.5".
  const std::size_t first = std::min(text.find_first_not_of('0'), text.find('.') - 1);
  return QString::fromStdString(text.substr(first)) + QStringLiteral(" MB");
}

QString dateLabel(HistoryTime t) {
  return QDateTime::fromMSecsSinceEpoch(t.time_since_epoch().count()).toLocalTime().toString(
      QStringLiteral("yyyy/MM/dd HH:mm"));
}

// Snaps a coordinate to the middle of a device pixel, so that a one-pixel
// line covers one row of device pixels exactly at any scale.
qreal snapped(qreal logical, qreal ratio) { return (std::floor(logical * ratio) + 0.5) / ratio; }

}  // namespace

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background with this set, so paintEvent has to fill the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(240, 120);
}

void TrendChart::setSeries(std::vector<Measurement> series) {
  series_ = std::move(series);
  update();
}

QSize TrendChart::sizeHint() const { return {380, 180}; }

// The left edge depends on the width of the largest size's label, so it moves with the series and
// the font. The right edge leaves room for the dot's radius, the bottom for the row of dates.
QRectF TrendChart::plotArea() const {
  const QFontMetricsF fm(font());
  const ByteCount top = [&] {
    ByteCount most;
    for (const Measurement& m : series_) {
      if (m.bytes) most = std::max(most, *m.bytes);
    }
    return most;
  }();
  const qreal left = kMargin + std::max(fm.horizontalAdvance(sizeLabel(top)), fm.horizontalAdvance(QStringLiteral("0"))) + 6;
  const qreal bottom = height() - kMargin - fm.height() - 4;
  return QRectF(QPointF(left, kMargin + fm.height() / 2), QPointF(width() - kMargin - kPointRadius, bottom));
}

QPointF TrendChart::newestPoint() const {
  const QRectF area = plotArea();
  ByteCount most;
  for (const Measurement& m : series_) {
    if (m.bytes) most = std::max(most, *m.bytes);
  }
  const auto newest = std::find_if(series_.rbegin(), series_.rend(), [](const Measurement& m) { return m.bytes; });
  // Also catches an empty series, before front() and back() are used below.
  if (newest == series_.rend()) return {};
  const double t0 = static_cast<double>(series_.front().time.time_since_epoch().count());
  const double t1 = static_cast<double>(series_.back().time.time_since_epoch().count());
  // At least 1, so that measurements with equal times don't divide by zero.
  const double span = std::max(1.0, t1 - t0);
  const double x = series_.size() == 1 ? 1.0 : (static_cast<double>(newest->time.time_since_epoch().count()) - t0) / span;
  const double y = most.isZero() ? 0.0 : asReal(*newest->bytes) / asReal(most);
  // Widget y grows downwards, hence the subtraction: 25 bytes with a largest size of 100 gives y =
  // 0.25, a quarter of the height above the bottom.
  return {area.left() + x * area.width(), area.bottom() - y * area.height()};
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal ratio = devicePixelRatioF();
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.base());
  p.setPen(pal.text().color());

  const QRectF area = plotArea();
  const QFontMetricsF fm(font());
  if (series_.empty()) {
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("履歴がありません"));
    return;
  }

  ByteCount most;
  for (const Measurement& m : series_) {
    if (m.bytes) most = std::max(most, *m.bytes);
  }

  // The axes: zero at the bottom, the largest size at the top.
  QPen axis(pal.text().color(), 0);  // cosmetic: one device pixel at any scale
  p.setPen(axis);
  // At a ratio of 2, 10.3 becomes floor(20.6) + 0.5 = 20.5 device pixels, or 10.25.
  const qreal x0 = snapped(area.left(), ratio);
  const qreal y0 = snapped(area.bottom(), ratio);
  const qreal yTop = snapped(area.top(), ratio);
  p.drawLine(QPointF(x0, yTop), QPointF(x0, y0));
  p.drawLine(QPointF(x0, y0), QPointF(area.right(), y0));
  p.drawLine(QPointF(x0 - 3, yTop), QPointF(x0, yTop));
  const qreal labelRight = area.left() - 6;
  p.drawText(QRectF(0, y0 - fm.height() / 2, labelRight, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("0"));
  p.drawText(QRectF(0, yTop - fm.height() / 2, labelRight, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
             sizeLabel(most));
  const QRectF dates(area.left(), y0 + 2, area.width(), fm.height() + 2);
  p.drawText(dates, Qt::AlignLeft | Qt::AlignTop, dateLabel(series_.front().time));
  if (series_.size() > 1) p.drawText(dates, Qt::AlignRight | Qt::AlignTop, dateLabel(series_.back().time));

  // The line, broken where a measurement was unreadable.
  const double t0 = static_cast<double>(series_.front().time.time_since_epoch().count());
  const double t1 = static_cast<double>(series_.back().time.time_since_epoch().count());
  const double span = std::max(1.0, t1 - t0);
  // Must stay in step with newestPoint, and needs a measurement whose bytes are set.
  const auto pointOf = [&](const Measurement& m) {
    const double x = series_.size() == 1 ? 1.0 : (static_cast<double>(m.time.time_since_epoch().count()) - t0) / span;
    const double y = most.isZero() ? 0.0 : asReal(*m.bytes) / asReal(most);
    return QPointF(area.left() + x * area.width(), area.bottom() - y * area.height());
  };
  QPainterPath line;
  // True while the previous measurement was readable. Readable, unreadable, readable, readable
  // gives a move, a gap, a move and one line.
  bool drawing = false;
  for (const Measurement& m : series_) {
    if (!m.bytes) {
      drawing = false;
      continue;
    }
    if (drawing) {
      line.lineTo(pointOf(m));
    } else {
      line.moveTo(pointOf(m));
    }
    drawing = true;
  }
  // Turned on only after the axes, which stay sharp without it.
  p.setRenderHint(QPainter::Antialiasing);
  const QColor lineColour = pal.highlight().color();
  p.setPen(QPen(lineColour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(line);

  // The newest point, filled and labelled with its size.
  const QPointF newest = newestPoint();
  // Past this point a readable measurement exists, so the search below finds one to dereference.
  if (newest.isNull()) return;
  p.setPen(QPen(pal.base().color(), 1));
  p.setBrush(lineColour);
  p.drawEllipse(newest, kPointRadius, kPointRadius);
  const auto last = std::find_if(series_.rbegin(), series_.rend(), [](const Measurement& m) { return m.bytes; });
  p.setPen(pal.text().color());
  const QString label = sizeLabel(*last->bytes);
  const qreal w = fm.horizontalAdvance(label);
  const qreal lx = std::clamp(newest.x() - w - kPointRadius - 2, area.left() + 2, area.right() - w);
  // Above the dot, but no higher than the plot's top, where the largest size puts the dot itself.
  const qreal ly = std::max(area.top(), newest.y() - fm.height() - kPointRadius);
  p.drawText(QRectF(lx, ly, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, label);
}

// Returns at once with the window open. Closing it deletes it along with its chart, so the
// returned pointer must not be used after that.
QDialog* showTrendWindow(QWidget* owner, const QString& name, std::vector<Measurement> series) {
  auto* window = new QDialog(owner);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("サイズの推移 - ") + name);
  auto* chart = new TrendChart(window);
  chart->setSeries(std::move(series));
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(chart);
  window->show();
  return window;
}

}  // namespace orvane
