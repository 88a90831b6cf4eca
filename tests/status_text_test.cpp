// The status line during a drop: many texts between two repaints cost one
// repaint, and the last text is the one painted.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "platform/qt/status_text.h"

namespace orvane {
namespace {

// Counts its paint events and keeps the text held at the latest one, so a test can tell how often
// the widget repainted and with what; the drawing itself stays with the base class.
class CountedStatusText : public StatusText {
 public:
  int paints = 0;
  QString painted;

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    painted = text();
    StatusText::paintEvent(event);
  }
};

TEST(StatusText, ManyTextsBetweenPaintsCostOneRepaintOfTheLast) {
  CountedStatusText status;
  status.resize(200, 20);
  status.show();
  QCoreApplication::processEvents();
  // Showing the widget paints it too; those paints are dropped so the count below covers only the
  // texts.
  status.paints = 0;

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 1; i <= 100; ++i) status.setText(std::to_string(i) + " / " + std::to_string(round * 100));
    QCoreApplication::processEvents();
    // The count runs on across rounds: after round 2, 200 texts have been set, paints is 2 and the
    // last painted is "100 / 200".
    EXPECT_EQ(status.paints, round);
    EXPECT_EQ(status.painted, QString("100 / %1").arg(round * 100));
  }

  status.setText("100 / 300");  // unchanged: nothing to repaint
  QCoreApplication::processEvents();
  EXPECT_EQ(status.paints, 3);
}

TEST(StatusText, KeepsUtf8TextExactly) {
  StatusText status;
  const std::string utf8 = "フォルダ 1 / 2";
  status.setText(utf8);
  EXPECT_EQ(status.text(), QString::fromUtf8(utf8.c_str()));
  EXPECT_EQ(status.text().toStdString(), utf8);
}

TEST(StatusText, TextSetWhileHiddenIsPaintedWhenShown) {
  CountedStatusText status;
  status.resize(200, 20);
  status.setText("1 / 2");
  status.setText("2 / 2");
  status.show();
  QCoreApplication::processEvents();
  // Showing may take more than one paint, so only a minimum is checked; the later text is counted
  // from there and must add exactly one.
  EXPECT_GE(status.paints, 1);
  EXPECT_EQ(status.painted, QStringLiteral("2 / 2"));
  const int before = status.paints;
  status.setText("done");
  QCoreApplication::processEvents();
  EXPECT_EQ(status.paints, before + 1);
  EXPECT_EQ(status.painted, QStringLiteral("done"));
}

}  // namespace
}  // namespace orvane
