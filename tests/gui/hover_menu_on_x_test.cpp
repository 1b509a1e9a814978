// The hover menu of edit mode on a real X server with a window manager, driven by real pointer events: the
// main window hides, the pointer resting on the strip at the top of the monitor brings the menu bar after the
// configured delay, it goes again when the pointer returns to the screens, and patch mode
// brings the main window back. The test runs itself again as a client of the server.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "gui/console/hover_strip.h"
#include "gui/forms/form_style.h"
#include "gui/main/hover_menu.h"
#include "gui/main/main_window.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/x_server.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
const QRect kMonitor(0, 0, 1280, 1024);
constexpr int kLatency = 300;
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

void ActAsClient() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  QApplication::setQuitOnLastWindowClosed(false);
  MonitorTable& table = kd::Config().RunTime().monitors;
  table.count = 1;
  table.monitors[0] = {1280, 1024, 0};
  kd::Config().Set(kd::config::GUI_MenuMouseOverLatency, static_cast<uint32_t>(kLatency));
  kd::Config().Set(kd::config::GUI_MouseMoveShowMenu, true);

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  window.setGeometry(100, 100, 800, 600);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGuard));
  QCursor::setPos(kMonitor.center());

  window.EnterEditMode();
  TZNGUI_MenuTrickMLC& strip = *window.MenuStrip();
  TZNGUI_MenuTrick& menu = *window.MenuWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible() && strip.isVisible(); }, kGuard));
  EXPECT_TRUE(QTest::qWaitFor([&] { return strip.geometry() == QRect(0, 0, 1280, 2); }, kGuard))
      << strip.geometry().x() << "," << strip.geometry().y() << " " << strip.width() << "x" << strip.height();
  EXPECT_EQ(window.Mode(), GM_EDIT);
  EXPECT_FALSE(menu.isVisible());

  // Resting on the strip brings the menu, not at once but one delay later.
  QElapsedTimer clock;
  clock.start();
  QCursor::setPos(640, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Mode() == GM_EDIT_MENU; }, kGuard));
  EXPECT_GE(clock.elapsed(), kLatency * 9 / 10);  // a coarse timer may run out up to 5 % early
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible() && !strip.isVisible(); }, kGuard));
  EXPECT_TRUE(QTest::qWaitFor([&] { return menu.geometry().topLeft() == QPoint(0, 0); }, kGuard));
  EXPECT_EQ(menu.width(), 1280);
  EXPECT_EQ(menu.height(), menu.Bar().sizeHint().height());
  EXPECT_TRUE(menu.Bar().actions().contains(&window.Items()["mit_TOP_HELP"]));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, kGuard));
  // The menu bar wears the stage's dark plates, as the patch bay's bar does: no white face.
  const QImage face = menu.grab().toImage();
  const QColor empty = face.pixelColor(face.width() - 10, face.height() / 2);
  EXPECT_LT(qGray(empty.rgb()), 80) << empty.name().toStdString();
  if (kd::test::GalleryEnabled()) {
    QTest::qWait(200);  // a picture for a person: the server draws what the window painted
    kd::test::SaveToGallery(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 640, 120),
                            "hover_menu_on_x");
  }

  // Back on the screens, the menu goes one delay later and the strip returns.
  int step = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QCursor::setPos(kMonitor.center() + QPoint(++step % 8, 0));  // a hand that moves on the screens
        return window.Mode() == GM_EDIT;
      },
      kGuard));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible() && strip.isVisible(); }, kGuard));

  // Patch mode brings the main window back, with the hover windows gone.
  window.EnterPatchMode();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, kGuard));
  EXPECT_EQ(window.Mode(), GM_PATCH);
  EXPECT_FALSE(strip.isVisible());
  EXPECT_FALSE(menu.isVisible());
  window.ReleaseDialogs();
}

TEST(HoverMenuOnX, CarriesTheMenuBarInEditMode) {
  if (std::getenv(kChildDisplay)) return ActAsClient();
  kd::test::XServer server({kMonitor.size(), {}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
