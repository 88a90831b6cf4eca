// The row pictures and the program icon: key colours, transparency, the
// marks that tell the pictures apart, drawing at every scale of a screen,
// and magnified sheets for the eye.
#include <QDir>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

#include "row_kind_names.h"
#include "picture_measures.h"
#include "platform/qt/image_list.h"

namespace orvane {
namespace {

using test::differingPixels;
using test::LeftEdge;
using test::medianLeftEdge;

QSet<QRgb> opaqueColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y));
  return colours;
}

QRgb rgb(unsigned hex) { return qRgb((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

struct PictureCase {
  RowKind key;
  std::vector<unsigned> mustHave;
  std::vector<unsigned> mustNotHave;
};

TEST(RowPictures, EachHasItsColoursOnATransparentGround) {
  const std::vector<PictureCase> cases = {
      {RowKind::Ordinary, {0xFFFF00, 0xFFFF6B, 0xFFFFD4, 0xFFFFFF, 0xFFC66B, 0xFFB848, 0x808080}, {0x48B8FF, 0xFF2525}},
      {RowKind::Empty, {0x48B8FF, 0xD4FFFF, 0x6B6BFF, 0x808080}, {0xFFFF00, 0xFF0000}},
      {RowKind::Large, {0xFF2525, 0xFFB1B1, 0xFF0055, 0x808080}, {0xFFFF00, 0x48B8FF}},
      {RowKind::Unreadable, {0xFFFF00, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x000000}, {0xFFFF6B, 0xFFC66B}},
      {RowKind::MoveFailed, {0x48B8FF, 0xFF0000, 0xB90000}, {0xFFFF00}},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(std::string(rowKindName(c.key)));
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
  const QImage image = drawRowPicture(RowKind::Unreadable, 16);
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
  const QImage cyan = drawRowPicture(RowKind::Empty, 16);
  const QImage crossed = drawRowPicture(RowKind::MoveFailed, 16);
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

TEST(RowPictures, AtTwiceThePixelsEachIsDrawnWithSharpOnePixelEdges) {
  for (RowKind key : kAllRowKinds) {
    SCOPED_TRACE(std::string(rowKindName(key)));
    const QIcon icon = rowIcon(key);
    const QPixmap plain = icon.pixmap(QSize(16, 16), 1.0);
    const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
    ASSERT_EQ(plain.size(), QSize(16, 16));
    ASSERT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(plain.toImage().convertToFormat(QImage::Format_ARGB32), drawRowPicture(key, 16));

    const QImage one = plain.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage two = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage enlarged = one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage blurred = one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The measures tell both copies from a drawing: the enlarged outline is
    // two pixels wide, the blurred edge fades over two pixels.
    ASSERT_EQ(medianLeftEdge(enlarged).line, 2);
    ASSERT_GE(medianLeftEdge(blurred).ramp, 2);

    EXPECT_GT(differingPixels(two, enlarged), 32 * 32 / 8);
    EXPECT_GT(differingPixels(two, blurred), 32 * 32 / 8);
    const LeftEdge edge = medianLeftEdge(two);
    EXPECT_EQ(edge.ramp, 0);
    EXPECT_EQ(edge.line, 1);
  }
}

struct ScaleCase {
  double ratio;
  int pixels;
};

TEST(RowPictures, AtOtherScalesEachIsDrawnAtTheScreensPixels) {
  for (ScaleCase c : {ScaleCase{1.25, 20}, {1.5, 24}, {1.75, 28}, {3.0, 48}}) {
    for (RowKind key : kAllRowKinds) {
      SCOPED_TRACE(std::string(rowKindName(key)) + " at " + std::to_string(c.ratio));
      const QPixmap pixmap = rowIcon(key).pixmap(QSize(16, 16), c.ratio);
      ASSERT_EQ(pixmap.size(), QSize(c.pixels, c.pixels));
      const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
      const QImage scaled =
          drawRowPicture(key, 16).scaled(c.pixels, c.pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_GT(differingPixels(image, scaled), c.pixels * c.pixels / 8);
      EXPECT_LE(medianLeftEdge(image).ramp, 1);
      for (QPoint corner : {QPoint(0, 0), QPoint(c.pixels - 1, 0), QPoint(0, c.pixels - 1)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
  }
}

TEST(ProgramIcon, EverySizeIsDrawnAtItsOwnPixels) {
  const QImage i16 = drawRowPicture(RowKind::Ordinary, 16);
  const QImage i32 = drawRowPicture(RowKind::Ordinary, 32);
  EXPECT_NE(i32, i16.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  EXPECT_EQ(qAlpha(i32.pixel(0, 0)), 0);
  EXPECT_TRUE(opaqueColours(i32).contains(rgb(0xFFFF00)));

  const QIcon icon = programIcon();
  for (int size : kProgramIconSizes) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_EQ(image, drawRowPicture(RowKind::Ordinary, size));
    EXPECT_TRUE(opaqueColours(image).contains(rgb(0xFFFF00)));
    EXPECT_TRUE(opaqueColours(image).contains(rgb(0x808080)));
    // Larger than the 32 drawing: drawn, so edges fade over a pixel at most
    // and the outline stays as thin as the drawing's scale.
    if (size > 32) {
      EXPECT_GT(differingPixels(image, i32.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)),
                size * size / 16);
      EXPECT_LE(medianLeftEdge(image).ramp, 1);
    }
  }
}

TEST(RowPictures, DimmedPictureIsPaleAndEachIsDrawnOnce) {
  const QImage normal = rowIcon(RowKind::Unreadable, false).pixmap(QSize(16, 16), 1.0).toImage();
  const QImage dimmed = rowIcon(RowKind::Unreadable, true).pixmap(QSize(16, 16), 1.0).toImage();
  EXPECT_NE(normal.convertToFormat(QImage::Format_ARGB32), dimmed.convertToFormat(QImage::Format_ARGB32));
  // The body's yellow loses its colour when dimmed, at every scale.
  EXPECT_LT(dimmed.pixelColor(6, 8).hsvSaturation(), QColor(0xFF, 0xFF, 0x00).hsvSaturation() / 2);
  const QImage dimmed2 = rowIcon(RowKind::Unreadable, true).pixmap(QSize(16, 16), 2.0).toImage();
  EXPECT_LT(dimmed2.pixelColor(12, 16).hsvSaturation(), QColor(0xFF, 0xFF, 0x00).hsvSaturation() / 2);

  for (double ratio : {1.0, 2.0}) {
    EXPECT_EQ(rowIcon(RowKind::Large).pixmap(QSize(16, 16), ratio).cacheKey(),
              rowIcon(RowKind::Large).pixmap(QSize(16, 16), ratio).cacheKey());
    EXPECT_EQ(rowIcon(RowKind::Large, true).pixmap(QSize(16, 16), ratio).cacheKey(),
              rowIcon(RowKind::Large, true).pixmap(QSize(16, 16), ratio).cacheKey());
  }
}

QImage chequeredSheet(int width, int height) {
  QImage sheet(width, height, QImage::Format_ARGB32);
  sheet.fill(QColor(0xE0, 0xE0, 0xE0));
  QPainter p(&sheet);
  // A chequered ground shows which pixels are transparent.
  for (int y = 0; y < height; y += 8)
    for (int x = 0; x < width; x += 8)
      if ((x / 8 + y / 8) % 2) p.fillRect(x, y, 8, 8, QColor(0xF8, 0xF8, 0xF8));
  return sheet;
}

void saveSheet(const QImage& sheet, const char* name) {
  const QString dir = QStringLiteral(ORVANE_TEST_OUTPUT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(sheet.save(dir + QLatin1Char('/') + QLatin1String(name)));
}

// Not a check: magnified sheets of every picture, for a reader to look at.
// row_pictures.png: each picture at 16 pixels, plain and dimmed, and the
// program icon at every size it ships. row_pictures_scales.png: each row
// picture as a screen at 1, 1.5, 2 and 3 times gets it, every device pixel
// enlarged to one square so that the drawing at each scale shows.
TEST(RowPictures, WritesMagnifiedSheets) {
  constexpr int kZoom = 8;
  const int cell = 16 * kZoom + 16;
  int iconsWidth = 16;
  for (int size : kProgramIconSizes) iconsWidth += size + 8;
  QImage sheet = chequeredSheet(std::max(cell * 5 + 16, iconsWidth), 16 * kZoom * 2 + 32 + 256 + 16);
  QPainter p(&sheet);
  int x = 8;
  for (RowKind key : kAllRowKinds) {
    p.drawImage(QRect(x, 8, 16 * kZoom, 16 * kZoom), drawRowPicture(key, 16));
    p.drawImage(QRect(x, 16 + 16 * kZoom, 16 * kZoom, 16 * kZoom),
                rowIcon(key, true).pixmap(QSize(16, 16), 1.0).toImage());
    x += cell;
  }
  int ix = 8;
  const int top = 32 + 16 * kZoom * 2;
  for (int size : kProgramIconSizes) {
    p.drawImage(ix, top, drawRowPicture(RowKind::Ordinary, size));
    ix += size + 8;
  }
  p.end();
  saveSheet(sheet, "row_pictures.png");

  constexpr int kSide = 192;
  const double ratios[] = {1.0, 1.5, 2.0, 3.0};
  QImage scales = chequeredSheet(8 + 4 * (kSide + 8), 8 + 5 * (kSide + 8));
  QPainter q(&scales);
  int y = 8;
  for (RowKind key : kAllRowKinds) {
    int sx = 8;
    for (double ratio : ratios) {
      q.drawImage(QRect(sx, y, kSide, kSide), rowIcon(key).pixmap(QSize(16, 16), ratio).toImage());
      sx += kSide + 8;
    }
    y += kSide + 8;
  }
  q.end();
  saveSheet(scales, "row_pictures_scales.png");
}

}  // namespace
}  // namespace orvane
