// Build-time tool: writes the program icon into a hicolor icon tree,
// <dir>/<n>x<n>/apps/orvane.png for every size the program itself uses, so
// the desktop's menus show the same picture as the window.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

#include "platform/qt/image_list.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <hicolor dir>\n", argv[0]);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int size : orvane::kProgramIconSizes) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = dir + QStringLiteral("/orvane.png");
    if (!QDir().mkpath(dir) || !orvane::drawRowPicture(orvane::RowKind::Ordinary, size).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
