// The main window in the program's own look (its font and style), offscreen
// on a 1920 × 1200 screen, at QT_SCALE_FACTOR 1, 1.5 and 2 (CTest runs it
// at each): every menu text is drawn whole.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/window_seams.h"
#include "drawn_texts.h"
#include "folder_list/main_window.h"
#include "platform/qt/program_look.h"
#include "platform/qt/report_list.h"

namespace orvane {
namespace {

using test::DrawnTexts;
using test::withoutAccessKey;

const QChar kEllipsis(0x2026);

class WindowLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useProgramLook(*qApp); }

  std::unique_ptr<MainWindow> window(bool history = true) {
    MainWindowSeams seams = desktopSeams();
    seams.keepHistory = history;
    return std::make_unique<MainWindow>(seams);
  }
  static void show(MainWindow& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
  }
};

double scale() { return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble(); }

// Each menu's texts, drawn: every item's text is there whole, and nothing
// is elided.
void expectWholeTexts(QMenu& menu, const std::string& name) {
  SCOPED_TRACE(name);
  menu.ensurePolished();
  menu.resize(menu.sizeHint());
  const QStringList drawn = DrawnTexts::of(menu, scale());
  const QString all = drawn.join(QString());
  EXPECT_FALSE(all.contains(kEllipsis)) << all.toStdString();
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    const QString text = withoutAccessKey(action->text());
    EXPECT_TRUE(all.contains(text)) << text.toStdString() << " not whole in " << all.toStdString();
    if (QMenu* submenu = action->menu()) expectWholeTexts(*submenu, withoutAccessKey(action->text()).toStdString());
  }
}

TEST_F(WindowLayoutTest, EveryMenuDrawsItsTextsWhole) {
  ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), scale());
  const auto w = window();
  show(*w);
  for (QAction* bar : w->menuBar()->actions()) {
    if (QMenu* menu = bar->menu()) expectWholeTexts(*menu, withoutAccessKey(bar->text()).toStdString());
  }
  // The list's context menu: its own actions, as Qt shows them on a right
  // click.
  QMenu context;
  context.addActions(w->list()->actions());
  ASSERT_FALSE(context.actions().isEmpty());
  expectWholeTexts(context, "context menu");

  const QString bar = DrawnTexts::of(*w->menuBar(), scale()).join(QString());
  for (const QAction* action : w->menuBar()->actions()) EXPECT_TRUE(bar.contains(withoutAccessKey(action->text())));
}

}  // namespace
}  // namespace orvane
