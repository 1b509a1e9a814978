// The live console on one, two or three monitors of 1920 x 1080: where its parts stand, the clock and load
// displays, the power switch, the monitor arrows, the pin, hiding behind its strip, and what it stores.
#include <gmock/gmock.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <functional>

#include "base/config.h"
#include "base/master_requests.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/modal.h"
#include "support/gui/widget_rig.h"
#include "transport_rig.h"

namespace {

using kd::test::Mouse;

// Drives the live console window with a made-up monitor source in place of real screens, and
// checks it through its geometry, captions, timers and stored settings. The fixture resets the
// stored settings before each test and answers the CPU load request from a member, so a test
// changes the reading by assigning that member. Mouse events, direct calls of the timer handler
// and a bounded event loop move the console from state to state. Two tests end the console's scope
// before they read what it stored. The main window test instead builds its own callbacks and
// reaches the console through the window.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Runs the event loop until the condition holds; false after ten seconds.
bool Until(const std::function<bool()>& condition) {
  // QElapsedTimer measures from start(), so the limit covers the whole wait and not a single pass.
  QElapsedTimer waited;
  waited.start();
  // The condition is tested before the time and before any events run, so one that already holds
  // returns true without touching the event queue.
  while (!condition()) {
    if (waited.elapsed() > 10000) return false;
    // Handles pending events for at most 10 ms and returns early once none are left, so the loop
    // polls and timers can come due between passes.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The consoles are locals of the test bodies, so they are destroyed before the rig and the load
// that their requests reach.
class LiveConsole : public testing::Test {
 protected:
  // The configuration is shared by the whole process. Without these values a test would start from
  // the monitor or pin that an earlier console stored.
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    kd::Config().Set(kd::config::GUI_LiveConsoleMonitor, 0u);
    kd::Config().Set(kd::config::GUI_LiveConsolePinned, false);
    kd::Config().Set(kd::config::GUI_MultiMonitorSupport, true);
    // The handler reads the member at each request, so assigning load later changes the next
    // sample. An empty value stands for no reading and shows as dashes.
    rig.master.Serve(kd::MCB_SAMPLE_CPU_LOAD, [this]() -> std::optional<uint32_t> { return load; });
  }
  // The configuration outlives the fixture, so the pin is set back on for whatever runs next.
  void TearDown() override { kd::Config().Set(kd::config::GUI_LiveConsolePinned, true); }

  // Monitors side by side.
  kd::console::MonitorSource Monitors(uint32_t count) {
    // The count is captured by value, so the source stays valid after this call returns. Monitor
    // 2, for example, starts at x = 2 * 1920 = 3840.
    return {[count] { return count; },
            [](uint32_t monitor) { return QRect(static_cast<int>(monitor) * kWidth, 0, kWidth, kHeight); }};
  }
  // Press and release land on the same point inside the widget, so together they make one full
  // click.
  static void Click(QWidget& widget, Qt::MouseButton button = Qt::LeftButton) {
    Mouse mouse(widget);
    mouse.Press({4, 4}, button);
    mouse.Release({4, 4}, button);
  }

  kd::test::TransportRig rig;
  std::optional<uint32_t> load = 0;
};

TEST_F(LiveConsole, DocksAcrossTheBottomOfItsMonitorWithItsPartsInPlace) {
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
  // The console is 40 pixels high and ends at the screen's lower edge: 1080 - 40 gives y = 1040.
  EXPECT_EQ(console.geometry(), QRect(0, kHeight - 40, kWidth, 40));
  EXPECT_EQ(console.PinButton().pos(), QPoint(1894, 14));
  EXPECT_EQ(console.PowerButton().pos(), QPoint(1866, 9));
  EXPECT_EQ(console.CpuDisplay().pos(), QPoint(1820, 14));
  EXPECT_EQ(console.CpuLabel().pos(), QPoint(1826, 15));
  EXPECT_EQ(console.TransportBar().pos(), QPoint(660, 0));
  // The strip covers the lowest two pixel rows, from y = 1078, inside the area the console itself
  // takes when shown.
  EXPECT_EQ(console.HoverStrip().geometry(), QRect(0, kHeight - 2, kWidth, 2));
  // One monitor: no arrows, and the clock moves to the left edge.
  EXPECT_FALSE(console.LeftArrow().isVisibleTo(&console));
  EXPECT_EQ(console.TimeDisplay().pos(), QPoint(7, 14));

  // Two whole tiles of the background and the first 320 pixels of a third, away from the captions.
  const QImage background = console.Background().toImage();
  // The width must be right before pixels up to x = 1919 are read. The background repeats every
  // 800 pixels: 2 * 800 + 320 = 1920.
  ASSERT_EQ(background.width(), kWidth);
  for (int y : {5, 20, 35}) {
    // 300, 1100 and 1900 are the same column in three successive tiles, each 800 pixels further
    // on.
    EXPECT_EQ(background.pixel(300, y), background.pixel(1100, y));
    EXPECT_EQ(background.pixel(300, y), background.pixel(1900, y));
    EXPECT_EQ(background.pixel(319, y), background.pixel(1919, y));
  }

  TZNGUI_LiveConsole two(rig.host.callback, rig.master, Monitors(2));
  // The console has not been shown, so isVisible() would be false for its children. isVisibleTo()
  // asks whether the arrow would appear along with its parent.
  EXPECT_TRUE(two.LeftArrow().isVisibleTo(&two));
  EXPECT_EQ(two.RightArrow().pos(), QPoint(23, 10));
  // The arrows push the clock 40 pixels to the right of its place on one monitor, and its label
  // keeps the offset of (6, 1).
  EXPECT_EQ(two.TimeDisplay().pos(), QPoint(47, 14));
  EXPECT_EQ(two.TimeLabel().pos(), QPoint(53, 15));
}

TEST_F(LiveConsole, ArrowsWrapAroundTheMonitorsAndTheMonitorIsStored) {
  {
    TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(3));
    // The console starts on monitor 0, so one step left wraps round to the last of three, monitor
    // 2.
    Click(console.LeftArrow());
    EXPECT_EQ(console.Monitor(), 2u);
    EXPECT_EQ(console.geometry(), QRect(2 * kWidth, kHeight - 40, kWidth, 40));
    EXPECT_EQ(console.HoverStrip().geometry(), QRect(2 * kWidth, kHeight - 2, kWidth, 2));
    // One step right from monitor 2 wraps to 0.
    Click(console.RightArrow(), Qt::RightButton);  // any button
    EXPECT_EQ(console.Monitor(), 0u);
    Click(console.RightArrow());
    EXPECT_EQ(console.Monitor(), 1u);
  }
  EXPECT_EQ(kd::Config().Get(kd::config::GUI_LiveConsoleMonitor), 1u);

  // A monitor that is no longer configured gives monitor 0, which is written back.
  kd::Config().Set(kd::config::GUI_LiveConsoleMonitor, 3u);
  {
    // Index 3 is out of range here, as two monitors leave only 0 and 1.
    TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(2));
    EXPECT_EQ(console.Monitor(), 0u);
    EXPECT_EQ(console.x(), 0);
  }
  EXPECT_EQ(kd::Config().Get(kd::config::GUI_LiveConsoleMonitor), 0u);
}

