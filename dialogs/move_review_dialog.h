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

  bool subShow(std::vector<ReviewedFolder>& folders, const std::string& destination) override;

  QTreeWidget* lvwFolders() const { return lvwFolders_; }
  QLabel* lblCount() const { return lblCount_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void subShowCount();

  QLabel* lblDestination_;
  QTreeWidget* lvwFolders_;
  QLabel* lblCount_;
  QDialogButtonBox* buttons_;
};

}  // namespace orvane
