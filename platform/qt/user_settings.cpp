#include "platform/qt/user_settings.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/qt/job_thread.h"

namespace orvane {

namespace {

// Each write has a thread of its own, so two of one setting may overtake
// each other: the one given last must be the one that stays. The writes
// take turns, and one that a newer one of its key has followed by the time
// its turn comes writes nothing.
std::mutex gGivenLock;  // never held across a call that may wait on a file system
std::map<QString, std::uint64_t> gGiven;
std::mutex gWriteLock;  // held by the write in hand, which may hang with it

}  // namespace

QSettings userSettings() {
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization.isEmpty() ? application : organization,
                   application);
}

void keepSetting(QObject* context, const QString& key, const QVariant& value) {
  std::uint64_t given = 0;
  {
    std::lock_guard lock(gGivenLock);
    given = ++gGiven[key];
  }
  JobThread::runDetached(
      context,
      [key, value, given] {
        std::lock_guard turn(gWriteLock);
        {
          std::lock_guard lock(gGivenLock);
          if (gGiven[key] != given) return true;  // a newer value of it follows
        }
        QSettings settings = userSettings();
        settings.setValue(key, value);
        settings.sync();
        return settings.status() == QSettings::NoError;
      },
      [](bool) {});
}

}  // namespace orvane
