#include "platform/qt/qt_file_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/open_file_limit.h"

extern char** environ;

namespace orvane {

namespace {

// Starts program (found on PATH) with arguments, through no shell, and
// returns without waiting for it: it runs in a session of its own and is no
// child of this process once started. It gets the open-file soft limit the
// session gave this program, not the one raised for the size walk. False
// when it cannot be started.
//
// By hand rather than QProcess::startDetached, which in the Qt this builds
// with (6.4) leaves out the child-process modifier that could set the limit.
bool startDetached(const QString& program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  // All the children need is made here: after fork, a child of a process
  // with threads may only make calls that take no lock.
  std::vector<QByteArray> words{QFile::encodeName(path)};
  for (const QString& a : arguments) words.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(sessionOpenFileLimit(), limit.rlim_max);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigset_t noSignals;
  ::sigemptyset(&noSignals);

  int status[2];  // the program's start failure, as an errno; closed by its exec
  if (::pipe2(status, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::sigaction(SIGPIPE, &defaultAction, nullptr);
      ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
      ::execve(argv[0], argv.data(), environ);
    }
    // Here in the program's process when its exec failed, or in the middle
    // one when its fork did; else the middle one just leaves.
    const int err = errno;
    if (child <= 0) (void)!::write(status[1], &err, sizeof err);
    ::_exit(child <= 0 ? 127 : 0);
  }
  ::close(status[1]);
  int err = 0;
  ssize_t got = -1;
  if (middle > 0) {
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    while ((got = ::read(status[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
  }
  ::close(status[0]);
  return got == 0;
}

class XdgFileManager : public FileManager {
 public:
  Result<void> open(const std::string& folder) override {
    if (folder.empty()) return {};
    // The path goes to xdg-open as one argument.
    if (!startDetached(QStringLiteral("xdg-open"), {argumentFor(folder)})) {
      return Error(ErrorCode::FileNotFound);
    }
    return {};
  }

 private:
  // Arguments go on as UTF-8, which cannot carry a name that is not valid
  // UTF-8; such a path goes as a file URL, whose percent escapes keep every
  // byte.
  static QString argumentFor(const std::string& folder) {
    const QByteArray bytes(folder.data(), static_cast<qsizetype>(folder.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes) return text;
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
  }
};

}  // namespace

std::unique_ptr<FileManager> makeDesktopFileManager() { return std::make_unique<XdgFileManager>(); }

}  // namespace orvane
