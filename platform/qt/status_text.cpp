#include "platform/qt/status_text.h"

#include <QPainter>
#include <QStyle>

namespace orvane {

StatusText::StatusText(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusText::setText(std::string_view utf8) {
  if (utf8 == utf8_) return;
  utf8_.assign(utf8);
  // Qt keeps an asked-for repaint until it paints (a hidden widget paints in
  // full when shown), so asking once until the next paint loses nothing.
  if (repaintAsked_) return;
  repaintAsked_ = true;
  update();
}

QSize StatusText::sizeHint() const { return {fontMetrics().averageCharWidth() * 20, fontMetrics().height()}; }

QSize StatusText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void StatusText::paintEvent(QPaintEvent*) {
  repaintAsked_ = false;
  QPainter painter(this);
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
  style()->drawItemText(&painter, rect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                        QPalette::WindowText);
}

}  // namespace orvane
