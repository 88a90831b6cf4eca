#include "platform/qt/program_look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QtMath>
#include <algorithm>

namespace orvane {

namespace {

// Qt 6.4's Fusion draws a menu item's text in what is left of the item
// once the menu's shortcut column is kept free, even on an item without a
// shortcut, and elides it in the middle measuring the '&' of its access
// key, while the menu sizes the item without either: 「CSVで書き…C)...」.
// Here an item is as wide as its text as drawn, and one without a shortcut
// draws its text in the room the shortcuts take on other items.
class WholeMenuTexts : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) return size;
    const QString label = item->text.section(QLatin1Char('\t'), 0, 0);
    const int drawn = qCeil(QFontMetricsF(item->font).horizontalAdvance(label));
    size.rwidth() += std::max(0, drawn - contents.width());
    return size;
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->text.contains(QLatin1Char('\t'))) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionMenuItem withoutShortcut = *item;
    withoutShortcut.reservedShortcutWidth = 0;
    QProxyStyle::drawControl(element, &withoutShortcut, painter, widget);
  }
};

}  // namespace

void useProgramLook(QApplication& app) {
  // The list's Japanese gothic, with a free stand-in where it is missing;
  // the menus take the same family so no text falls back to a mismatched
  // font.
  const QStringList families = QFontDatabase::families();
  const QString preferred = QStringLiteral("ＭＳ Ｐゴシック");
  const QString family = families.contains(preferred) ? preferred : QStringLiteral("IPAPGothic");
  QFont font(family);
  font.setPointSizeF(11.25);
  app.setFont(font);
  // Over the style the platform chose; the application owns it.
  QApplication::setStyle(new WholeMenuTexts(QApplication::style()));
}

}  // namespace orvane
