#include "platform/qt/status_text.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>

namespace orvane {

namespace {

// What assistive technologies read: the line's name, and as its
// description what it says now (or, while it says nothing, what it is for).
// Read when asked, so that the thousands of texts a drop sets cost nothing.
class AccessibleStatusText : public QAccessibleWidget {
 public:
  explicit AccessibleStatusText(StatusText* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}
  QString text(QAccessible::Text t) const override {
    const auto* line = static_cast<const StatusText*>(widget());
    if (t == QAccessible::Description && !line->text().isEmpty()) return line->text();
    if (t == QAccessible::Value) return line->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* accessibleStatusText(const QString& className, QObject* object) {
  if (className == QLatin1String("orvane::StatusText") && object && object->isWidgetType()) {
    return new AccessibleStatusText(static_cast<StatusText*>(object));
  }
  return nullptr;
}

}  // namespace

StatusText::StatusText(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  static const bool installed = (QAccessible::installFactory(accessibleStatusText), true);
  (void)installed;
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
