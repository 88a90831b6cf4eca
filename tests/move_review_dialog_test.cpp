// The review of the folders a relocation is about to move, offscreen:
// what it lists, what it counts, and what OK and Cancel leave chosen.
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/move_review_dialog.h"
#include "modal_dialog.h"

namespace orvane {
namespace {

using test::whileShown;

TEST(MoveReviewDialog, ListsNamesAndPathsCountsTheChosenAndCancelKeepsTheChoices) {
  MoveReviewDialog dialog(nullptr);
  std::vector<ReviewedFolder> folders = {{"空", "/home/u/空", true}, {"😀", "/home/u/😀", true}, {"\xff", "/x/\xff", true}};
  struct Step {
    const char* what;
    std::vector<int> uncheck;
    bool ok;
    QString count;
    bool okEnabled;
    std::vector<bool> chosen;
  };
  const Step steps[] = {
      {"OK at once", {}, true, QStringLiteral("移動するフォルダ: 3 / 3 個"), true, {true, true, true}},
      {"one left out", {1}, true, QStringLiteral("移動するフォルダ: 2 / 3 個"), true, {true, false, true}},
      {"all left out, then Cancel", {0, 1, 2}, false, QStringLiteral("移動するフォルダ: 0 / 3 個"), false,
       {true, true, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (ReviewedFolder& f : folders) f.chosen = true;
    QString count;
    bool okEnabled = false;
    QStringList cells;
    whileShown(dialog, [&] {
      QTreeWidget* list = dialog.folderList();
      for (int i = 0; i < list->topLevelItemCount(); ++i) {
        cells << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
      }
      for (const int i : step.uncheck) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
      count = dialog.countLabel()->text();
      QPushButton* ok = dialog.buttons()->button(QDialogButtonBox::Ok);
      okEnabled = ok->isEnabled();
      if (step.ok) {
        ok->click();
      } else {
        dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
      }
    });
    EXPECT_EQ(dialog.confirm(folders, "/dest/"), step.ok);
    EXPECT_EQ(cells, QStringList({QStringLiteral("空|/home/u/空"), QStringLiteral("😀|/home/u/😀"),
                                  QStringLiteral("\uFFFD|/x/\uFFFD")}));
    EXPECT_EQ(count, step.count);
    EXPECT_EQ(okEnabled, step.okEnabled);
    std::vector<bool> chosen;
    for (const ReviewedFolder& f : folders) chosen.push_back(f.chosen);
    EXPECT_EQ(chosen, step.chosen);
  }
}

}  // namespace
}  // namespace orvane
