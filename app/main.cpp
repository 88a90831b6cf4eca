// Start-up: the command line, then the session's one list.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

#include "app/build_info.h"
#include "app/command_line.h"
#include "app/folder_arguments.h"
#include "app/list_start.h"
#include "app/session_list.h"
#include "folder_list/main_window.h"
#include "platform/open_file_limit.h"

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

// The folder arguments as the paths a drop would deliver. A URI naming
// another computer's folder is passed over with a word, the way a drop
// passes over what it cannot take.
std::vector<std::string> foldersOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> folders;
  folders.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    if (auto folder = orvane::folderOfArgument(argument)) {
      folders.push_back(std::move(*folder));
    } else {
      std::fprintf(stderr, "orvane: not a folder on this computer, passed over: %s\n", argument.c_str());
    }
  }
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  const orvane::CommandLine commandLine = orvane::readCommandLine(argc, argv);
  switch (commandLine.action) {
    case orvane::CommandLine::Action::ShowHelp:
    case orvane::CommandLine::Action::ShowVersion:
      std::fputs(commandLine.text.c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case orvane::CommandLine::Action::Refuse:
      std::fputs(commandLine.text.c_str(), stderr);
      return orvane::kUsageExitStatus;
    case orvane::CommandLine::Action::OpenWindow:
      break;
  }
  const std::vector<std::string> folders = foldersOf(commandLine.folders);
  const QVariantMap launch = orvane::SessionList::launchPlatformData();

  // Before any thread starts: the size walk holds folders open on many
  // threads.
  orvane::raiseOpenFileLimit();
  QApplication app(argc, argv);
  // A later start hands its folders to the running list and is done: before
  // anything the window alone needs.
  orvane::SessionList session;
  const orvane::SessionList::Role role = session.claim(folders, launch);
  if (role == orvane::SessionList::Role::HandedOver) return 0;

  QApplication::setApplicationName(QString::fromUtf8(orvane::build::kTitle));
  QApplication::setApplicationVersion(QString::fromUtf8(orvane::build::kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("orvane"));
  // Qt's own texts (standard buttons, the save dialog) in Japanese like the
  // rest of the window; without the translation the built-in texts stay.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  useListFont(app);

  const std::unique_ptr<orvane::FrmM> list = orvane::showList(session, role, folders);
  return app.exec();
}