TEST_F(LiveConsole, TheLoadReadsInThreeDigitsAndBlinksFromNinety) {
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
  struct Case {
    std::optional<uint32_t> load;
    const char* text;
    bool blinks;
  };
  // 89 and 90 stand on either side of the blinking limit. 50 after 100 shows that blinking ends
  // again, and the empty load shows dashes without blinking.
  const Case cases[] = {{5, "005 %", false},           {45, "045 %", false}, {89, "089 %", false},
                        {90, "090 %", true},           {100, "100 %", true}, {50, "050 %", false},
                        {std::nullopt, "--- %", false}};
  load = cases[0].load;
  console.PowerOn();  // samples at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Ten ticks in a row hold one sampling tick wherever the count stands, so the new load is on
    // the label by the time it is read.
    load = c.load;
    // The load is sampled every tenth tick, two seconds at 200 ms.
    for (int tick = 0; tick < 10; ++tick) console.RefreshTimerTimer();
    EXPECT_EQ(console.CpuLabel().ShownCaption(), c.text);
    EXPECT_EQ(console.CpuLabel().Blinking(), c.blinks);
  }
  // The time comes from the running clock, so only its form can be checked.
  EXPECT_TRUE(QRegularExpression("^[0-2][0-9]:[0-5][0-9]$")
                  .match(QString::fromStdString(console.TimeLabel().ShownCaption()))
                  .hasMatch())
      << console.TimeLabel().ShownCaption();
  console.PowerOff();
  EXPECT_FALSE(console.RefreshTimer().isActive());
  EXPECT_FALSE(console.CpuDisplay().Powered());
}

