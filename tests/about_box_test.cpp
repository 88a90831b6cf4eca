// The About box, offscreen: its texts and layout, the ways it closes, and
// where it opens.
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "app/window_seams.h"
#include "dialogs/about_box.h"
#include "dialogs/placement.h"
#include "folder_list/main_window.h"
#include "modal_dialog.h"
#include "platform/twips.h"

namespace orvane {
namespace {

using test::whileShown;

TEST(AboutBox, ShowsTitleVersionAndNotices) {
  QWidget owner;
  owner.setWindowIcon(QIcon(QPixmap(16, 16)));
  AboutBox box(&owner);
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Orvaneのﾊﾞｰｼﾞｮﾝ情報"));
  EXPECT_EQ(box.titleLabel->text(), QStringLiteral("Orvane"));
  EXPECT_EQ(box.versionLabel->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ 1.1.1"));
  EXPECT_EQ(box.okButton->text(), QStringLiteral("OK"));
  for (QLabel* notice : {box.purposeNotice, box.warrantyNotice, box.liabilityNotice}) EXPECT_FALSE(notice->text().isEmpty());
  EXPECT_EQ(box.size(), QSize(382, 159));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(box.iconLabel->geometry(), QRect(16, 16, 36, 36));
  EXPECT_EQ(box.iconLabel->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(box.iconLabel->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(box.okButton->geometry(), QRect(280, 8, 92, 23));
  EXPECT_EQ(box.titleLabel->pos(), QPoint(70, 16));
  EXPECT_EQ(box.versionLabel->pos(), QPoint(70, 40));
  // Laid out where they were designed, each as tall as its text needs.
  EXPECT_EQ(box.purposeNotice->pos(), QPoint(70, 64));
  EXPECT_EQ(box.purposeNotice->contentsRect().left(), 2);
  EXPECT_EQ(box.warrantyNotice->pos(), QPoint(24, 104));
  EXPECT_EQ(box.liabilityNotice->pos(), QPoint(24, 128));
  for (QLabel* label : {box.titleLabel, box.versionLabel, box.purposeNotice, box.warrantyNotice, box.liabilityNotice}) {
    EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
    EXPECT_TRUE(box.rect().contains(label->geometry())) << label->text().toStdString();
  }
  EXPECT_TRUE(box.okButton->isDefault());

  // The separator: a grey line over a white one, across the box.
  QImage line(box.separator->size(), QImage::Format_RGB32);
  line.fill(Qt::black);
  box.separator->render(&line);
  EXPECT_EQ(box.separator->geometry(), QRect(6, 91, 371, 3));
  EXPECT_EQ(line.pixelColor(100, 0), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(line.pixelColor(100, 1), QColor(Qt::white));
  EXPECT_EQ(line.pixelColor(100, 2), QColor(Qt::white));
}

// In a larger font the box grows to what its texts need, and nothing
// overlaps; it stays of one size.
TEST(AboutBox, GrowsToFitItsTextsInALargerFont) {
  AboutBox box(nullptr);
  QFont large = box.font();
  large.setPointSizeF(20);
  box.setFont(large);
  EXPECT_GT(box.width(), 382);
  EXPECT_GT(box.height(), 159);
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  const std::vector<QWidget*> parts = {box.iconLabel,     box.titleLabel,     box.versionLabel,
                                       box.okButton,      box.purposeNotice,  box.separator,
                                       box.warrantyNotice, box.liabilityNotice};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const QRect at = parts[i]->geometry();
    EXPECT_TRUE(box.rect().contains(at)) << i;
    EXPECT_GE(at.width(), parts[i]->sizeHint().width()) << i;
    EXPECT_GE(at.height(), parts[i]->minimumSizeHint().height()) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(at.intersects(parts[j]->geometry())) << i << " and " << j;
  }
}

TEST(AboutBox, EnterEscOkAndTheCloseBoxAllCloseIt) {
  const std::vector<std::pair<const char*, std::function<void(AboutBox&)>>> ways = {
      {"Enter", [](AboutBox& b) { QTest::keyClick(&b, Qt::Key_Return); }},
      {"Esc", [](AboutBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }},
      {"OK", [](AboutBox& b) { b.okButton->click(); }},
      {"close box", [](AboutBox& b) { b.close(); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    AboutBox box(nullptr);
    bool wasShown = false;
    whileShown(box, [&box, &wasShown, &way] {
      wasShown = true;
      way(box);
    });
    box.exec();
    EXPECT_TRUE(wasShown);
    EXPECT_FALSE(box.isVisible());
  }
}

TEST(AboutBox, IsCentredByTheClientSizes) {
  AboutBox box(nullptr);
  box.placeOver({3000, 4500, 8175, 5535});
  // left = 3000 + 8175 / 2 - 5730 / 2 = 4222.5 twips, top = 4500 + 5535 / 2 - 2385 / 2 = 6075
  EXPECT_EQ(box.pos(), QPoint(282, 405));
}

// From the menu: a fresh box each time, over where the main window is now.
TEST(AboutBox, OpensFromTheMenuOverTheMainWindow) {
  MainWindow window(desktopSeams());
  window.show();
  for (int shift = 0; shift < 2; ++shift) {
    window.move(100 + 200 * shift, 80);
    QPoint at;
    QPoint expected;
    int boxes = 0;
    QTimer::singleShot(0, &window, [&] {
      const auto found = window.findChildren<AboutBox*>();
      boxes = static_cast<int>(found.size());
      if (found.isEmpty()) return;
      at = found.front()->pos();
      const DialogPosition p = centreOver(
          {static_cast<float>(window.outerLeftTwips()), static_cast<float>(window.outerTopTwips()),
           static_cast<float>(window.clientWidthTwips()), static_cast<float>(window.clientHeightTwips())},
          382 * 15, 159 * 15);
      expected = QPoint(pixelsFromTwips(p.left), pixelsFromTwips(p.top));
      found.front()->okButton->click();
    });
    window.showAbout();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(at, expected);
    EXPECT_TRUE(window.findChildren<AboutBox*>().isEmpty()) << "discarded on close";
  }
}

}  // namespace
}  // namespace orvane
