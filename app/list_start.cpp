#include "app/list_start.h"

#include <QCoreApplication>

#include "app/window_front.h"
#include "app/window_seams.h"
#include "folder_list/main_window.h"

namespace orvane {

void addFoldersToWindow(MainWindow& window, std::vector<std::string> folders) {
  if (folders.empty()) return;
  QMetaObject::invokeMethod(
      &window, [&window, folders = std::move(folders)] { window.dropFolders(folders); }, Qt::QueuedConnection);
}

std::unique_ptr<MainWindow> showList(SessionList& session, SessionList::Role role, std::vector<std::string> folders) {
  auto window = std::make_unique<MainWindow>(desktopSeams());
  window->show();
  if (role == SessionList::Role::Primary) {
    MainWindow* list = window.get();
    session.setHandler([list](std::vector<std::string> more, const QVariantMap& data) {
      // A closed window is on its way out: the sender makes a list of its own.
      if (!list->isVisible()) return false;
      bringToFront(*list, data);
      addFoldersToWindow(*list, std::move(more));
      return true;
    });
    QObject::connect(list, &QObject::destroyed, &session, [&session] { session.setHandler({}); });
    // Closing the window ends the program: from then on a new start makes
    // a list of its own.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &session, &SessionList::release);
  }
  addFoldersToWindow(*window, std::move(folders));
  return window;
}

}  // namespace orvane
