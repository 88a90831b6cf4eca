#pragma once
// A folder's size over time as a small line: the measurements of the
// history, drawn by the program with QPainter at the screen's own pixels.
//
// The vertical axis runs from zero to the largest size (labelled in the MB
// column's text), the horizontal one from the first measurement to the
// last (dates at both ends); the newest point is marked with its size.
// Unreadable measurements break the line.

#include <QDialog>
#include <QWidget>
#include <vector>

#include "history/history_store.h"

namespace orvane {

class TrendChart : public QWidget {
  Q_OBJECT
 public:
  explicit TrendChart(QWidget* parent = nullptr);
  void setSeries(std::vector<Measurement> series);
  const std::vector<Measurement>& series() const { return series_; }
  QSize sizeHint() const override;

  // Where the plot area lies, inside the axes (for tests).
  QRectF plotArea() const;
  // The newest readable point's centre in widget coordinates; null when none.
  QPointF newestPoint() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Measurement> series_;
};

// Opens a window of its own, closed by the user, showing the trend.
QDialog* showTrendWindow(QWidget* owner, const QString& name, std::vector<Measurement> series);

}  // namespace orvane
