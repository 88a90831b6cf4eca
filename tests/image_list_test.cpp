// The row pictures and the program icon: key colours, transparency, the
// marks that tell the pictures apart, and a magnified sheet for the eye.
#include <QDir>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

#include "platform/qt/image_list.h"

namespace orvane {
namespace {

// The key as the image list has always named it.
constexpr std::string_view iconKeyName(IconKey key) {
  switch (key) {
    case IconKey::Yellow: return "YELLOW";
    case IconKey::Cyan: return "CYAN";
    case IconKey::Red: return "RED";
    case IconKey::YellowOrg: return "YELLOW_ORG";
    case IconKey::CyanF: return "CYAN_F";
  }
  return "";
}

QSet<QRgb> opaqueColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y));
  return colours;
}

QRgb rgb(unsigned hex) { return qRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

struct PictureCase {
  IconKey key;
  std::vector<unsigned> mustHave;
  std::vector<unsigned> mustNotHave;
};

TEST(RowPictures, EachHasItsColoursOnATransparentGround) {
  const std::vector<PictureCase> cases = {
      {IconKey::Yellow, {0xFFFF00, 0xFFFF6B, 0xFFFFD4, 0xFFFFFF, 0xFFC66B, 0xFFB848, 0x808080}, {0x48B8FF, 0xFF2525}},
      {IconKey::Cyan, {0x48B8FF, 0xD4FFFF, 0x6B6BFF, 0x808080}, {0xFFFF00, 0xFF0000}},
      {IconKey::Red, {0xFF2525, 0xFFB1B1, 0xFF0055, 0x808080}, {0xFFFF00, 0x48B8FF}},
      {IconKey::YellowOrg, {0xFFFF00, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x000000}, {0xFFFF6B, 0xFFC66B}},
      {IconKey::CyanF, {0x48B8FF, 0xFF0000, 0xB90000}, {0xFFFF00}},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(std::string(iconKeyName(c.key)));
    const QImage image = drawRowPicture(c.key, 16);
    ASSERT_EQ(image.size(), QSize(16, 16));
    for (QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
      EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    const QSet<QRgb> colours = opaqueColours(image);
    for (unsigned hex : c.mustHave) EXPECT_TRUE(colours.contains(rgb(hex))) << std::hex << hex;
    for (unsigned hex : c.mustNotHave) EXPECT_FALSE(colours.contains(rgb(hex))) << std::hex << hex;
  }
}

TEST(RowPictures, UnreadableFolderIsAFlatChequerInSixteenColours) {
  const QImage image = drawRowPicture(IconKey::YellowOrg, 16);
  const QSet<QRgb> vga16 = {rgb(0x000000), rgb(0x800000), rgb(0x008000), rgb(0x808000), rgb(0x000080), rgb(0x800080),
                            rgb(0x008080), rgb(0xC0C0C0), rgb(0x808080), rgb(0xFF0000), rgb(0x00FF00), rgb(0xFFFF00),
                            rgb(0x0000FF), rgb(0xFF00FF), rgb(0x00FFFF), rgb(0xFFFFFF)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb p = image.pixel(x, y);
      EXPECT_TRUE(qAlpha(p) == 0 || (qAlpha(p) == 255 && vga16.contains(p))) << x << "," << y;
    }
  // The middle of the body alternates yellow and silver in both directions.
  const QRgb yellow = rgb(0xFFFF00), silver = rgb(0xC0C0C0);
  int chequered = 0;
  for (int y = 7; y <= 11; ++y)
    for (int x = 4; x <= 11; ++x) {
      const QRgb p = image.pixel(x, y);
      ASSERT_TRUE(p == yellow || p == silver) << x << "," << y;
      EXPECT_NE(p, image.pixel(x + 1, y));
      EXPECT_NE(p, image.pixel(x, y + 1));
      ++chequered;
    }
  EXPECT_EQ(chequered, 40);
  // Black shadow down the right and along the bottom.
  EXPECT_EQ(image.pixel(15, 10), rgb(0x000000));
  EXPECT_EQ(image.pixel(8, 14), rgb(0x000000));
}

TEST(RowPictures, FailedMoveIsTheCyanFolderUnderARedCross) {
  const QImage cyan = drawRowPicture(IconKey::Cyan, 16);
  const QImage crossed = drawRowPicture(IconKey::CyanF, 16);
  // The cross fills a 13 x 13 square at the left; find it by its red.
  QRect red;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (crossed.pixel(x, y) == rgb(0xFF0000)) red |= QRect(x, y, 1, 1);
  EXPECT_EQ(red.width(), 13);
  EXPECT_EQ(red.height(), 13);
  EXPECT_EQ(red.left(), 0);
  const QRect square = red;
  // Both diagonals are red corner to corner, two pixels to a row.
  for (int i = 0; i < 13; ++i) {
    const int y = square.top() + i;
    EXPECT_EQ(crossed.pixel(square.left() + i, y), rgb(0xFF0000)) << "\\ row " << i;
    EXPECT_EQ(crossed.pixel(square.right() - i, y), rgb(0xFF0000)) << "/ row " << i;
  }
  int redPixels = 0, edgePixels = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (!square.contains(x, y)) {
        EXPECT_EQ(crossed.pixel(x, y), cyan.pixel(x, y)) << x << "," << y;
      }
      redPixels += crossed.pixel(x, y) == rgb(0xFF0000);
      edgePixels += crossed.pixel(x, y) == rgb(0xB90000);
    }
  // Two strokes of two pixels a row, sharing the crossing.
  EXPECT_GE(redPixels, 2 * 2 * 13 - 6);
  EXPECT_GT(edgePixels, 20);
}

TEST(ProgramIcon, ThirtyTwoIsDrawnNotEnlargedAndLargerSizesStaySharp) {
  const QImage i16 = drawRowPicture(IconKey::Yellow, 16);
  const QImage i32 = drawRowPicture(IconKey::Yellow, 32);
  EXPECT_NE(i32, i16.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  EXPECT_EQ(qAlpha(i32.pixel(0, 0)), 0);
  EXPECT_TRUE(opaqueColours(i32).contains(rgb(0xFFFF00)));

  const QImage i128 = drawRowPicture(IconKey::Yellow, 128);
  ASSERT_EQ(i128.size(), QSize(128, 128));
  EXPECT_EQ(opaqueColours(i128) - opaqueColours(i32), QSet<QRgb>()) << "no blurred in-between colours";

  const QList<QSize> sizes = programIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
}

TEST(RowPictures, DimmedPictureIsPaleAndBothAreMadeOnce) {
  const QImage normal = rowPicture(IconKey::YellowOrg, false).toImage();
  const QImage dimmed = rowPicture(IconKey::YellowOrg, true).toImage();
  EXPECT_NE(normal.convertToFormat(QImage::Format_ARGB32), dimmed.convertToFormat(QImage::Format_ARGB32));
  // The body's yellow loses its colour when dimmed.
  const QColor body = dimmed.pixelColor(6, 8);
  EXPECT_LT(body.hsvSaturation(), QColor(0xFF, 0xFF, 0x00).hsvSaturation() / 2);

  EXPECT_EQ(rowPicture(IconKey::Red).cacheKey(), rowPicture(IconKey::Red).cacheKey());
  EXPECT_EQ(rowPicture(IconKey::Red, true).cacheKey(), rowPicture(IconKey::Red, true).cacheKey());
}

// Not a check: a magnified sheet of every picture, for a reader to look at.
TEST(RowPictures, WritesMagnifiedSheet) {
  constexpr int kZoom = 8;
  const int cell = 32 * kZoom / 2 + 16;
  QImage sheet(cell * 5 + 16, 16 * kZoom * 2 + 32 * 4 + 128 + 64, QImage::Format_ARGB32);
  sheet.fill(QColor(0xE0, 0xE0, 0xE0));
  QPainter p(&sheet);
  // A chequered ground shows which pixels are transparent.
  for (int y = 0; y < sheet.height(); y += 8)
    for (int x = 0; x < sheet.width(); x += 8)
      if ((x / 8 + y / 8) % 2) p.fillRect(x, y, 8, 8, QColor(0xF8, 0xF8, 0xF8));
  int x = 8;
  for (IconKey key : kAllIconKeys) {
    p.drawImage(QRect(x, 8, 16 * kZoom, 16 * kZoom), drawRowPicture(key, 16));
    p.drawImage(QRect(x, 16 + 16 * kZoom, 16 * kZoom, 16 * kZoom), rowPicture(key, true).toImage());
    x += cell;
  }
  const int top = 24 + 32 * kZoom;
  p.drawImage(QRect(8, top, 32 * 4, 32 * 4), drawRowPicture(IconKey::Yellow, 32));
  int ix = 16 + 32 * 4;
  for (int size : kProgramIconSizes) {
    p.drawImage(ix, top, drawRowPicture(IconKey::Yellow, size));
    ix += size + 8;
  }
  p.end();
  const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(sheet.save(dir + QStringLiteral("/row_pictures.png")));
}

}  // namespace
}  // namespace orvane