TEST_F(LiveConsole, ThePowerSwitchAsksForPowerAndShowsWhatHolds) {
  // The handlers are registered before the console exists, so they reach it through this pointer,
  // which must be set before the first click.
  TZNGUI_LiveConsole* target = nullptr;
  std::vector<int> asked;
  bool refuse = false;
  rig.master.Serve(kd::MCB_POWER_ON, [&]() -> int {
    asked.push_back(28);
    // A nonzero answer leaves the console unpowered, which is how the refusal at the end of this
    // test is played.
    if (refuse) return 2;
    target->PowerOn();
    return 0;
  });
  rig.master.Serve(kd::MCB_POWER_OFF, [&](bool) -> int {
    asked.push_back(29);
    target->PowerOff();
    return 0;
  });
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
  target = &console;
  Click(console.PowerButton());
  EXPECT_TRUE(console.Powered());
  EXPECT_EQ(console.PowerButton().Face(), 1);
  Click(console.PowerButton());
  EXPECT_FALSE(console.Powered());
  EXPECT_EQ(console.PowerButton().Face(), 0);
  Click(console.PowerButton(), Qt::RightButton);
  // The right click added nothing: only the two left clicks asked.
  EXPECT_THAT(asked, testing::ElementsAre(28, 29));
  // Audio that will not come on leaves the switch off.
  refuse = true;
  Click(console.PowerButton());
  // The request did go out, so the face stays at 0 because of the refusal and not because the
  // click was lost.
  EXPECT_EQ(asked.back(), 28);
  EXPECT_EQ(console.PowerButton().Face(), 0);
}

TEST_F(LiveConsole, UnpinnedItHidesBehindItsStripAndComesBackFromIt) {
  kd::Config().Set(kd::config::GUI_MouseMoveShowMenu, false);
  std::vector<std::pair<uint32_t, bool>> told;
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
  console.SetVisibilityCallback(15, [&](uint32_t id, bool visible) { told.emplace_back(id, visible); });
  console.SetWindowVisible(true);
  EXPECT_FALSE(console.Pinned());
  // Mouse activity elsewhere starts the countdown that hides an unpinned console, so the wait
  // below needs the event loop.
  console.NoteScreenMouseActivity();
  ASSERT_TRUE(Until([&] { return !console.isVisible(); }));
  EXPECT_TRUE(console.HoverStrip().isVisible());
  // Hiding is reported under the id given above, while the earlier SetWindowVisible(true) reported
  // nothing.
  EXPECT_THAT(told, testing::ElementsAre(std::pair<uint32_t, bool>(15, false)));

  // Resting on the strip is not enough while that is off; a click is.
  Mouse(console.HoverStrip()).Move({100, 1});
  EXPECT_FALSE(console.HoverStrip().MouseOverTimer().isActive());
  Mouse(console.HoverStrip()).Press({100, 1});
  EXPECT_TRUE(console.isVisible());
  EXPECT_FALSE(console.HoverStrip().isVisible());
  // Coming back from the strip is not reported, so the count is still one.
  EXPECT_EQ(told.size(), 1u);

  // Pinned, it stays; pinning tells the registry.
  Click(console.PinButton());
  EXPECT_TRUE(console.Pinned());
  EXPECT_EQ(told.back(), (std::pair<uint32_t, bool>(15, true)));
  console.NoteScreenMouseActivity();
  // With the pin set, activity no longer starts the countdown.
  EXPECT_FALSE(console.MouseOverTimer().isActive());
  kd::Config().Set(kd::config::GUI_MouseMoveShowMenu, true);
}

TEST_F(LiveConsole, RestingOnTheStripBringsTheConsoleBack) {
  kd::Config().Set(kd::config::GUI_MouseMoveShowMenu, true);
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
  // Puts the console behind its strip at once, without waiting for the countdown.
  console.SwapWithStrip(0);
  ASSERT_FALSE(console.isVisible());
  Mouse(console.HoverStrip()).Move({10, 1});
  EXPECT_TRUE(console.HoverStrip().MouseOverTimer().isActive());
  EXPECT_TRUE(Until([&] { return console.isVisible(); }));
  EXPECT_FALSE(console.HoverStrip().isVisible());
}

