#pragma once
// One list per session. The first start owns the name io.github.orvane.Orvane
// on the session bus and shows the list; a later start hands its folders to
// that list through org.freedesktop.Application (Open, or Activate when it
// has none) and ends. Paths travel as file URIs escaped from their bytes.
//
// Two starts at the same moment: the bus gives the name to one of them; the
// other hands its folders to it. A list that is going away refuses them, and
// a start whose hand-over fails (the owner closed, or left) asks for the name
// again, until it owns the name or has handed over; past a deadline it shows
// a list of its own, so no folder is lost. With no session bus every start
// shows a list of its own.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr char kSessionListName[] = "io.github.orvane.Orvane";
inline constexpr char kSessionListPath[] = "/io/github/orvane/Orvane";

class SessionList : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  enum class Role {
    Primary,    // owns the name: shows the list and takes the others' folders
    HandedOver, // the running list took the folders: nothing left to do
    Alone,      // no bus, or no hand-over in time: shows a list of its own
  };

  // What the running list does with a later start's request: bring the
  // window to the front and add the folders (native paths, maybe none).
  // False while it cannot (it is closing): the sender then tries again.
  using Handler = std::function<bool(std::vector<std::string> folders, const QVariantMap& platformData)>;

  explicit SessionList(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~SessionList() override;

  // Owns the name, or hands `folders` (native paths) and `platformData` to
  // the owner. Blocks until one of the two has happened or the deadline has
  // passed.
  Role claim(const std::vector<std::string>& folders, const QVariantMap& platformData, int deadlineMs = 20000);

  // Requests are refused until a handler is set.
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Gives the name up, so that a start from now on makes its own list.
  void release();

  // What a launcher left in the environment for the window it starts to come
  // to the front by: the X11 startup id and the Wayland activation token, as
  // org.freedesktop.Application's platform data names them. Read before the
  // QApplication is made, which takes the startup id out of the environment.
  static QVariantMap launchPlatformData();

 public slots:
  // org.freedesktop.Application
  void Activate(const QVariantMap& platform_data);
  void Open(const QStringList& uris, const QVariantMap& platform_data);
  void ActivateAction(const QString& action_name, const QVariantList& parameter, const QVariantMap& platform_data);

 private:
  bool handOver(const QStringList& uris, const QVariantMap& platformData, int timeoutMs);
  void answer(std::vector<std::string> folders, const QVariantMap& platformData);

  QDBusConnection bus_;
  bool exported_ = false;
  bool owner_ = false;
  Handler handler_;
};

}  // namespace orvane
