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

  QLabel* picIcon = nullptr;
  QLabel* lblTitle = nullptr;
  QLabel* lblVersion = nullptr;
  QPushButton* cmdOK = nullptr;
  QLabel* Label3 = nullptr;
  QWidget* Line1 = nullptr;  // the etched separator, both strokes
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
};

}  // namespace orvane
