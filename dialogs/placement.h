#pragma once
// Where a dialog goes when it opens over the main window.

namespace orvane {

// The main window's outer left and top edge and its client size, in twips.
struct OwnerGeometry {
  float outerLeft = 0;
  float outerTop = 0;
  float clientWidth = 0;
  float clientHeight = 0;
};

// A dialog's outer left and top edge, in twips.
struct DialogPosition {
  float left = 0;
  float top = 0;
};

// Centres a dialog of the given client size over the owner: the owner's
// outer edge plus half its client size, less half the dialog's client
// size. The frames are not allowed for, so the dialog lands near, not on,
// the centre of the owner's frame; nothing is clamped to the screen. Single
// precision, as the window positions have always been computed.
DialogPosition centreOver(const OwnerGeometry& owner, float dialogClientWidth, float dialogClientHeight);

}  // namespace orvane
