/*
 * Works out a dialog's position over its owner: left 100, width 800, dialog width 300 gives 350.
 */
#include "dialogs/placement.h"

namespace orvane {

DialogPosition centreOver(const OwnerGeometry& owner, float dialogClientWidth, float dialogClientHeight) {
  return {owner.outerLeft + owner.clientWidth / 2.0f - dialogClientWidth / 2.0f,
          owner.outerTop + owner.clientHeight / 2.0f - dialogClientHeight / 2.0f};
}

}  // namespace orvane
