#include "platform/qt/qt_file_manager.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvane {

namespace {

class XdgFileManager : public FileManager {
 public:
  Result<void> open(const std::string& folder) override {
    if (folder.empty()) return {};
    // The path goes to xdg-open as one argument, never through a shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {argumentFor(folder)})) {
      return Error(ErrorCode::FileNotFound);
    }
    return {};
  }

 private:
  // QProcess hands arguments on as UTF-8, which cannot carry a name that is
  // not valid UTF-8; such a path goes as a file URL, whose percent escapes
  // keep every byte.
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
