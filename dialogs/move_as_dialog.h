#pragma once
// dlgMoveAs: the destination picker. Made once and then only hidden and
// shown, so its drive, directory and result carry over within a run.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/placement.h"
#include "platform/destination_picker.h"
#include "platform/posix/drives.h"
#include "platform/ui_seams.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

class MoveAsDialog : public QDialog, public DestinationPicker {
  Q_OBJECT
 public:
  // owner: the main window, whose icon the dialog takes and over which it
  // is centred (ownerGeometry tells where it is). messages: where a failed
  // drive change is reported; nullptr for the dialog's own message boxes.
  MoveAsDialog(QWidget* owner, std::function<OwnerGeometry()> ownerGeometry, std::unique_ptr<DriveSource> drives,
               MessageBoxes* messages = nullptr);
  ~MoveAsDialog() override;

  void subShow(std::string& sSelectedDir) override;

  // The drive list has come in. Until then Drive1 offers "/" alone; the
  // list is made on a thread of its own, as asking every mount its size can
  // wait on a file system, for ever on a stale mount.
  bool drivesListed() const { return drivesListed_; }

  // The directory open in Dir1 (native bytes).
  const std::string& dir1Path() const { return dir1Path_; }
  const std::string& sLastDrive() const { return sLastDrive_; }
  bool bOK() const { return bOK_; }
  // The item of Dir1 that stands for a directory, or nullptr.
  QTreeWidgetItem* dir1Item(const std::string& path) const;

  QComboBox* Drive1 = nullptr;
  QTreeWidget* Dir1 = nullptr;
  QPlainTextEdit* txtPath = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnExit = nullptr;

 protected:
  // Esc and the window manager's close (Alt+F4) count as btnExit.
  void reject() override;

 private:
  void btnOK_Click();
  void btnExit_Click();
  void Drive1_Change();
  void Dir1_Change();
  void Dir1_Activated(QTreeWidgetItem* item);

  std::string currentDrive() const;
  void setCurrentDrive(const std::string& drive);
  // Opens a directory in Dir1; fails, leaving Dir1 as it was, when the
  // directory cannot be listed.
  Result<void> setDir1Path(const std::string& path);
  void fillDir1(const std::string& path, const std::vector<std::string>& children);
  void showError(const Error& error);
  void listDrives(const std::vector<std::string>& drives);

  std::function<OwnerGeometry()> ownerGeometry_;
  std::shared_ptr<DriveSource> source_;  // shared with the thread that lists the drives
  std::string currentDirectory_;
  std::unique_ptr<MessageBoxes> ownMessages_;
  MessageBoxes* messages_;
  DriveDirectories directories_;
  bool bOK_ = false;
  std::string sLastDrive_;
  std::string dir1Path_;
  std::vector<std::string> dir1Children_;  // the subfolders shown in Dir1
  bool drivesListed_ = false;
};

}  // namespace orvane
