// Start-up: the main window is all there is.
#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "app/build_info.h"
#include "folder_list/main_window.h"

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
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(orvane::build::kTitle));
  QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                          .arg(orvane::build::kVersionMajor)
                                          .arg(orvane::build::kVersionMinor)
                                          .arg(orvane::build::kVersionRevision));
  useListFont(app);

  orvane::FrmM frmM;
  frmM.show();
  return app.exec();
}
