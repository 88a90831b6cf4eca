// Start-up: the command line, then the session's one list.
#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QTranslator>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "app/command_line.h"
#include "app/folder_arguments.h"
#include "app/list_start.h"
#include "app/session_list.h"
#include "folder_list/csv_history.h"
#include "folder_list/csv_run.h"
#include "folder_list/history_link.h"
#include "folder_list/main_window.h"
#include "platform/open_file_limit.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/posix/stop_signals.h"
#include "platform/qt/program_look.h"

namespace {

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
// a display. Progress only where somebody watches a terminal. The rows go
// into the history as the window's do, when the user records; a history
// that fails says so and changes neither the file nor the exit status,
// which tell what the run was asked for: the list. What the list leaves
// out of what was asked (`passedOver`: arguments passed over already) is
// said a line each, and the status then says the file is not all of it.
int writeCsv(const std::string& file, const std::vector<std::string>& folders, bool passedOver) {
  orvane::raiseOpenFileLimit();
  orvane::CsvRunProgress progress;
  // The settings file the window reads, found by the application's name.
  QCoreApplication::setApplicationName(QString::fromUtf8(orvane::build::kTitle));
  // Opened with the first row, so that a run that lists nothing leaves no
  // history file behind.
  std::optional<orvane::CsvHistory> history;
  if (orvane::HistoryLink::recordingWanted()) {
    progress.rowFinished = [&history](const orvane::FolderRow& row) {
      if (!history) history.emplace();
      history->record(row);
    };
  }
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
  for (const std::string& warning : run.warnings) std::fprintf(stderr, "orvane: %s\n", warning.c_str());
  if (history) {
    if (const std::string warning = history->finish(); !warning.empty())
      std::fprintf(stderr, "orvane: %s\n", warning.c_str());
  }
  switch (run.outcome) {
    case orvane::CsvRunOutcome::Written:
      return passedOver ? orvane::kIncompleteExitStatus : 0;
    case orvane::CsvRunOutcome::WrittenIncomplete:
      return orvane::kIncompleteExitStatus;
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
    case orvane::CommandLine::Action::WriteCsv: {
      const std::vector<std::string> folders = foldersOf(commandLine.folders);
      return writeCsv(commandLine.csvFile, folders, folders.size() < commandLine.folders.size());
    }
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
  orvane::useProgramLook(app);

  // The window ends the program itself once its jobs have gone (a
  // relocation finishes the folder in hand first).
  QApplication::setQuitOnLastWindowClosed(false);
  const std::unique_ptr<orvane::MainWindow> list = orvane::showList(session, role, folders);
  // SIGTERM (a session logging out), SIGHUP and SIGINT close the window as
  // its close button does: a relocation finishes or undoes the folder in
  // hand, then the program ends.
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (auto stop = orvane::installStopSignals()) {
    stopNotifier = std::make_unique<QSocketNotifier>(stop.value().fd, QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, list.get(), [&list, fd = stop.value().fd] {
      char drained[64];
      while (::read(fd, drained, sizeof drained) > 0) {
      }
      list->close();
    });
  }
  // For the tests that start the program itself: folders (one a line)
  // taken in at start as if dropped.
  if (const QByteArray testFolders = qgetenv("ORVANE_TEST_FOLDERS"); !testFolders.isEmpty()) {
    std::vector<std::string> paths;
    for (const QByteArray& p : testFolders.split('\n')) {
      if (!p.isEmpty()) paths.emplace_back(p.constData(), static_cast<std::size_t>(p.size()));
    }
    orvane::addFoldersToWindow(*list, std::move(paths));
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
