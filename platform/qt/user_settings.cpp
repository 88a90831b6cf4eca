#include "platform/qt/user_settings.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "platform/qt/job_thread.h"

namespace orvane {

QSettings userSettings() {
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization.isEmpty() ? application : organization,
                   application);
}

void keepSetting(QObject* context, const QString& key, const QVariant& value) {
  JobThread::runDetached(
      context,
      [key, value] {
        QSettings settings = userSettings();
        settings.setValue(key, value);
        settings.sync();
        return settings.status() == QSettings::NoError;
      },
      [](bool) {});
}

}  // namespace orvane
