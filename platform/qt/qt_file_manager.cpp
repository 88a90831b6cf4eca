#include "platform/qt/qt_file_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/folder_handlers.h"
#include "platform/open_file_limit.h"
#include "platform/qt/job_thread.h"

namespace orvane {

namespace {

// Starts the program words[0] (found on the environment's PATH) with the
// other words as its arguments, as bytes, and that environment, through no
// shell, and returns without waiting for it: it runs in a session of its
// own and is no child of this process once started. It gets the open-file
// soft limit the session gave this program, not the one raised for the
// size walk. Fails with the errno of why it could not be started, about
// the program.
//
// By hand rather than QProcess::startDetached, which in the Qt this builds
// with (6.4) leaves out the child-process modifier that could set the limit.
Result<void> startDetached(std::vector<std::string> words, Environment environment) {
  const std::string program = words[0];
  words[0] = programOnPath(program, environment);
  if (words[0].empty()) return Error::fromErrno(ENOENT, program);
  // All the children need is made here: after fork, a child of a process
  // with threads may only make calls that take no lock.
  std::vector<char*> argv = execArray(words);
  std::vector<char*> envp = execArray(environment);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(sessionOpenFileLimit(), limit.rlim_max);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigset_t noSignals;
  ::sigemptyset(&noSignals);

  int status[2];  // the program's start failure, as an errno; closed by its exec
  if (::pipe2(status, O_CLOEXEC) != 0) return Error::fromErrno(errno, program);
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::sigaction(SIGPIPE, &defaultAction, nullptr);
      ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
      ::execve(argv[0], argv.data(), envp.data());
    }
    // Here in the program's process when its exec failed, or in the middle
    // one when its fork did; else the middle one just leaves.
    const int err = errno;
    if (child <= 0) (void)!::write(status[1], &err, sizeof err);
    ::_exit(child <= 0 ? 127 : 0);
  }
  int failure = middle < 0 ? errno : 0;
  ::close(status[1]);
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    ssize_t got = -1;
    while ((got = ::read(status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    // Nothing to read: the exec closed the pipe, the program runs.
    if (got < 0) {
      failure = errno;
    } else if (got == 0) {
      failure = 0;
    } else if (failure == 0) {
      failure = EIO;
    }
  }
  ::close(status[0]);
  if (failure != 0) return Error::fromErrno(failure, program);
  return {};
}

// Arguments of xdg-open go on as UTF-8, which cannot carry a name that is
// not valid UTF-8; such a path goes as a file URL, whose percent escapes
// keep every byte.
std::string xdgOpenArgument(const std::string& folder) {
  const QByteArray bytes(folder.data(), static_cast<qsizetype>(folder.size()));
  if (QString::fromUtf8(bytes).toUtf8() == bytes) return folder;
  return "file://" + bytes.toPercentEncoding("/").toStdString();
}

// Starts a program on the folder that opens it in a file manager, never in
// Orvane: xdg-open, unless its choice is Orvane. Fails when no program
// could be started, with the errno of why (ENOENT when there is none).
// Waits on tools and the user's files: not on the window's thread.
Result<void> startFileManager(const std::string& folder, const Environment& environment) {
  const FolderOpener opener = folderOpener(environment);
  switch (opener.kind) {
    case FolderOpener::Kind::XdgOpen:
      return startDetached({"xdg-open", xdgOpenArgument(folder)}, environment);
    case FolderOpener::Kind::DesktopFile:
      // gio takes the path as a file name, every byte as it is.
      return startDetached({"gio", "launch", opener.desktopFile, folder}, environment);
    case FolderOpener::Kind::None:
      break;
  }
  return Error::fromErrno(ENOENT);
}

class XdgFileManager : public FileManager {
 public:
  explicit XdgFileManager(QObject& owner) : answers_(new QObject(&owner)) {}
  // No answer is handed over after this, nor one posted before and not yet taken.
  ~XdgFileManager() override { delete answers_.data(); }

  void open(const std::string& folder, Opened done) override {
    if (folder.empty()) {
      done({});
      return;
    }
    auto started = [folder, environment = environmentNow()] {
      return startFileManager(folder, environment);
    };
    if (!answers_) return;  // the owner has gone: so has any answer's place
    if (!JobThread::runDetached(answers_.data(), std::move(started), done)) done(Error::fromErrno(EAGAIN));
  }

 private:
  // A child of the owner: the answers land on its thread while both it
  // and the seam live.
  QPointer<QObject> answers_;
};

}  // namespace

std::unique_ptr<FileManager> makeDesktopFileManager(QObject& owner) {
  return std::make_unique<XdgFileManager>(owner);
}

}  // namespace orvane
