#include "platform/qt/qt_seams.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace orvane {

QString displayText(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void QtMessageBoxes::show(const std::string& text, MessageStyle style) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (style) {
    case MessageStyle::NoIcon: icon = QMessageBox::NoIcon; break;
    case MessageStyle::Critical: icon = QMessageBox::Critical; break;
    case MessageStyle::Information: icon = QMessageBox::Information; break;
  }
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtAlert::beep() { QApplication::beep(); }

}  // namespace orvane
