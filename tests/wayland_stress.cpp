// Many drops and exports on the main window as a Wayland client of a
// compositor with a real seat (run by wayland_seat_test.sh under weston's
// X11 backend, whose pointer xdotool keeps moving over the window): the
// wait pointer comes and goes with every drop, and the save dialog opens
// right after one, as when Qt's Wayland client once crashed dispatching
// events there.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "folder_list/main_window.h"
#include "fs_fixture.h"
#include "platform/qt/report_list.h"
#include "window_jobs.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

void dropOn(FrmM& w, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QWidget* viewport = w.lsvM()->viewport();
  const QPoint pos = viewport->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(pos, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(pos, offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  QDropEvent drop(QPointF(pos), offered, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &drop);
}

TEST(WaylandStress, ManyDropsAndExports) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland")) << "run by wayland_seat_test.sh";
  const int rounds = qEnvironmentVariableIntValue("ORVANE_STRESS_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("ORVANE_STRESS_ROUNDS")
                         : 60;
  test::TempDir tmp;
  FrmM w;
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
    dropOn(w, urls);
    if (round % 3 == 2) {
      // The save dialog at once, while the drop is still in hand: it opens
      // between two of its folders.
      const QString dir = QString::fromStdString(tmp.fsPath().string());
      const QString name = QStringLiteral("list%1").arg(round);
      // Answered once it shows (after the drop's folder in hand).
      auto* answer = new QTimer(&w);
      QObject::connect(answer, &QTimer::timeout, [answer, dir, name] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        answer->deleteLater();
        d->setDirectory(dir);
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
        // Anything the dialog asks on top (it should not) is answered, and
        // fails the test.
        QTimer::singleShot(2000, [d] {
          QWidget* asking = QApplication::activeModalWidget();
          if (asking && asking != d) {
            ADD_FAILURE() << "the save dialog asked: " << asking->metaObject()->className();
            asking->close();
          }
        });
        static_cast<QDialog*>(d)->accept();  // as the Save button does
      });
      answer->start(50);
      QCoreApplication::processEvents();
      w.mnuFileExport->trigger();
      ++exports;
    }
    ASSERT_TRUE(test::waitForJobs(w, 30000)) << "round " << round;
  }
  EXPECT_EQ(w.rows().count(), static_cast<std::size_t>(rounds) * 10);
  int written = 0;
  for (const auto& e : fs::directory_iterator(tmp.fsPath())) written += e.path().extension() == ".csv";
  EXPECT_EQ(written, exports);
  std::cout << rounds << " drops of 10 folders, " << exports << " exports\n";
}

}  // namespace
}  // namespace orvane
