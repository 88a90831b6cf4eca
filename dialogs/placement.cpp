#include "dialogs/placement.h"

#include <cmath>

namespace orvane {

namespace {
constexpr float kTwipsPerPixelF = 15.0f;
}

DialogPosition centreOver(const OwnerGeometry& owner, float dialogClientWidth, float dialogClientHeight) {
  return {owner.outerLeft + owner.clientWidth / 2.0f - dialogClientWidth / 2.0f,
          owner.outerTop + owner.clientHeight / 2.0f - dialogClientHeight / 2.0f};
}

int pixelsFromTwips(float twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixelF)); }

}  // namespace orvane
