#pragma once
// Whether a window's texts show whole: each label and button is at least as
// large as it asks to be for its text (a word-wrapped label as tall as its
// lines need at its width), and lies inside the window.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

namespace orvane::test {

// The texts of window that are cut, each with what is wrong; empty when
// every one shows whole.
inline std::vector<std::string> cutTexts(const QWidget& window) {
  std::vector<std::string> cut;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    QString text;
    QSize needed = w->sizeHint();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      text = label->text();
      if (label->wordWrap()) needed = {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      text = button->text();
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    const std::string what = "\"" + text.toStdString() + "\" ";
    if (w->width() < needed.width() || w->height() < needed.height()) {
      cut.push_back(what + std::to_string(w->width()) + "x" + std::to_string(w->height()) + ", needs " +
                    std::to_string(needed.width()) + "x" + std::to_string(needed.height()));
    }
    if (!window.rect().contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size()))) {
      cut.push_back(what + "outside the window");
    }
  }
  return cut;
}

}  // namespace orvane::test
