// Start-up: the main window is all there is.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/build_info.h"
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

  orvane::FrmM frmM;
  frmM.show();
  return app.exec();
}
