#pragma once
// Measures that tell a picture drawn at a screen's own pixels from an
// enlarged or a blurred copy of a smaller one.

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace orvane::test {

// How a picture's left edge looks along each row it covers: the pixels that
// blend into the ground before the picture's first solid one (a blurred
// edge has two or more), and the run of outline grey that follows (an
// enlarged picture's outline is two pixels wide where a drawn one has one).
struct LeftEdge {
  int ramp = 0;
  int line = 0;
};

inline bool outlineGrey(QRgb p) {
  const auto near = [](int c) { return std::abs(c - 0x80) <= 0x20; };
  return qAlpha(p) == 255 && near(qRed(p)) && near(qGreen(p)) && near(qBlue(p));
}

// The median over the rows, of each measure on its own. `ground` says
// whether a pixel is the ground around the picture, `solid` whether it is
// wholly the picture's own.
inline LeftEdge medianLeftEdge(const QImage& image, const std::function<bool(QRgb)>& ground,
                               const std::function<bool(QRgb)>& solid) {
  std::vector<int> ramps, lines;
  for (int y = 0; y < image.height(); ++y) {
    int x = 0;
    while (x < image.width() && ground(image.pixel(x, y))) ++x;
    if (x == image.width()) continue;
    int ramp = 0;
    while (x < image.width() && !solid(image.pixel(x, y))) ++ramp, ++x;
    int line = 0;
    while (x < image.width() && outlineGrey(image.pixel(x, y))) ++line, ++x;
    ramps.push_back(ramp);
    lines.push_back(line);
  }
  if (ramps.empty()) return {};
  std::sort(ramps.begin(), ramps.end());
  std::sort(lines.begin(), lines.end());
  return {ramps[ramps.size() / 2], lines[lines.size() / 2]};
}

// A picture on a transparent ground.
inline LeftEdge medianLeftEdge(const QImage& image) {
  return medianLeftEdge(
      image, [](QRgb p) { return qAlpha(p) == 0; }, [](QRgb p) { return qAlpha(p) == 255; });
}

// Pixels that differ between two pictures of one size.
inline int differingPixels(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) n += x.pixel(c, r) != y.pixel(c, r);
  return n;
}

}  // namespace orvane::test
