#include "platform/qt/image_list.h"

#include <QPainter>
#include <QPixmapCache>

#include <array>

namespace orvane {

namespace {

// The pictures are pixel art, written out pixel by pixel so that every size
// we ship stays crisp. Letters name roles, not colours, so that one drawing
// serves the yellow, cyan and red folders:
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

struct Tones {
  QRgb pale, light, face, shade, deep;
};

constexpr QRgb kOutline = qRgb(0x80, 0x80, 0x80);
constexpr QRgb kWhite = qRgb(0xFF, 0xFF, 0xFF);
// A translucent shadow darkens whatever lies below: the list's white ground
// as well as the selection colour.
constexpr QRgb kShadow = qRgba(0x00, 0x00, 0x00, 0xA0);

constexpr Tones kYellow{qRgb(0xFF, 0xFF, 0xD4), qRgb(0xFF, 0xFF, 0x6B), qRgb(0xFF, 0xFF, 0x00),
                        qRgb(0xFF, 0xC6, 0x6B), qRgb(0xFF, 0xB8, 0x48)};
constexpr Tones kCyan{qRgb(0xD4, 0xFF, 0xFF), qRgb(0x48, 0xB8, 0xFF), qRgb(0x48, 0xB8, 0xFF),
                      qRgb(0x6B, 0x6B, 0xFF), qRgb(0x6B, 0x6B, 0xFF)};
constexpr Tones kRed{qRgb(0xFF, 0xB1, 0xB1), qRgb(0xFF, 0x25, 0x25), qRgb(0xFF, 0x25, 0x25),
                     qRgb(0xFF, 0x00, 0x55), qRgb(0xFF, 0x00, 0x55)};

constexpr QRgb kCrossRed = qRgb(0xFF, 0x00, 0x00);
constexpr QRgb kCrossEdge = qRgb(0xB9, 0x00, 0x00);
constexpr QRgb kChequerYellow = qRgb(0xFF, 0xFF, 0x00);
constexpr QRgb kChequerSilver = qRgb(0xC0, 0xC0, 0xC0);
constexpr QRgb kBlack = qRgb(0x00, 0x00, 0x00);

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

QImage tiltedFolder(const Tones& tones, int base) {
  const auto colour = [&tones](char role, int, int) { return tiltedColour(role, tones); };
  return base == 32 ? paintGrid(kTiltedFolder32, colour) : paintGrid(kTiltedFolder16, colour);
}

// The red cross of a folder that could not be moved: two strokes two pixels
// wide from corner to corner of a 13 x 13 square at the left, edged in dark
// red. Drawn on the 16-pixel grid; `scale` repeats each pixel for larger sizes.
void paintCross(QImage& image, int scale) {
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
  const auto put = [&](int x, int y, QRgb c) {
    for (int dy = 0; dy < scale; ++dy)
      for (int dx = 0; dx < scale; ++dx) image.setPixel((kLeft + x) * scale + dx, (kTop + y) * scale + dy, c);
  };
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

// The picture at its own drawn size: 32 pixels where a 32-pixel drawing
// exists and is asked for, else 16.
QImage basePicture(IconKey key, int base) {
  switch (key) {
    case IconKey::Yellow: return tiltedFolder(kYellow, base);
    case IconKey::Cyan: return tiltedFolder(kCyan, base);
    case IconKey::Red: return tiltedFolder(kRed, base);
    case IconKey::YellowOrg: return paintGrid(kFlatFolder16, flatColour);
    case IconKey::CyanF: {
      QImage image = tiltedFolder(kCyan, base);
      paintCross(image, image.width() / 16);
      return image;
    }
  }
  return {};
}

}  // namespace

QImage drawRowPicture(IconKey key, int size) {
  const QImage base = basePicture(key, size >= 32 ? 32 : 16);
  if (base.width() == size) return base;
  // Whole multiples keep the pixels sharp; other sizes are smoothed.
  const Qt::TransformationMode mode = size % base.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
  return base.scaled(size, size, Qt::IgnoreAspectRatio, mode);
}

QPixmap rowPicture(IconKey key, bool dimmed) {
  // Asked for on every paint of a row: made once, then taken from Qt's cache.
  const QString cacheKey =
      QStringLiteral("orvane-row-%1-%2").arg(static_cast<int>(key)).arg(dimmed ? QLatin1Char('d') : QLatin1Char('n'));
  QPixmap picture;
  if (QPixmapCache::find(cacheKey, &picture)) return picture;
  const QIcon icon(QPixmap::fromImage(drawRowPicture(key, 16)));
  picture = icon.pixmap(16, 16, dimmed ? QIcon::Disabled : QIcon::Normal);
  QPixmapCache::insert(cacheKey, picture);
  return picture;
}

QIcon programIcon() {
  QIcon icon;
  for (int size : kProgramIconSizes) icon.addPixmap(QPixmap::fromImage(drawRowPicture(IconKey::Yellow, size)));
  return icon;
}

}  // namespace orvane
