// Many drops and exports on the main window as a Wayland client of a
// compositor with a real seat (run by wayland_seat_test.sh under weston's
// X11 backend, whose pointer xdotool keeps moving over the window): the
// wait pointer comes and goes with every drop, and a modal dialog opens
// right after one, as when Qt's Wayland client crashed dispatching events
// in a dialog's loop while the animated wait pointer played.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <iostream>

#include "app/window_seams.h"
#include "folder_list/main_window.h"
#include "platform/save_dialog.h"
#include "fs_fixture.h"
#include "platform/qt/report_list.h"
#include "drop_events.h"
#include "window_jobs.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The save dialog as a modal dialog of its own that answers itself after a
// moment with the file set beforehand: the window's wait for it is the same
// modal loop, without a file dialog that reads its folder meanwhile and may
// offer another name.
class AnsweringSaveDialog : public SaveDialog {
 public:
  bool exec() override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Orvane"), QStringLiteral("CSV"), QMessageBox::Save);
    QTimer::singleShot(100, &box, [&box] { box.done(QMessageBox::Save); });
    box.exec();
    return true;
  }
};

TEST(WaylandStress, ManyDropsAndExports) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland")) << "run by wayland_seat_test.sh";
  const int rounds = qEnvironmentVariableIntValue("ORVANE_STRESS_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("ORVANE_STRESS_ROUNDS")
                         : 60;
  test::TempDir tmp;
  AnsweringSaveDialog saveDialog;
  MainWindowSeams seams = desktopSeams();
  seams.saveDialog = &saveDialog;
  MainWindow w(seams);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  int exports = 0;
  for (int round = 0; round < rounds; ++round) {
    // Ten folders a drop, each with a file, so the walks take a moment.
    QList<QUrl> urls;
    for (int i = 0; i < 10; ++i) {
      const fs::path dir = tmp.fsPath() / ("r" + std::to_string(round) + "-" + std::to_string(i));
      fs::create_directories(dir);
      std::ofstream(dir / "f") << std::string(100 * static_cast<std::size_t>(i + 1), 'x');
      urls << QUrl::fromLocalFile(QString::fromStdString(dir.string()));
    }
    test::dropOn(w, urls);
    if (round % 3 == 2) {
      // The save dialog at once, while the drop is still in hand: it opens
      // between two of its folders.
      saveDialog.fileName = (tmp.fsPath() / ("list" + std::to_string(round) + ".csv")).string();
      QCoreApplication::processEvents();
      w.exportAction->trigger();
      ++exports;
    }
    ASSERT_TRUE(test::waitForJobs(w, 30000)) << "round " << round;
    if (round % 10 == 9) std::cout << "round " << round + 1 << " done" << std::endl;
  }
  EXPECT_EQ(w.rows().count(), static_cast<std::size_t>(rounds) * 10);
  int written = 0;
  for (const auto& e : fs::directory_iterator(tmp.fsPath())) written += e.path().extension() == ".csv";
  EXPECT_EQ(written, exports);
  std::cout << rounds << " drops of 10 folders, " << exports << " exports\n";
}

}  // namespace
}  // namespace orvane
