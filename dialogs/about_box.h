#pragma once
// aboutBox: the About box. A new one for every opening, gone when closed.

#include <QDialog>

#include "dialogs/placement.h"

class QLabel;
class QPushButton;

namespace orvane {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  // Loads the box: the owner's icon, the caption, title and version.
  explicit AboutBox(QWidget* owner);

  // Moves the box over the owner, keeping its size.
  void placeOver(const OwnerGeometry& owner);

  // The controls by the names the box has always given them.
  QLabel* iconLabel = nullptr;     // the program's folder picture
  QLabel* titleLabel = nullptr;    // the program title
  QLabel* versionLabel = nullptr;  // "ﾊﾞｰｼﾞｮﾝ " and major.minor.revision
  QPushButton* okButton = nullptr;  // closes the box
  QLabel* purposeNotice = nullptr;      // notice: what the program does
  QWidget* separator = nullptr;      // the etched separator, both strokes
  QLabel* warrantyNotice = nullptr;      // notice: no warranty
  QLabel* liabilityNotice = nullptr;      // notice: no liability for damage
};

}  // namespace orvane
