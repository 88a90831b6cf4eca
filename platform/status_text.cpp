#include "platform/status_text.h"

#include <QPainter>
#include <QStyle>

namespace orvane {

StatusText::StatusText(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

QSize StatusText::sizeHint() const { return {fontMetrics().averageCharWidth() * 20, fontMetrics().height()}; }

QSize StatusText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void StatusText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
  style()->drawItemText(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                        QPalette::WindowText);
}

}  // namespace orvane
