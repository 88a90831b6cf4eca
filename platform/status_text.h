#pragma once
// The status bar's one line of plain text.

#include <QWidget>

namespace orvane {

// Unlike a QLabel, changing the text only repaints: its size does not depend
// on the text, so the window's layout is not redone for every folder of a
// drop. A text too long for the bar is cut with an ellipsis.
class StatusText : public QWidget {
  Q_OBJECT
 public:
  explicit StatusText(QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace orvane
