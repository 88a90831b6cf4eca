#pragma once
// The status bar's one line of plain text.

#include <QWidget>
#include <string>
#include <string_view>

namespace orvane {

// Unlike a QLabel, changing the text only repaints: its size does not depend
// on the text, so the window's layout is not redone for every folder of a
// drop. A text too long for the bar is cut with an ellipsis.
//
// A drop sets a new text for every folder, thousands of times between two
// repaints, so setting keeps the UTF-8 bytes and asks for one repaint; the
// text is decoded when it is painted or read.
class StatusText : public QWidget {
  Q_OBJECT
 public:
  explicit StatusText(QWidget* parent = nullptr);

  QString text() const { return QString::fromUtf8(utf8_.data(), static_cast<qsizetype>(utf8_.size())); }
  void setText(std::string_view utf8);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string utf8_;
  bool repaintAsked_ = false;  // an update() is outstanding
};

}  // namespace orvane
