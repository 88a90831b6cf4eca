#include "platform/qt/user_settings.h"

#include <QCoreApplication>

namespace orvane {

QSettings userSettings() {
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization.isEmpty() ? application : organization,
                   application);
}

}  // namespace orvane
