/*
 * Bridges Qt's pixels and centreOver's twips: the dialog's size is converted going in, the
 * position coming out.
 */
#include "dialogs/dialog_placement.h"

#include <QWidget>

#include "platform/twips.h"

namespace orvane {

void placeDialogOver(QWidget& dialog, const OwnerGeometry& owner) {
  // Reads the size at this moment, so size the dialog first.
  const DialogPosition at = centreOver(owner, static_cast<float>(dialog.width() * kTwipsPerPixel),
                                       static_cast<float>(dialog.height() * kTwipsPerPixel));
  dialog.move(pixelsFromTwips(at.left), pixelsFromTwips(at.top));
}

}  // namespace orvane
