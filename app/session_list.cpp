#include "app/session_list.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

#include "app/folder_arguments.h"

namespace orvane {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
const QString kRefused = QStringLiteral("io.github.orvane.Orvane.Error.Closing");

// Between two rounds of asking for the name and handing over: the owner that
// refused is on its way out and gives the name up in a moment.
constexpr int kRetryPauseMs = 50;
// One hand-over waits this long at most for the owner to answer; a list that
// measures a folder still answers at once.
constexpr int kHandOverTimeoutMs = 10000;

}  // namespace

SessionList::SessionList(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

SessionList::~SessionList() {
  release();
  if (exported_) bus_.unregisterObject(QString::fromLatin1(kSessionListPath));
}

QVariantMap SessionList::launchPlatformData() {
  QVariantMap data;
  const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
  const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
  if (!startupId.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), startupId);
  if (!token.isEmpty()) data.insert(QStringLiteral("activation-token"), token);
  return data;
}

SessionList::Role SessionList::claim(const std::vector<std::string>& folders, const QVariantMap& platformData,
                                     int deadlineMs) {
  if (!bus_.isConnected()) return Role::Alone;
  // The object is there before the name: a start that finds the name owned
  // always finds someone to answer it.
  if (!exported_) {
    exported_ = bus_.registerObject(QString::fromLatin1(kSessionListPath), this, QDBusConnection::ExportAllSlots);
    if (!exported_) return Role::Alone;
  }
  QStringList uris;
  for (const std::string& folder : folders) uris << QString::fromLatin1(fileUriOfPath(folder));

  const QDeadlineTimer deadline(deadlineMs);
  for (;;) {
    const auto reply = bus_.interface()->registerService(QString::fromLatin1(kSessionListName),
                                                         QDBusConnectionInterface::DontQueueService,
                                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Role::Alone;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
      owner_ = true;
      return Role::Primary;
    }
    const int left = static_cast<int>(deadline.remainingTime());
    if (left <= 0) return Role::Alone;
    if (handOver(uris, platformData, std::min(left, kHandOverTimeoutMs))) return Role::HandedOver;
    if (deadline.hasExpired()) return Role::Alone;
    QThread::msleep(kRetryPauseMs);
  }
}

bool SessionList::handOver(const QStringList& uris, const QVariantMap& platformData, int timeoutMs) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kSessionListName), QString::fromLatin1(kSessionListPath),
                                     kInterface, uris.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (uris.isEmpty()) {
    call << platformData;
  } else {
    call << uris << platformData;
  }
  // Nothing is to be started for the name: no owner means "try to own it".
  call.setAutoStartService(false);
  return bus_.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

void SessionList::release() {
  if (!owner_) return;
  bus_.interface()->unregisterService(QString::fromLatin1(kSessionListName));
  owner_ = false;
}

void SessionList::Activate(const QVariantMap& platform_data) { answer({}, platform_data); }

void SessionList::Open(const QStringList& uris, const QVariantMap& platform_data) {
  std::vector<std::string> folders;
  folders.reserve(static_cast<std::size_t>(uris.size()));
  // A URI that names nothing here (another host, another scheme) is passed
  // over, as a drop passes over what is no folder.
  for (const QString& uri : uris) {
    const std::string text = uri.toStdString();
    if (!isFileUri(text)) continue;
    if (auto folder = folderOfArgument(text)) folders.push_back(std::move(*folder));
  }
  answer(std::move(folders), platform_data);
}

void SessionList::ActivateAction(const QString& action_name, const QVariantList&, const QVariantMap&) {
  sendErrorReply(QDBusError::NotSupported, QStringLiteral("Orvane has no action %1").arg(action_name));
}

void SessionList::answer(std::vector<std::string> folders, const QVariantMap& platformData) {
  if (!handler_ || !handler_(std::move(folders), platformData)) {
    sendErrorReply(kRefused, QStringLiteral("The list is closing"));
  }
}

}  // namespace orvane
