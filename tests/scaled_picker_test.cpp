// The destination picker on a real X server scaled by QT_SCALE_FACTOR (run
// by scaled_list_test.sh at 1, 1.5 and 2), in the desktop's font and in a
// large one: its instruction shows in the dialog and no text is cut. Leaves
// a screenshot of the dialog in the output folder for each scale and font.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dialogs/move_as_dialog.h"
#include "platform/posix/drives.h"
#include "text_fits.h"

namespace orvane {
namespace {

struct NoMessages : MessageBoxes {
  void show(const std::string& text, MessageStyle) override { ADD_FAILURE() << text; }
};

TEST(ScaledPicker, ShowsItsInstructionAndEveryTextWhole) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run by scaled_list_test.sh";
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
  const QFont desktop = QApplication::font();
  for (const qreal points : {0.0, 20.0}) {
    SCOPED_TRACE(points);
    QFont font = desktop;
    if (points > 0) font.setPointSizeF(points);
    QApplication::setFont(font);
    NoMessages messages;
    MoveAsDialog dialog(nullptr, [] { return OwnerGeometry{3000, 4500, 8175, 5535}; }, makePosixDriveSource(),
                        &messages);
    dialog.move(40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.drivesListed() && !dialog.listing(); }, 10000));
    QTest::qWait(200);
    EXPECT_DOUBLE_EQ(dialog.devicePixelRatio(), scale);

    EXPECT_TRUE(dialog.instruction->isVisible());
    EXPECT_EQ(dialog.instruction->text(), dialog.windowTitle());
    EXPECT_THAT(test::cutTexts(dialog), ::testing::IsEmpty());
    const QRect screen = dialog.screen()->availableGeometry();
    EXPECT_LE(dialog.frameGeometry().width(), screen.width()) << "wider than the screen";
    EXPECT_LE(dialog.frameGeometry().height(), screen.height()) << "taller than the screen";

    const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString fontName = points > 0 ? QString::number(points) + QStringLiteral("pt") : QStringLiteral("desktop");
    const QString name = QStringLiteral("/scaled_picker_%1x_%2.png").arg(scale).arg(fontName);
    EXPECT_TRUE(dialog.screen()->grabWindow(dialog.winId()).save(dir + name));
    dialog.hide();
  }
  QApplication::setFont(desktop);
}

}  // namespace
}  // namespace orvane
