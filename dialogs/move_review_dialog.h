#pragma once
// The review before a relocation: the folders about to move, each with a
// check box, and how many stay chosen.

#include <QDialog>
#include <string>
#include <vector>

#include "platform/move_review.h"

class QDialogButtonBox;
class QLabel;
class QTreeWidget;

namespace orvane {

class MoveReviewDialog : public QDialog, public MoveReview {
  Q_OBJECT
 public:
  explicit MoveReviewDialog(QWidget* owner);

  bool confirm(std::vector<ReviewedFolder>& folders, const std::string& destination) override;

  QTreeWidget* folderList() const { return folderList_; }
  QLabel* countLabel() const { return countLabel_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void showCount();

  QLabel* destinationLabel_;
  QTreeWidget* folderList_;
  QLabel* countLabel_;
  QDialogButtonBox* buttons_;
};

}  // namespace orvane
