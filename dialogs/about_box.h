#pragma once
// The About box. A new one for every opening, gone when closed.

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

  // Its controls, top to bottom.
  QLabel* iconLabel = nullptr;        // the program's folder picture
  QLabel* titleLabel = nullptr;       // the program title
  QLabel* versionLabel = nullptr;     // "ﾊﾞｰｼﾞｮﾝ " and major.minor.revision
  QPushButton* okButton = nullptr;    // closes the box
  QLabel* purposeNotice = nullptr;    // what the program does
  QWidget* separator = nullptr;       // an etched line, both strokes
  QLabel* warrantyNotice = nullptr;   // no warranty
  QLabel* liabilityNotice = nullptr;  // no liability for damage

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void layOut();
  void fitSize();
};

}  // namespace orvane
