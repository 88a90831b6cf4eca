#pragma once
// What can be done with the selected rows of the list, from its context menu
// and from keys: open in the file manager, copy as tab-separated lines, copy
// the paths, measure again, take off the list, select all.

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folder_list/row_store.h"

class QAction;
class QMenu;
class QPoint;

namespace orvane {

class FileManager;
class MessageBoxes;
class ReportListView;

class RowActions : public QObject {
  Q_OBJECT
 public:
  struct Seams {
    FileManager& fileManager;
    MessageBoxes& messages;
    // Measures the rows with these ids again, each keeping its place.
    std::function<void(std::vector<std::uint64_t>)> measureAgain;
    // Sorts by the column at this 1-based position, as a click on its title.
    std::function<void(int)> sortBy;
  };
  // The actions belong to the list: their keys work while it has the focus,
  // and not while it is disabled (a walk is running). Made once the list's
  // columns and other commands are in place.
  RowActions(ReportListView& view, RowStore& rows, Seams seams);

  QAction* open = nullptr;
  QAction* copy = nullptr;
  QAction* copyPaths = nullptr;
  QAction* measureAgain = nullptr;
  QAction* remove = nullptr;
  QAction* selectAll = nullptr;
  // The columns' titles in the list's order, each sorting as a click on it
  // does: the sort from the keyboard.
  QMenu* sortMenu = nullptr;

  // The list's context menu, as it would pop up now: these commands, then
  // the ones the list had when these were made.
  QMenu* contextMenu() const { return menu_; }
  // The selected rows, in display order.
  std::vector<std::size_t> selectedRows() const;

  void openSelected();
  void copySelected();
  void copySelectedPaths();
  void measureSelectedAgain();
  void removeSelected();

 private:
  QAction* addAction(const QString& text, const QList<QKeySequence>& keys, void (RowActions::*run)());
  // The fields of the shown columns, in the list's order.
  std::vector<int> shownFields() const;
  void fillSortMenu();
  void updateEnabled();
  // Opens the last of paths, and once it has, the one before.
  void openEach(std::vector<std::string> paths);
  void popUp(const QPoint& at);

  ReportListView& view_;
  RowStore& rows_;
  Seams seams_;
  QMenu* menu_ = nullptr;
};

}  // namespace orvane
