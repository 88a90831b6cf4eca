#pragma once
// The user's settings file: every setting the program keeps lives in it.

#include <QSettings>

namespace orvane {

// Under the application's name (~/.config/Orvane/Orvane.conf). The program
// names no organisation: its folder is named as it is, not Qt's "Unknown
// Organization".
QSettings userSettings();

}  // namespace orvane
