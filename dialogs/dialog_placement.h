#pragma once
// Placing a dialog over the main window before it opens.

#include "dialogs/placement.h"

class QWidget;

namespace orvane {

// Moves the dialog, keeping its size, to where centreOver puts a dialog of
// its size over the owner.
void placeDialogOver(QWidget& dialog, const OwnerGeometry& owner);

}  // namespace orvane
