#include "app/window_front.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvane {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
  const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
  return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
}

// _NET_ACTIVE_WINDOW from an application, at the launch's time: Qt's own
// request carries the time of the last event this process saw, which may be
// older than the user's last action elsewhere.
void askForActivation(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, std::uint32_t time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// A startup notification message goes to the root window in pieces of 20
// bytes, the first of type _NET_STARTUP_INFO_BEGIN, the terminating NUL
// included.
void broadcast(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, const QByteArray& message) {
  const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
  const QByteArray bytes = message + '\0';
  for (qsizetype offset = 0; offset < bytes.size(); offset += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = offset == 0 ? begin : more;
    const auto length = static_cast<std::size_t>(std::min<qsizetype>(20, bytes.size() - offset));
    std::memcpy(event.data.data8, bytes.constData() + offset, length);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
}

void frontOnX11(QWidget& window, const QByteArray& startupId) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || startupId.isEmpty()) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = rootOf(connection, id);
  if (root == XCB_WINDOW_NONE) return;
  if (const std::uint32_t time = startupIdTime(startupId)) askForActivation(connection, root, id, time);
  broadcast(connection, root, id, startupRemoveMessage(startupId));
  xcb_flush(connection);
}

}  // namespace

std::uint32_t startupIdTime(const QByteArray& startupId) {
  const qsizetype at = startupId.lastIndexOf("_TIME");
  if (at < 0) return 0;
  bool ok = false;
  const std::uint32_t time = startupId.mid(at + 5).toUInt(&ok);
  return ok ? time : 0;
}

QByteArray startupRemoveMessage(const QByteArray& startupId) {
  // A value with a blank, a quote or a backslash is quoted, the last two
  // escaped with a backslash.
  QByteArray value = startupId;
  if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
    value.replace('\\', "\\\\").replace('"', "\\\"");
    value = '"' + value + '"';
  }
  return "remove: ID=" + value;
}

void bringToFront(QWidget& window, const QVariantMap& platformData) {
  const QByteArray startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString().toUtf8();
  const QByteArray token = platformData.value(QStringLiteral("activation-token")).toString().toUtf8();
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  // Qt's Wayland client activates a window with the token it finds here.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !token.isEmpty()) {
    qputenv("XDG_ACTIVATION_TOKEN", token);
  }
  window.activateWindow();
  frontOnX11(window, startupId);
}

}  // namespace orvane
