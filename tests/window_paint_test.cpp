// The main window on a real X server while a folder is measured: what the
// screen shows, read back from the server as the user sees it. (A grab of
// the widget would paint it afresh and hide a window that never repaints.)
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "app/window_seams.h"
#include "folder_list/main_window.h"
#include "fs_fixture.h"
#include "drop_events.h"
#include "window_jobs.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/qt/report_list.h"

namespace orvane {
namespace {

constexpr QRgb kCoverColour = qRgb(255, 0, 255);

// A walk that lasts until the test has seen enough: it counts files as the
// real walk does, on the thread that asked (the drop's own).
class EndlessService : public FolderService {
 public:
  std::atomic<bool> finish{false};
  std::unique_ptr<FolderService> real = makePosixFolderService();

  Result<Folder> getFolder(const std::string& path) override { return real->getFolder(path); }
  Result<FolderSize> size(const Folder&, SizeQueryControl* control) override {
    while (!finish && !control->cancel) {
      control->files += 3;
      control->bytes += 4096;
      QThread::msleep(2);
    }
    if (control->cancel) return Error(ErrorKind::Interrupted);
    return FolderSize{4096, 3};
  }
  Result<void> move(const Folder& folder, const std::string& dest, const std::atomic<bool>* stop) override {
    return real->move(folder, dest, stop);
  }
};

// The pixels of the screen where the window is.
QImage onScreen(const QWidget& w) {
  const QPoint origin = w.mapToGlobal(QPoint(0, 0));
  return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), w.width(), w.height()).toImage();
}

QRect rectIn(const QWidget& window, const QWidget& child) {
  return QRect(child.mapTo(&window, QPoint(0, 0)), child.size());
}

int pixelsOf(const QImage& image, const QRect& area, QRgb colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  }
  return count;
}

TEST(WindowPaint, WindowShowsTheQueryAsItRunsAndRepaintsWhatWasCovered) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through on_xvfb.sh";
  test::TempDir tmp;
  test::makeDir(tmp / "big");
  EndlessService* service = nullptr;  // the drop's, while it runs
  MainWindowSeams seams = desktopSeams();
  seams.folderServiceFactory = [&]() -> Result<std::unique_ptr<FolderService>> {
    auto made = std::make_unique<EndlessService>();
    service = made.get();
    return std::unique_ptr<FolderService>(std::move(made));
  };
  MainWindow w(seams);
  w.move(40, 40);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(300);
  const QImage idle = onScreen(w);
  const QRect header = rectIn(w, *w.list()->header());
  const QRect statusBar = rectIn(w, *w.statusBar());
  const QRect viewport = rectIn(w, *w.list()->viewport());
  const QRect listMiddle = viewport.adjusted(40, 40, -40, -40);
  const QRect firstRow(viewport.topLeft(), QSize(viewport.width(), w.list()->verticalHeader()->defaultSectionSize()));

  // Another window passes over the list during the walk: shown at one
  // tick, gone at the next.
  QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
  cover.setAutoFillBackground(true);
  QPalette palette = cover.palette();
  palette.setColor(QPalette::Window, QColor(kCoverColour));
  cover.setPalette(palette);
  cover.setGeometry(QRect(w.mapToGlobal(listMiddle.topLeft()), listMiddle.size()));

  // Pictures every 150 ms; another window passes over the list from the
  // tenth to the twelfth, when the walk has long shown its progress.
  std::vector<QImage> during;
  int coverSeen = 0;
  int coverLeft = -1;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    during.push_back(onScreen(w));
    const std::size_t n = during.size();
    if (n == 10) cover.show();
    if (n == 12) {
      coverSeen = pixelsOf(during.back(), listMiddle, kCoverColour);
      cover.hide();
    }
    if (n == 14) coverLeft = pixelsOf(during.back(), listMiddle, kCoverColour);
    if (n == 15 && service) service->finish = true;
  });
  tick.start(150);
  ASSERT_NE(test::dropOn(w, {QUrl::fromLocalFile(QString::fromStdString(tmp / "big"))}), Qt::IgnoreAction);
  // The walk lasts until the fifteenth picture.
  ASSERT_TRUE(test::waitForJobs(w, 20000));
  tick.stop();
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(during.size(), 15u);
  ASSERT_EQ(w.rows().count(), 1u);

  // Before anything covers it, the window draws the list disabled (its
  // header greyed) from the second picture on, and its status bar shows
  // "1 / 1" and then the counts as they grow: several different pictures.
  int headerGreyed = 0;
  std::set<QByteArray> statusBars;
  for (std::size_t i = 1; i < 9; ++i) {
    const QImage& shot = during[i];
    headerGreyed += shot.copy(header) != idle.copy(header);
    const QImage bar = shot.copy(statusBar);
    if (bar != idle.copy(statusBar)) {
      statusBars.insert(QByteArray(reinterpret_cast<const char*>(bar.constBits()), bar.sizeInBytes()));
    }
  }
  EXPECT_EQ(headerGreyed, 8);
  EXPECT_GE(statusBars.size(), 4u);
  // Once the counts show, so does the row of the folder being measured:
  // its line differs from an empty one further down.
  EXPECT_NE(during[8].copy(firstRow), during[8].copy(firstRow.translated(0, 3 * firstRow.height())));
  // What the other window covered is painted again once it has gone.
  EXPECT_GT(coverSeen, 0);
  EXPECT_EQ(coverLeft, 0);

  // Afterwards the list takes input again and looks it.
  QTest::qWait(300);
  const QImage after = onScreen(w);
  EXPECT_EQ(after.copy(header), idle.copy(header));
}

}  // namespace
}  // namespace orvane
