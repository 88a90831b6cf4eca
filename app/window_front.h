#pragma once
// The running list comes to the front for a later start, as that start's
// launcher asked (org.freedesktop.Application's platform data): on X11 with
// the time its startup id carries, so that a window manager that prevents
// focus stealing lets it through, and the launcher's busy feedback ends; on
// Wayland with its activation token. A minimised window is restored.

#include <QByteArray>
#include <QVariantMap>
#include <cstdint>

class QWidget;

namespace orvane {

void bringToFront(QWidget& window, const QVariantMap& platformData);

// The X server time at the end of a startup id ("..._TIME<time>"), or 0.
std::uint32_t startupIdTime(const QByteArray& startupId);

// The startup notification message that ends the launch of `startupId`.
QByteArray startupRemoveMessage(const QByteArray& startupId);

}  // namespace orvane
