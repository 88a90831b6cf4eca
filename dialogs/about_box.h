#pragma once
// frmVersion: the About box. A new one for every opening, gone when closed.

#include <QDialog>

#include "dialogs/placement.h"

class QLabel;
class QPushButton;

namespace orvane {

class FrmVersion : public QDialog {
  Q_OBJECT
 public:
  // Loads the box: the owner's icon, the caption, title and version.
  explicit FrmVersion(QWidget* owner);

  // Moves the box over the owner, keeping its size.
  void placeOver(const OwnerGeometry& owner);

  // The controls by the names the box has always given them.
  QLabel* picIcon = nullptr;     // the program's folder picture
  QLabel* lblTitle = nullptr;    // the program title
  QLabel* lblVersion = nullptr;  // "ﾊﾞｰｼﾞｮﾝ " and major.minor.revision
  QPushButton* cmdOK = nullptr;  // closes the box
  QLabel* Label3 = nullptr;      // notice: what the program does
  QWidget* Line1 = nullptr;      // the etched separator, both strokes
  QLabel* Label1 = nullptr;      // notice: no warranty
  QLabel* Label2 = nullptr;      // notice: no liability for damage
};

}  // namespace orvane
