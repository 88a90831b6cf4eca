#include "platform/qt/qt_seams.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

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

bool QtMessageBoxes::ask(const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setTextFormat(Qt::PlainText);
  // The buttons' words whether or not Qt's own translations are installed.
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtAlert::beep() { QApplication::beep(); }

}  // namespace orvane
