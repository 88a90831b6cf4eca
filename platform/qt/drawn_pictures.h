#pragma once
// The row pictures drawn as shapes, at any size in device pixels: what a
// screen scaled to 150 or 200 % and the larger desktop icons show where no
// pixel drawing of that size exists. Used by image_list.cpp only.

#include <QImage>

namespace orvane::pictures {

struct Tones {
  QRgb pale, light, face, shade, deep;
};

inline constexpr QRgb kOutline = qRgb(0x80, 0x80, 0x80);
inline constexpr QRgb kWhite = qRgb(0xFF, 0xFF, 0xFF);
// A translucent shadow darkens whatever lies below: the list's white ground
// as well as the selection colour.
inline constexpr QRgb kShadow = qRgba(0x00, 0x00, 0x00, 0xA0);

inline constexpr Tones kYellow{qRgb(0xFF, 0xFF, 0xD4), qRgb(0xFF, 0xFF, 0x6B), qRgb(0xFF, 0xFF, 0x00),
                               qRgb(0xFF, 0xC6, 0x6B), qRgb(0xFF, 0xB8, 0x48)};
inline constexpr Tones kCyan{qRgb(0xD4, 0xFF, 0xFF), qRgb(0x48, 0xB8, 0xFF), qRgb(0x48, 0xB8, 0xFF),
                             qRgb(0x6B, 0x6B, 0xFF), qRgb(0x6B, 0x6B, 0xFF)};
inline constexpr Tones kRed{qRgb(0xFF, 0xB1, 0xB1), qRgb(0xFF, 0x25, 0x25), qRgb(0xFF, 0x25, 0x25),
                            qRgb(0xFF, 0x00, 0x55), qRgb(0xFF, 0x00, 0x55)};

inline constexpr QRgb kCrossRed = qRgb(0xFF, 0x00, 0x00);
inline constexpr QRgb kCrossEdge = qRgb(0xB9, 0x00, 0x00);
inline constexpr QRgb kChequerYellow = qRgb(0xFF, 0xFF, 0x00);
inline constexpr QRgb kChequerSilver = qRgb(0xC0, 0xC0, 0xC0);
inline constexpr QRgb kBlack = qRgb(0x00, 0x00, 0x00);

// The tilted folder, the shapes of the 32-pixel drawing, antialiased.
QImage drawTiltedFolder(const Tones& tones, int size);

// The upright flat folder in its 16 colours, edges on whole pixels; the
// body's chequer stays one device pixel fine at every size.
QImage drawFlatFolder(int size);

// The red cross of a failed move, over a picture of any size.
void drawCross(QImage& image);

}  // namespace orvane::pictures
