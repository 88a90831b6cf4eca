// Start-up: the command line, then the session's one list.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <unistd.h>

#include <cstdio>

#include "app/build_info.h"
#include "app/command_line.h"
#include "app/folder_arguments.h"
#include "app/list_start.h"
#include "app/session_list.h"
#include "folder_list/csv_run.h"
#include "folder_list/main_window.h"
#include "platform/open_file_limit.h"
#include "platform/posix/posix_folder_service.h"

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

// orvane --csv FILE DIR...: no application object, so nothing reaches for
// a display. Progress only where somebody watches a terminal.
int writeCsv(const std::string& file, const std::vector<std::string>& folders) {
  orvane::raiseOpenFileLimit();
  orvane::CsvRunProgress progress;
  const bool watched = isatty(STDERR_FILENO) == 1;
  std::string status;
  if (watched) {
    progress.folderBegun = [&](const std::string& text) {
      status = text;
      std::fprintf(stderr, "\r\033[K%s", status.c_str());
    };
    progress.walked = [&](std::uint64_t files, std::uint64_t bytes) {
      std::fprintf(stderr, "\r\033[K%s: %llu files, %llu bytes", status.c_str(),
                   static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes));
    };
  }
  const orvane::FolderServiceFactory services = []() -> orvane::Result<std::unique_ptr<orvane::FolderService>> {
    return orvane::makePosixFolderService();
  };
  const orvane::CsvRun run = orvane::writeFoldersCsv(folders, file, services, progress);
  if (watched) std::fputs("\r\033[K", stderr);
  switch (run.outcome) {
    case orvane::CsvRunOutcome::Written:
      return 0;
    case orvane::CsvRunOutcome::WrittenWithUnreadable:
      return orvane::kUnreadableExitStatus;
    case orvane::CsvRunOutcome::Failed:
      break;
  }
  std::fprintf(stderr, "orvane: %s\n", run.message.c_str());
  return orvane::kFailureExitStatus;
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
    case orvane::CommandLine::Action::WriteCsv:
      return writeCsv(commandLine.csvFile, foldersOf(commandLine.folders));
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
