#pragma once
// The user's settings file: every setting the program keeps lives in it.
// Thread: any; a QSettings made here reads the file and may wait on its file
// system. The window reads it only as it is built, before it shows (see
// keepSetting), and writes it only through keepSetting.

#include <QSettings>

class QObject;
class QString;
class QVariant;

namespace orvane {

// Under the application's name (~/.config/Orvane/Orvane.conf). The program
// names no organisation: its folder is named as it is, not Qt's "Unknown
// Organization".
QSettings userSettings();

// Writes `value` under `key` on a thread of its own, as the window closing
// writes its layout: the settings file lies in the user's home, which may be
// on a file system that stops answering, and the window must not wait for it.
// Nothing waits for the write; one that hangs is left behind, and one no
// thread could be started for is not made (a setting lost, not the window).
// The reads stay where the window is built: the first placement and the
// dialogs' remembered choices are needed before it shows, and a home that
// does not answer then hangs the start in Qt's own reads of it (fonts, XDG
// folders) as well.
void keepSetting(QObject* context, const QString& key, const QVariant& value);

}  // namespace orvane
