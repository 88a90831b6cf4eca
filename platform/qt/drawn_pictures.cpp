#include "platform/qt/drawn_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace orvane::pictures {

namespace {

QImage blank(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The front of the tilted folder in the units of the 32-pixel drawing: its
// top edge rises to the right, its bottom leans the other way.
struct Quad {
  QPointF tl, tr, br, bl;
  // The quad moved in from each side by the given units.
  Quad inset(double l, double t, double r, double b) const {
    return {tl + QPointF(l, t), tr + QPointF(-r, t), br + QPointF(-r, -b), bl + QPointF(l, -b)};
  }
  QPolygonF polygon() const { return QPolygonF({tl, tr, br, bl}); }
};

constexpr Quad kFront{{1, 12}, {29, 9.5}, {30, 27}, {3, 29}};

QPainterPath backPanel() {
  QPainterPath path;
  // The tab at the upper left, then the back's top edge rising to the right;
  // the bottom lies behind the front.
  path.addPolygon(QPolygonF({{1, 6.5}, {2, 5}, {10, 4}, {11.5, 6.5}, {27, 4.5}, {28.5, 6}, {29, 11.5}, {1, 13}}));
  path.closeSubpath();
  return path;
}

void fill(QPainter& p, const QPolygonF& shape, QRgb colour) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(colour));
  p.drawPolygon(shape);
}

}  // namespace

QImage drawTiltedFolder(const Tones& tones, int size) {
  QImage image = blank(size);
  QPainter p(&image);
  // Below the 32-pixel drawing a unit is less than a pixel: whole pixels keep
  // the bands apart where antialiasing would smear them into each other.
  p.setRenderHint(QPainter::Antialiasing, size > 32);
  const double pixelsPerUnit = size / 32.0;
  p.scale(pixelsPerUnit, pixelsPerUnit);
  // Outline and bands one unit wide, but never thinner than a device pixel,
  // so that they stay lines rather than a faint blur on small screens.
  const double u = std::max(1.0, pixelsPerUnit) / pixelsPerUnit;

  const QPainterPath back = backPanel();
  QPainterPath front;
  front.addPolygon(kFront.polygon());
  front.closeSubpath();
  p.fillPath(back.united(front).translated(u, u), QColor::fromRgba(kShadow));

  // The back: shaded, darker where the front's edge stands before it, outlined.
  p.fillPath(back, QColor::fromRgba(tones.shade));
  p.save();
  p.setClipPath(back);
  fill(p, kFront.polygon().translated(0, -1.5 * u), tones.deep);
  p.strokePath(back, QPen(QColor::fromRgba(kOutline), 2 * u));
  p.restore();

  // The front, from the outline inwards: the shading along the lower right,
  // the highlights along the upper left, then the face.
  const struct {
    int l, t, r, b;
    QRgb colour;
  } layers[] = {
      {0, 0, 0, 0, kOutline}, {1, 1, 1, 1, tones.deep}, {1, 1, 2, 2, tones.shade}, {1, 1, 3, 3, kWhite},
      {2, 2, 3, 3, tones.pale}, {3, 3, 3, 3, tones.light}, {4, 4, 3, 3, tones.face},
  };
  for (const auto& layer : layers)
    fill(p, kFront.inset(layer.l * u, layer.t * u, layer.r * u, layer.b * u).polygon(), layer.colour);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage drawFlatFolder(int size) {
  QImage image = blank(size);
  QPainter p(&image);
  // Whole device pixels only, so the picture keeps its 16 colours; the
  // outline and the shadow are one pixel wide up to 32 pixels.
  const auto at = [size](double units) { return static_cast<int>(std::lround(units * size / 16.0)); };
  const int line = std::max(1, static_cast<int>(std::lround(size / 32.0)));
  const auto from = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };

  QPolygon outer;
  for (QPointF u : {QPointF(1, 3), {2, 2}, {7, 2}, {8, 3}, {8, 4}, {15, 4}, {15, 14}, {1, 14}})
    outer << QPoint(at(u.x()), at(u.y()));
  const int left = at(1), right = at(15), bottom = at(14);  // right and bottom exclusive
  const QColor black = QColor::fromRgb(kBlack);
  p.fillRect(from(right, at(4) + line, right + line, bottom + line), black);
  p.fillRect(from(left + line, bottom, right + line, bottom + line), black);

  QPainterPath path;
  path.addPolygon(outer);
  path.closeSubpath();
  p.fillPath(path, QColor::fromRgb(kWhite));
  p.setClipPath(path);
  p.strokePath(path, QPen(QColor::fromRgb(kOutline), 2 * line));
  p.setClipping(false);

  // The chequer follows the device pixels, not the painter: its brush tiles
  // from the image's corner, so neighbouring pixels always differ.
  QImage tile(2, 2, QImage::Format_ARGB32);
  tile.setPixel(0, 0, kChequerYellow);
  tile.setPixel(1, 1, kChequerYellow);
  tile.setPixel(1, 0, kChequerSilver);
  tile.setPixel(0, 1, kChequerSilver);
  p.fillRect(from(left + line, at(6), right - line, bottom - line), QBrush(tile));
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

void drawCross(QImage& image) {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(image.width() / 16.0, image.height() / 16.0);
  // Corner to corner across a 13-unit square at the left; the strokes are two
  // pixels wide along a row of the 16-pixel drawing, edged on the outside.
  const QRectF square(0, 2, 13, 13);
  p.setClipRect(square);
  const QLineF strokes[] = {{square.topLeft(), square.bottomRight()}, {square.topRight(), square.bottomLeft()}};
  const double width = 2.0 / std::sqrt(2.0);
  p.setPen(QPen(QColor::fromRgb(kCrossEdge), 2 * width, Qt::SolidLine, Qt::FlatCap));
  p.drawLines(strokes, 2);
  p.setPen(QPen(QColor::fromRgb(kCrossRed), width, Qt::SolidLine, Qt::FlatCap));
  p.drawLines(strokes, 2);
}

}  // namespace orvane::pictures
