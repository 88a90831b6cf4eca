#pragma once
// The windows are laid out in twips (1/1440 inch), as they were designed;
// Qt places them in pixels.

#include <cmath>

namespace orvane {

// Twips per pixel at the 96 dots per inch the windows are designed for.
inline constexpr double kTwipsPerPixel = 15.0;

// Twips to whole pixels, rounded to the nearest.
inline int pixelsFromTwips(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

}  // namespace orvane
