// Test entry for widget tests: one QApplication for the whole program, in
// a session of the process's own (private_session.h): what the window
// remembers and records goes to its folders, never the user's.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/build_info.h"
#include "private_session.h"

int main(int argc, char** argv) {
#ifdef ORVANE_TEST_OWN_SESSION_BUS
  const orvane::test::PrivateSession session(orvane::test::PrivateSession::Bus::Given);
#else
  const orvane::test::PrivateSession session;
#endif
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program names itself at start: message boxes take it as caption.
  QApplication::setApplicationName(QString::fromUtf8(orvane::build::kTitle));
  // What the window remembers starts afresh in each run, also where a
  // script runs the program more than once in its session.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
