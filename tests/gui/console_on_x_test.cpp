// The live console on a real X server split into two monitors, with a window manager: it docks on the bottom
// of the monitor asked for, and its strip lies on that monitor's last two pixel rows. The test runs itself
// again as a client of the server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "base/config.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/forms/form_style.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/x_server.h"
#include "transport_rig.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
const QRect kLeft(0, 0, 1280, 1024), kRight(1280, 0, 1920, 1080);
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

void DockOnTheSecondMonitor() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  kd::forms::ApplyProgramStyle(kd::test::TestApplication());
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the server's monitors are not seen as screens";
  MonitorTable& table = kd::Config().RunTime().monitors;
  table.count = 2;
  table.monitors[0] = {1280, 1024, 0};
  table.monitors[1] = {1920, 1080, 1};
  kd::Config().Set(kd::config::GUI_LiveConsoleMonitor, 1u);
  kd::Config().Set(kd::config::GUI_MultiMonitorSupport, true);

  kd::test::TransportRig rig;
  TZNGUI_LiveConsole console(rig.host.callback, rig.master);
  console.SetWindowVisible(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return console.isVisible() && console.geometry().top() > 0; }, kGuard));
  EXPECT_EQ(console.geometry(), QRect(kRight.left(), kRight.bottom() - 39, kRight.width(), 40));
  EXPECT_TRUE(console.LeftArrow().isVisibleTo(&console));
  console.BindClock();
  console.PowerOn();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&console, kGuard));
  if (kd::test::GalleryEnabled()) {
    QTest::qWait(200);  // a picture for a person: the server draws what the console painted
    QScreen* right = QGuiApplication::screenAt(kRight.center());
    ASSERT_NE(right, nullptr);
    kd::test::SaveToGallery(right->grabWindow(0, 0, kRight.height() - 100, kRight.width(), 100),
                            "live_console_on_x");
  }

  console.SwapWithStrip(0);
  TZNGUI_MenuTrickMLC& strip = console.HoverStrip();
  EXPECT_TRUE(QTest::qWaitFor([&] { return strip.isVisible() && strip.geometry().top() > 0; }, kGuard));
  EXPECT_EQ(strip.geometry(), QRect(kRight.left(), kRight.bottom() - 1, kRight.width(), 2));
  EXPECT_FALSE(console.isVisible());

  // Back to the first monitor from the right-hand arrow: it wraps.
  console.SwapWithStrip(1);
  console.PlaceOnMonitor(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return console.geometry().left() == 0; }, kGuard));
  EXPECT_EQ(console.geometry(), QRect(0, kLeft.bottom() - 39, kLeft.width(), 40));
  console.PowerOff();
}

TEST(LiveConsoleOnX, DocksOnTheMonitorAskedForAndLeavesItsStripThere) {
  if (std::getenv(kChildDisplay)) return DockOnTheSecondMonitor();
  kd::test::XServer server({QSize(3200, 1080), {kLeft, kRight}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
