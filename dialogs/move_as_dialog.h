#pragma once
// The destination picker. Made once and then only hidden and
// shown, so its drive, directory and result carry over within a run.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/placement.h"
#include "platform/destination_picker.h"
#include "platform/posix/drives.h"
#include "platform/ui_seams.h"

class QComboBox;
class QLabel;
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

  std::optional<std::string> pick() override;

  // The drive list has come in. Until then driveBox offers "/" alone; the
  // list is made on a thread of its own, as asking every mount its size can
  // wait on a file system, for ever on a stale mount.
  bool drivesListed() const { return drivesListed_; }
  // A folder's subfolders are being listed, on a thread of their own: a
  // folder on a mount that does not answer must not stop the dialog. folderTree
  // shows it waiting and takes the next choice meanwhile, which replaces
  // this one; a listing that never answers is left behind.
  bool listing() const { return !waitingFor_.empty(); }

  // The directory open in folderTree (native bytes): the one whose
  // subfolders it shows.
  const std::string& folder() const { return folder_; }
  // The folder highlighted in folderTree (native bytes): what pathText shows
  // and OK gives.
  const std::string& choice() const { return choice_; }
  const std::string& lastDrive() const { return lastDrive_; }
  // The last use ended with OK.
  bool chosen() const { return chosen_; }
  // The item of folderTree that stands for a directory, or nullptr.
  QTreeWidgetItem* folderItem(const std::string& path) const;

  QLabel* instruction = nullptr;
  QComboBox* driveBox = nullptr;
  QTreeWidget* folderTree = nullptr;
  QPlainTextEdit* pathText = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;

 protected:
  // Esc and the window manager's close (Alt+F4) count as Cancel.
  void reject() override;
  void changeEvent(QEvent* event) override;

 private:
  void makeControls();
  void layOut();
  void fitSize();
  void choose();
  void cancel();
  void openDrive();
  void highlight(QTreeWidgetItem* item);
  void openItem(QTreeWidgetItem* item);

  std::string currentDrive() const;
  void setCurrentDrive(const std::string& drive);
  // What a listing was asked for: what its answer does.
  enum class Listing { Start, Folder, Drive };
  // Opens a directory in folderTree once its subfolders are listed; a directory
  // that cannot be listed leaves folderTree as it was.
  void openFolder(const std::string& path, Listing why);
  void folderListed(const std::string& path, Listing why, const std::string& drive,
                  const Result<std::vector<std::string>>& children);
  // Shows path open with its subfolders. The folder kept stays highlighted
  // if it is still shown; otherwise the open one is.
  void fillFolderTree(const std::string& path, const std::vector<std::string>& children,
                      const std::string& kept = {});
  void markWaiting();
  void showError(const Error& error);
  void listDrives(const std::vector<std::string>& drives);

  std::function<OwnerGeometry()> ownerGeometry_;
  std::shared_ptr<DriveSource> source_;  // shared with the thread that lists the drives
  std::string currentDirectory_;
  std::unique_ptr<MessageBoxes> ownMessages_;
  MessageBoxes* messages_;
  DriveDirectories directories_;
  bool chosen_ = false;
  std::string lastDrive_;
  std::string folder_;
  std::string choice_;
  // The user moved the highlight after the latest listing was asked for.
  bool highlightMoved_ = false;
  std::vector<std::string> subfolders_;  // the subfolders shown in folderTree
  std::uint64_t listings_ = 0;  // the latest listing asked for; earlier answers are dropped
  std::string waitingFor_;      // the folder being listed, "" when none
  QTreeWidgetItem* waitingMark_ = nullptr;
  bool drivesListed_ = false;
};

}  // namespace orvane
