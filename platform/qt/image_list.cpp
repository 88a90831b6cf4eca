#include "platform/qt/image_list.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <array>

#include "platform/qt/drawn_pictures.h"

namespace orvane {

namespace {

using namespace pictures;

// The 16- and 32-pixel pictures are pixel art, written out pixel by pixel so
// that the sizes a plain screen shows stay crisp. Letters name roles, not
// colours, so that one drawing serves the yellow, cyan and red folders:
//   .  transparent      o  outline       k  shadow
//   W  white highlight  P  pale highlight
//   L  light face       F  face          S  shading       D  deep shading
// The folder leans a little to the left (its top edge rises to the right),
// lit from the upper left.
constexpr std::array<const char*, 16> kTiltedFolder16 = {
    "................",
    "................",
    "..ooo...........",
    ".oSSSoooooooo...",
    "oSSSSSSDDDDDDo..",
    "oSDDDDDoooooook.",
    ".ooooooWWWWWWok.",
    ".oWWWWWPPPPPPWo.",
    ".oWPPPPLLLLLLPok",
    ".oWPLLLFFFFFFDok",
    ".oWPLFFFFFFFFDok",
    ".oWPLFFFFFFFDDok",
    ".oWPDDDDDDDDoook",
    ".oWDoooooooookkk",
    "..ookkkkkkkkk...",
    "...kk...........",
};

constexpr std::array<const char*, 32> kTiltedFolder32 = {
    "................................",
    "................................",
    "................................",
    "................................",
    ".......ooo......................",
    "..ooooooSSSo............oooo....",
    ".oSSSSSSSSSo...ooooooooSSSok....",
    ".oSSSSSSSSSSoooSSSSSSSSSSSSok...",
    ".oSSSSSSSSSSSSSSSSSSSSSSSSSok...",
    ".oSSSSSSSSSSSSSSSSSSDDDDDDDDo...",
    ".oSSSSSSSSSDDDDDDDDDooooooooWo..",
    ".oDDDDDDDDDooooooooWWWWWWWWPok..",
    ".ooooooooooWWWWWWWWPPPPPPPPDok..",
    ".oWWWWWWWWWPPPPPPPPLLLLLLLLDok..",
    ".oWPPPPPPPPLLLLLLLLLFFFFFFSDok..",
    ".oWPLLLLLLLLFFFFFFFFFFFFFFSDok..",
    "..oWPLLFFFFFFFFFFFFFFFFFFFSDok..",
    "..oWPLFFFFFFFFFFFFFFFFFFFFSDok..",
    "..oWPLFFFFFFFFFFFFFFFFFFFFSSDo..",
    "..oWPLFFFFFFFFFFFFFFFFFFFFFSDok.",
    "..oWPLFFFFFFFFFFFFFFFFFFFFFSDok.",
    "..oWPLFFFFFFFFFFFFFFFFFFFFFSDok.",
    "..oWPLFFFFFFFFFFFFFFFFFFFFFSDok.",
    "..oWPLFFFFFFFFFFFFFFFFFFFFFSDok.",
    "...oWPLFFFFFFFFFFFFSSSSSSSSSDok.",
    "...oWPLFFFFSSSSSSSSDDDDDDDDDook.",
    "...oWPLSSSSDDDDDDDDoooooooookkk.",
    "...oWPDDDDDooooooookkkkkkkkkk...",
    "...ooooooookkkkkkkkk............",
    "....kkkkkkkk....................",
    "................................",
    "................................",
};

// The unreadable folder: upright, flat, in the 16 colours of the old VGA
// palette. The body's checkerboard (letter c) alternates yellow and silver
// pixels, which reads as dimmed. K is the black shadow.
constexpr std::array<const char*, 16> kFlatFolder16 = {
    "................",
    "................",
    "..ooooo.........",
    ".oWWWWWo........",
    ".oWWWWWWooooooo.",
    ".oWWWWWWWWWWWWoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".occccccccccccoK",
    ".ooooooooooooooK",
    "..KKKKKKKKKKKKKK",
    "................",
};

QRgb tiltedColour(char role, const Tones& t) {
  switch (role) {
    case 'o': return kOutline;
    case 'k': return kShadow;
    case 'W': return kWhite;
    case 'P': return t.pale;
    case 'L': return t.light;
    case 'F': return t.face;
    case 'S': return t.shade;
    case 'D': return t.deep;
    default: return qRgba(0, 0, 0, 0);
  }
}

QRgb flatColour(char role, int x, int y) {
  switch (role) {
    case 'o': return kOutline;
    case 'W': return kWhite;
    case 'K': return kBlack;
    case 'c': return (x + y) % 2 == 0 ? kChequerYellow : kChequerSilver;
    default: return qRgba(0, 0, 0, 0);
  }
}

template <std::size_t N, typename Colour>
QImage paintGrid(const std::array<const char*, N>& rows, Colour colour) {
  QImage image(static_cast<int>(N), static_cast<int>(N), QImage::Format_ARGB32);
  for (int y = 0; y < static_cast<int>(N); ++y)
    for (int x = 0; x < static_cast<int>(N); ++x)
      image.setPixel(x, y, colour(rows[static_cast<std::size_t>(y)][x], x, y));
  return image;
}

// The tilted folder at size pixels: its pixel drawing where one exists,
// else drawn from its shapes at that size.
QImage tiltedFolder(const Tones& tones, int size) {
  const auto colour = [&tones](char role, int, int) { return tiltedColour(role, tones); };
  if (size == 16) return paintGrid(kTiltedFolder16, colour);
  if (size == 32) return paintGrid(kTiltedFolder32, colour);
  return pictures::drawTiltedFolder(tones, size);
}

// The red cross of a folder that could not be moved, pixel by pixel on the
// 16-pixel drawing: two strokes two pixels wide from corner to corner of a
// 13 x 13 square at the left, edged in dark red.
void paintCross16(QImage& image) {
  constexpr int kSide = 13;
  constexpr int kLeft = 0;
  constexpr int kTop = 2;
  const auto inSquare = [](int x, int y) { return x >= 0 && y >= 0 && x < kSide && y < kSide; };
  const auto onFalling = [&](int x, int y) { return inSquare(x, y) && (x == y || x == y + 1); };
  const auto onRising = [&](int x, int y) {
    return inSquare(x, y) && (x == kSide - 1 - y || x == kSide - 2 - y);
  };
  const auto touches = [](auto onStroke, int x, int y) {
    return onStroke(x - 1, y) || onStroke(x + 1, y) || onStroke(x, y - 1) || onStroke(x, y + 1);
  };
  const auto put = [&](int x, int y, QRgb c) { image.setPixel(kLeft + x, kTop + y, c); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (onFalling(x, y) || onRising(x, y)) {
        put(x, y, kCrossRed);
      } else if (touches(onFalling, x, y) != touches(onRising, x, y)) {
        // Edged on the outside only: the notches where the strokes meet
        // keep the folder, so the cross stays two clear strokes.
        put(x, y, kCrossEdge);
      }
    }
  }
}

}  // namespace

