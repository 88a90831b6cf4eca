#include "platform/image_list.h"

#include <QPainter>

namespace orvane {

QImage drawRowPicture(IconKey key, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  QColor face(0xFF, 0xFF, 0x00);
  if (key == IconKey::Cyan || key == IconKey::CyanF) face = QColor(0x48, 0xB8, 0xFF);
  if (key == IconKey::Red) face = QColor(0xFF, 0x25, 0x25);
  p.fillRect(1, 3, size - 2, size - 5, face);
  return image;
}

QPixmap rowPicture(IconKey key, bool dimmed) {
  const QIcon icon(QPixmap::fromImage(drawRowPicture(key, 16)));
  return icon.pixmap(16, 16, dimmed ? QIcon::Disabled : QIcon::Normal);
}

QIcon programIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(drawRowPicture(IconKey::Yellow, 16)));
  icon.addPixmap(QPixmap::fromImage(drawRowPicture(IconKey::Yellow, 32)));
  return icon;
}

}  // namespace orvane