TEST_F(LiveConsole, ClosingHidesAndThePinIsStored) {
  std::vector<std::pair<uint32_t, bool>> told;
  {
    TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(1));
    console.SetVisibilityCallback(15, [&](uint32_t id, bool visible) { told.emplace_back(id, visible); });
    console.SetWindowVisible(true);
    // close() hides the window without destroying it, so the object can still be used below.
    console.close();
    EXPECT_FALSE(console.isVisible());
    EXPECT_THAT(told, testing::ElementsAre(std::pair<uint32_t, bool>(15, false)));
    console.SetPinned(true);
  }
  // SetUp stored false, so a true value here comes from the SetPinned call above.
  EXPECT_TRUE(kd::Config().Get(kd::config::GUI_LiveConsolePinned));
}

TEST_F(LiveConsole, TheMainWindowShowsItFromTheViewMenuAndServesItsDialogs) {
  kd::CoreCallback core;
  kd::MasterCallback master{core};
  TZNGUI_MainMenu window(master, core);
  window.PreCreateDialogs();
  TZNGUI_LiveConsole* console = window.LiveConsole();
  ASSERT_NE(console, nullptr);
  // Looks the entry up afresh at each call and gives null when the window has none.
  const auto record = [] {
    for (FLOATING_WINDOW& entry : kd::Config().FloatingWindows()) {
      if (entry.WindowId == FW_LIVE_CONSOLE) return &entry;
    }
    return static_cast<FLOATING_WINDOW*>(nullptr);
  };
  ASSERT_NE(record(), nullptr);
  EXPECT_EQ(record()->Window, console);
  window.EnterEditMode();
  QAction& transport = window.Items()["mit_VIEW_TRANSPORT"];
  EXPECT_TRUE(transport.isEnabled());

  transport.trigger();  // checked: shown and pinned
  EXPECT_TRUE(console->isVisible());
  EXPECT_TRUE(console->Pinned());
  EXPECT_FALSE(console->HoverStrip().isVisible());
  EXPECT_TRUE(record()->Visible);
  transport.trigger();  // unchecked: hidden behind its strip
  EXPECT_FALSE(console->isVisible());
  EXPECT_FALSE(console->Pinned());
  EXPECT_TRUE(console->HoverStrip().isVisible());
  EXPECT_FALSE(record()->Visible);

  // The location dialog runs for the transport bar's request, and Escape answers "cancelled".
  CLOCK_LOCATION location;
  // Starts as true, so the false below can only come from the dialog's answer.
  bool confirmed = true;
  // The request blocks while the dialog is open, so the key press is passed along as a step to run
  // meanwhile.
  kd::test::RunWhileModal([&] { confirmed = core(kd::CCB_LOCATION_DIALOG, location, false); },
                          {[] { kd::test::TypeKey(Qt::Key_Escape); }});
  EXPECT_FALSE(confirmed);
  EXPECT_TRUE(master.Served(kd::MCB_TRANSPORT_STEP_BACK));
  EXPECT_TRUE(core.Served(kd::CCB_TIMESIG_DIALOG));
  window.ReleaseDialogs();
  // Both the window's pointer and the registry's are cleared, so neither is left pointing at the
  // released console.
  EXPECT_EQ(window.LiveConsole(), nullptr);
  EXPECT_EQ(record()->Window, nullptr);
}

TEST_F(LiveConsole, GalleryLiveConsole) {
  if (!kd::test::GalleryEnabled()) GTEST_SKIP() << "KORVANDA_GALLERY is not set";
  // 93 is above the limit of 90, so the picture shows the load in its blinking state.
  load = 93;
  TZNGUI_LiveConsole console(rig.host.callback, rig.master, Monitors(2));
  rig.Place(rig.Musical(11, 2.5f), true);
  rig.clock->Port(CLOCK_TEMPO).SetValue(kd::ControlValue::FromFloat(120.0f));
  rig.clock->Port(CLOCK_TIME_SIGNATURE).SetValue(kd::ControlValue::FromUInt(PackSignature(4, 4)));
  console.BindClock();
  console.PowerOn();
  console.TransportBar().UpdateButtonStates(false, false, true);
  // No event loop runs here, so the refresh is called by hand before the picture is taken.
  console.TransportBar().OnRefreshTimer();
  console.show();
  kd::test::SaveToGallery(console, "live_console");
  kd::test::SaveToGallery(console.TransportBar(), "transport_bar");
  console.PowerOff();
  console.UnbindClock();
  kd::test::SaveToGallery(console.TransportBar(), "transport_bar_off");
  console.hide();
}

}  // namespace
