// Start-up: the main window is all there is.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "folder_list/main_window.h"
#include "platform/open_file_limit.h"
#include "platform/posix/stop_signals.h"

namespace {

// The list's Japanese gothic, with a free stand-in where it is missing; the
// menus take the same family so no text falls back to a mismatched font.
void useListFont(QApplication& app) {
  const QStringList families = QFontDatabase::families();
  const QString preferred = QStringLiteral("ＭＳ Ｐゴシック");
  const QString family = families.contains(preferred) ? preferred : QStringLiteral("IPAPGothic");
  QFont font(family);
  font.setPointSizeF(11.25);
  app.setFont(font);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: the size walk holds folders open on many
  // threads.
  orvane::raiseOpenFileLimit();
  QApplication app(argc, argv);
  // Qt's own texts (standard buttons, the save dialog) in Japanese like the
  // rest of the window; without the translation the built-in texts stay.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  QApplication::setApplicationName(QString::fromUtf8(orvane::build::kTitle));
  QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                          .arg(orvane::build::kVersionMajor)
                                          .arg(orvane::build::kVersionMinor)
                                          .arg(orvane::build::kVersionRevision));
  QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
  useListFont(app);

  // The window ends the program itself once its jobs have gone (a
  // relocation finishes the folder in hand first).
  QApplication::setQuitOnLastWindowClosed(false);
  orvane::FrmM frmM;
  frmM.show();
  // SIGTERM (a session logging out), SIGHUP and SIGINT close the window as
  // its close button does: a relocation finishes or undoes the folder in
  // hand, then the program ends.
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (auto stop = orvane::installStopSignals()) {
    stopNotifier = std::make_unique<QSocketNotifier>(stop.value().fd, QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &frmM, [&frmM, fd = stop.value().fd] {
      char drained[64];
      while (::read(fd, drained, sizeof drained) > 0) {
      }
      frmM.close();
    });
  }
  // For the tests that start the program itself: folders (one a line)
  // taken in at start as if dropped.
  if (const QByteArray folders = qgetenv("ORVANE_TEST_FOLDERS"); !folders.isEmpty()) {
    std::vector<std::string> paths;
    for (const QByteArray& p : folders.split('\n')) {
      if (!p.isEmpty()) paths.emplace_back(p.constData(), static_cast<std::size_t>(p.size()));
    }
    frmM.addFolders({paths});
  }
  const int status = app.exec();
  // A walk whose file system stopped answering may have left a thread in a
  // call that never returns; a normal exit would wait for it, or tear down
  // what it still uses. Nothing is left to save: out at once, ended by the
  // signal that asked, if one did, as its sender expects.
  std::fflush(nullptr);
  if (const int sig = orvane::firstStopSignal(); sig != 0) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  std::_Exit(status);
}