QImage drawRowPicture(RowKind kind, int size) {
  switch (kind) {
    case RowKind::Ordinary: return tiltedFolder(pictures::kYellow, size);
    case RowKind::Empty: return tiltedFolder(pictures::kCyan, size);
    case RowKind::Large: return tiltedFolder(pictures::kRed, size);
    case RowKind::Unreadable: return size == 16 ? paintGrid(kFlatFolder16, flatColour) : pictures::drawFlatFolder(size);
    case RowKind::MoveFailed: {
      QImage image = tiltedFolder(pictures::kCyan, size);
      if (size == 16) {
        paintCross16(image);
      } else {
        pictures::drawCross(image);
      }
      return image;
    }
  }
  return {};
}

namespace {

// Draws a picture afresh for each size in device pixels it is asked for, so
// that a screen scaled to 150 or 200 % gets it drawn at its own pixels
// rather than enlarged. The other modes are made from the drawn picture the
// way Qt makes them for any icon.
class RowPictureEngine final : public QIconEngine {
 public:
  RowPictureEngine(RowKind kind, bool dimmed, QList<QSize> sizes) : kind_(kind), dimmed_(dimmed), sizes_(std::move(sizes)) {}

  QIconEngine* clone() const override { return new RowPictureEngine(*this); }
  QString key() const override { return QStringLiteral("orvane-row-picture"); }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int side = qMin(size.width(), size.height());
    return {side, side};
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return picture(qMin(size.width(), size.height()), mode, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    return picture(qMin(size.width(), size.height()), mode, scale);
  }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
    const QSize pixels = rect.size() * ratio;
    painter->drawPixmap(rect.topLeft(), picture(qMin(pixels.width(), pixels.height()), mode, ratio));
  }

 private:
  // The picture side x side device pixels, for a screen of the given ratio.
  // Asked for on every paint of a row: drawn once, then taken from Qt's cache.
  QPixmap picture(int side, QIcon::Mode mode, qreal ratio) const {
    if (side <= 0) return {};
    const QString cacheKey = QStringLiteral("orvane-row-%1-%2-%3-%4-%5")
                                 .arg(static_cast<int>(kind_))
                                 .arg(dimmed_ ? QLatin1Char('d') : QLatin1Char('n'))
                                 .arg(static_cast<int>(mode))
                                 .arg(side)
                                 .arg(ratio);
    QPixmap picture;
    if (QPixmapCache::find(cacheKey, &picture)) return picture;
    picture = QPixmap::fromImage(drawRowPicture(kind_, side));
    if (dimmed_) picture = styled(QIcon::Disabled, picture);
    if (mode != QIcon::Normal) picture = styled(mode, picture);
    picture.setDevicePixelRatio(ratio);
    QPixmapCache::insert(cacheKey, picture);
    return picture;
  }

  static QPixmap styled(QIcon::Mode mode, const QPixmap& picture) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return picture;
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, picture, &option);
  }

  RowKind kind_;
  bool dimmed_;
  QList<QSize> sizes_;
};

}  // namespace

QIcon rowIcon(RowKind kind, bool dimmed) {
  // One icon for each kind and look, shared by every row that shows it.
  static std::array<QIcon, std::size(kAllRowKinds) * 2> icons;
  QIcon& icon = icons[static_cast<std::size_t>(kind) * 2 + (dimmed ? 1 : 0)];
  if (icon.isNull()) icon = QIcon(new RowPictureEngine(kind, dimmed, {QSize(16, 16)}));
  return icon;
}

QIcon programIcon() {
  QList<QSize> sizes;
  for (int size : kProgramIconSizes) sizes << QSize(size, size);
  return QIcon(new RowPictureEngine(RowKind::Ordinary, false, sizes));
}

}  // namespace orvane
