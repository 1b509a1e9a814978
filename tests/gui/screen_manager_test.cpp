// The screen manager and the selectors on the offscreen platform: hot keys, the "Screen Select" ports, room
// search, the selectors' strip actions and the refresh tick.
#include <gmock/gmock.h>

#include <QApplication>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/config.h"
#include "base/types.h"
#include "dsp/blocks/control_event.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/panels/panel.h"
#include "gui/screens/garage.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"
#include "support/gui/application.h"
#include "support/gui/widget_rig.h"

namespace {

namespace cfg = kd::config;

class GridPanel : public TMod_GUI {
 public:
  GridPanel(TModule& module, const kd::CoreCallback& host, uint32_t width, uint32_t height)
      : TMod_GUI(module, host) {
    SetUnits(width, height);
  }
};

class ScreenManager : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = kd::Config().RunTime().monitors;
    kd::Config().Set(cfg::GUI_ScrSelectorPosition, 0u);
  }
  void TearDown() override {
    manager.reset();
    kd::Config().RunTime().monitors = saved_;
  }
  // Builds the manager over a monitor table of these sizes (desktop indices 0, 1, ...).
  void Build(std::vector<std::pair<uint32_t, uint32_t>> sizes) {
    MonitorTable& table = kd::Config().RunTime().monitors;
    table.count = static_cast<uint32_t>(sizes.size());
    for (uint32_t i = 0; i < table.count; ++i) table.monitors[i] = {sizes[i].first, sizes[i].second, i};
    manager = std::make_unique<TZNGUI_MetaScrSelect>(ScreenActivityClosure{}, core, master);
    ASSERT_EQ(manager->CreateMonitorObjects(), 0);
    manager->EnableScreenSelectors();
  }

  QApplication& application = kd::test::TestApplication();
  kd::CoreCallback core;
  kd::MasterCallback master{core};
  kd::test::WidgetHost host;
  std::unique_ptr<TZNGUI_MetaScrSelect> manager;
  MonitorTable saved_;
};

TEST_F(ScreenManager, FKeysSwitchTheMonitorTheirModifierNames) {
  Build({{1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}});
  for (uint32_t m = 0; m < 4; ++m) manager->Selector(m)->CreateScreen(2);
  struct Case {
    const char* name;
    SCREEN_HOT_KEY key;
    int consumed;  // 0 taken
    uint32_t monitor, screen;
  };
  const Case cases[] = {
      {"F3", {false, false, false, false, false, Qt::Key_F3}, 0, 0, 2},
      {"Alt+Shift+F3: Alt wins", {false, false, true, false, true, Qt::Key_F3}, 0, 1, 2},
      {"Ctrl+Shift+F3: Ctrl wins", {false, false, false, true, true, Qt::Key_F3}, 0, 2, 2},
      {"Shift+F3", {false, false, false, false, true, Qt::Key_F3}, 0, 3, 2},
      {"F9 is not a screen key", {false, false, false, false, false, Qt::Key_F9}, 1, ZN_NONE, 0},
      {"held F3 repeats nothing", {true, false, false, false, false, Qt::Key_F3}, 1, ZN_NONE, 0},
      {"a release", {false, true, false, false, false, Qt::Key_F3}, 1, ZN_NONE, 0},
      {"F5: a screen that does not exist is taken, nothing shows",
       {false, false, false, false, false, Qt::Key_F5},
       0,
       ZN_NONE,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t m = 0; m < 4; ++m) manager->Selector(m)->SwitchToScreen(0);
    EXPECT_EQ(manager->HandleScreenHotKey(c.key), c.consumed);
    for (uint32_t m = 0; m < 4; ++m) {
      EXPECT_EQ(manager->Selector(m)->Current(), m == c.monitor ? c.screen : 0u) << "monitor " << m;
      EXPECT_EQ(manager->Port(m).Value().AsUInt(), manager->Selector(m)->Current());
    }
  }
}

TEST_F(ScreenManager, APortRequestSwitchesOnceAndOnlyToAScreenThatExists) {
  Build({{1920, 1080}});
  int wakes = 0;
  manager->SetWakeClosure([&] {
    ++wakes;
    return true;
  });
  TZNGUI_ScrSelect& selector = *manager->Selector(0);
  TMod_CPORT& port = manager->Port(0);
  CPORT_EVENT track;  // what the port's track delivered last
  port.events = &track;

  track.value = ControlValue::FromUInt(5);
  manager->PollScreenSelectPorts();
  manager->PollScreenSelectPorts();  // the same value again is no new request
  EXPECT_EQ(wakes, 1);
  manager->ConsumeScreenRequests();
  EXPECT_EQ(selector.Current(), 0u);  // screen 5 does not exist
  manager->PollScreenSelectPorts();
  EXPECT_EQ(port.Value().AsUInt(), 0u);  // the port follows the screen shown

  selector.CreateScreen(3);
  track.value = ControlValue::FromUInt(3);
  manager->PollScreenSelectPorts();
  manager->ConsumeScreenRequests();
  EXPECT_EQ(selector.Current(), 3u);
  EXPECT_EQ(wakes, 2);

  // The user switches back with the strip: the old request on the track does not pull the screen back.
  selector.SwitchToScreen(0);
  manager->PollScreenSelectPorts();
  manager->ConsumeScreenRequests();
  EXPECT_EQ(selector.Current(), 0u);
  EXPECT_EQ(wakes, 2);
  port.events = nullptr;
}

// A switch on the GUI thread posts its screen to the port's track; a controller's value posted after it takes
// the track before the switch's post is delivered, even the value the controller sent before the switch.
TEST_F(ScreenManager, AControllerValueThatOvertakesASwitchStillSwitches) {
  Build({{1920, 1080}});
  TZNGUI_ScrSelect& selector = *manager->Selector(0);
  TMod_CPORT& port = manager->Port(0);
  selector.CreateScreen(1);
  selector.CreateScreen(2);
  // The port's track: what it delivered last, and a post that waits for the next block.
  CPORT_EVENT track;
  std::optional<ControlValue> pending;
  port.events = &track;
  port.setBlockValue = [&](TMod_CPORT&, PostTime, ControlValue value) { pending = value; };
  port.pendingPost = [&](const TMod_CPORT&) { return pending; };
  auto block = [&] {
    if (pending) track.value = *std::exchange(pending, std::nullopt);
    manager->PollScreenSelectPorts();
    manager->ConsumeScreenRequests();
  };

  pending = ControlValue::FromUInt(2);  // the controller
  block();
  ASSERT_EQ(selector.Current(), 2u);
  block();

  struct Case {
    const char* name;
    bool overtaken;  // the controller's value replaces the switch's post before its block
    uint32_t expected;
  };
  const Case cases[] = {
      {"the controller's value after the switch's post was delivered", false, 2},
      {"the controller's value over the switch's post, in the same block", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selector.SwitchToScreen(0);        // a key or the strip
    manager->PollScreenSelectPorts();  // the switch's post is still on its way: the old value asks nothing
    manager->ConsumeScreenRequests();
    EXPECT_EQ(selector.Current(), 0u);
    if (!c.overtaken) block();
    EXPECT_EQ(selector.Current(), 0u);
    pending = ControlValue::FromUInt(2);
    block();
    EXPECT_EQ(selector.Current(), c.expected);
    block();
  }

  // The controller moves on while the GUI still carries out its value before: the switch to that value
  // leaves the newer one on its way, and it switches in its turn.
  pending = ControlValue::FromUInt(0);
  track.value = *std::exchange(pending, std::nullopt);
  manager->PollScreenSelectPorts();
  pending = ControlValue::FromUInt(1);
  manager->ConsumeScreenRequests();
  EXPECT_EQ(selector.Current(), 0u);
  block();
  EXPECT_EQ(selector.Current(), 1u);
  block();

  // A value equal to the screen shown changes nothing, and the switch's own post does not pull back.
  selector.SwitchToScreen(1);
  block();
  EXPECT_EQ(selector.Current(), 1u);
  pending = ControlValue::FromUInt(1);
  block();
  EXPECT_EQ(selector.Current(), 1u);
  port.events = nullptr;
  port.setBlockValue = nullptr;
  port.pendingPost = nullptr;
}

// A request whose wake found the GUI's message queue full waits in its slot: the poll after the next block
// wakes the GUI again, and the switch comes once the queue has room.
TEST_F(ScreenManager, ARequestWhoseWakeWasRefusedWakesAgainAfterTheNextBlock) {
  Build({{1920, 1080}});
  TZNGUI_ScrSelect& selector = *manager->Selector(0);
  selector.CreateScreen(2);
  TMod_CPORT& port = manager->Port(0);
  CPORT_EVENT track;
  port.events = &track;
  int refused = 0, wakes = 0;
  bool full = true;
  manager->SetWakeClosure([&] {
    if (full) {
      ++refused;
      return false;
    }
    ++wakes;
    return true;
  });

  track.value = ControlValue::FromUInt(2);
  manager->PollScreenSelectPorts();
  manager->PollScreenSelectPorts();
  EXPECT_EQ(refused, 2);
  full = false;
  manager->PollScreenSelectPorts();
  EXPECT_EQ(wakes, 1);
  manager->ConsumeScreenRequests();
  EXPECT_EQ(selector.Current(), 2u);
  manager->PollScreenSelectPorts();
  EXPECT_EQ(wakes, 1);  // answered: nothing more to wake for
  port.events = nullptr;
}

TEST_F(ScreenManager, RoomIsSearchedScreenByScreenAcrossMonitorsAndSmallMonitorsAreLeftAlone) {
  kd::Config().Set(cfg::GUI_MaximizedScreenGrid, true);
  Build({{800, 600}, {1920, 1080}});  // 4 and 9 columns
  const std::optional<GUI_PLACE> wide = manager->FindPlaceForGUI(6, 2);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->monitor, 1u);
  EXPECT_EQ(wide->screen, 0u);
  // Screen 0 of every monitor fills before screen 1 of any: a full screen 0 everywhere sends a small panel to
  // screen 1 of monitor 0.
  TModule filler(host.callback);
  std::vector<std::unique_ptr<GridPanel>> panels;
  for (uint32_t m = 0; m < 2; ++m) {
    TZNGUI_Screen& page = *manager->Selector(m)->Page(0);
    panels.push_back(std::make_unique<GridPanel>(filler, host.callback, page.Columns(), page.Rows()));
    ASSERT_EQ(page.PlaceGUI(*panels.back(), 0, 0), 0);
  }
  const std::optional<GUI_PLACE> small = manager->FindPlaceForGUI(1, 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->monitor, 0u);
  EXPECT_EQ(small->screen, 1u);
  EXPECT_NE(manager->Selector(0)->Page(1), nullptr);
  // A panel too large for every monitor: nothing found, no page made by the search is left.
  EXPECT_FALSE(manager->FindPlaceForGUI(30, 2));
  for (uint32_t m = 0; m < 2; ++m) {
    for (uint32_t s = 2; s < kScreenCount; ++s) EXPECT_EQ(manager->Selector(m)->Page(s), nullptr);
  }
  for (auto& panel : panels) kd::screens::Park(*panel);
}

TEST_F(ScreenManager, TheStripCreatesDeletesAndReordersScreens) {
  kd::Config().Set(cfg::GUI_ScrSelectorPosition, 2u);
  Build({{1920, 1080}, {1920, 1080}, {1280, 1024}});
  TZNGUI_ScrSelect& first = *manager->Selector(0);
  EXPECT_EQ(manager->Selector(2)->windowTitle().toStdString(), "Screens [ press Ctrl+F1..F8 to switch ]");
  EXPECT_EQ(first.size(), QSize(328, 47));

  // A right click on an empty icon makes and shows the screen; a second one deletes it while it is empty.
  kd::test::Mouse mouse(first);
  const QPoint icon5(5 + 40 * 5 + 20, 25);
  mouse.Press(icon5, Qt::RightButton);
  mouse.Release(icon5, Qt::RightButton);
  ASSERT_NE(first.Page(5), nullptr);
  EXPECT_EQ(first.Current(), 5u);
  mouse.Press(icon5, Qt::RightButton);
  mouse.Release(icon5, Qt::RightButton);
  EXPECT_EQ(first.Page(5), nullptr);
  EXPECT_EQ(first.Current(), 0u);
  // Screen 0 and a screen with a panel are never deleted.
  TModule module(host.callback);
  GridPanel panel(module, host.callback, 1, 1);
  first.CreateScreen(3);
  ASSERT_EQ(first.Page(3)->PlaceGUI(panel, 0, 0), 0);
  for (const QPoint icon : {QPoint(25, 25), QPoint(5 + 40 * 3 + 20, 25)}) {
    mouse.Press(icon, Qt::RightButton);
    mouse.Release(icon, Qt::RightButton);
  }
  EXPECT_NE(first.Page(0), nullptr);
  EXPECT_NE(first.Page(3), nullptr);

  // Dragging screen 0 onto an empty slot is refused; onto screen 3 it swaps and shows the dropped one.
  TZNGUI_Screen* zero = first.Page(0);
  TZNGUI_Screen* three = first.Page(3);
  first.SwitchToScreen(0);
  first.BeginDrag(0);
  EXPECT_FALSE(first.AcceptsDrop(6));
  ASSERT_TRUE(first.AcceptsDrop(3));
  first.Drop(3);
  EXPECT_EQ(first.Page(3), zero);
  EXPECT_EQ(first.Page(0), three);
  EXPECT_EQ(zero->Index(), 3u);
  EXPECT_EQ(first.Current(), 3u);

  // Screen 0 (holding the panel now) trades places with screen 0 of a monitor of the same size, with its
  // panel; it never leaves its slot empty, and a monitor of another size refuses it.
  TZNGUI_Screen* other = manager->Selector(1)->Page(0);
  first.BeginDrag(0);
  EXPECT_FALSE(manager->Selector(2)->AcceptsDrop(0));
  EXPECT_FALSE(manager->Selector(1)->AcceptsDrop(4));
  ASSERT_TRUE(manager->Selector(1)->AcceptsDrop(0));
  manager->Selector(1)->Drop(0);
  EXPECT_EQ(manager->Selector(1)->Page(0), three);
  EXPECT_EQ(first.Page(0), other);
  EXPECT_EQ(manager->GetGUIMonitor(&panel), 1u);
  EXPECT_EQ(manager->GetGUIScreen(&panel), 0u);
  EXPECT_EQ(first.Current(), 0u);
  EXPECT_FALSE(other->isHidden());  // each monitor shows the screen now in the slot
  // A screen without panels goes to an empty slot of the other monitor, the source falling back to 0.
  first.SwitchToScreen(3);
  first.BeginDrag(3);
  ASSERT_TRUE(manager->Selector(1)->AcceptsDrop(6));
  manager->Selector(1)->Drop(6);
  EXPECT_EQ(manager->Selector(1)->Page(6), zero);
  EXPECT_EQ(first.Page(3), nullptr);
  EXPECT_EQ(first.Current(), 0u);
  EXPECT_EQ(manager->Selector(1)->Current(), 6u);
  manager->Selector(1)->Page(0)->RemoveGUI(&panel);
  kd::screens::Park(panel);
}

TEST_F(ScreenManager, SideSelectorsCollapseAndRememberIt) {
  kd::Config().Set(cfg::ScrSelectCollapsedKey(0), false);
  Build({{1920, 1080}});
  TZNGUI_ScrSelect& selector = *manager->Selector(0);
  EXPECT_EQ(selector.width(), 50);
  kd::test::Mouse mouse(selector);
  mouse.Press({45, 250});  // below the strip: the tab itself
  mouse.Release({45, 250});
  EXPECT_EQ(selector.width(), 14);
  manager->ReleaseMonitorObjects();
  EXPECT_TRUE(kd::Config().Get(cfg::ScrSelectCollapsedKey(0)));
  kd::Config().Set(cfg::ScrSelectCollapsedKey(0), false);
}

TEST_F(ScreenManager, TheRefreshTicksTheShownPagesThenTheHandlersInOrder) {
  Build({{1920, 1080}});
  std::vector<int> calls;
  manager->RegisterFloatingWindow([&] { calls.push_back(1); });
  manager->RegisterFloatingWindow([&] { calls.push_back(2); });
  manager->StartGUIRefresh(true);
  EXPECT_TRUE(manager->RefreshTimerRunning());
  EXPECT_EQ(manager->RefreshInterval(), 17);
  manager->DSPBoundRefreshTick();
  EXPECT_THAT(calls, testing::ElementsAre(1, 2));

  // After the switch to the engine's pace a late timer event does nothing; the engine's ticks do.
  manager->StartGUIRefresh(false);
  calls.clear();
  manager->RefreshTick(true);
  EXPECT_TRUE(calls.empty());
  // At most one tick a millisecond: the next one comes once the clock has moved on.
  const uint64_t last = manager->LastTick();
  while (kd::screens::NowMs() <= last) {
  }
  manager->DSPBoundRefreshTick();
  EXPECT_THAT(calls, testing::ElementsAre(1, 2));
}

// A tick asked for while one runs (a wait loop inside a handler) does nothing; a handler that fails ends
// only its own tick.
TEST_F(ScreenManager, ARefreshTickNeverNestsAndOneThatFailedLeavesTheNextRunning) {
  Build({{1920, 1080}});
  int runs = 0;
  bool fail = true;
  manager->RegisterFloatingWindow([&] {
    ++runs;
    manager->DSPBoundRefreshTick();
    if (std::exchange(fail, false)) throw std::runtime_error("refresh");
  });
  EXPECT_THROW(manager->DSPBoundRefreshTick(), std::runtime_error);
  EXPECT_EQ(runs, 1);
  const uint64_t now = kd::screens::NowMs();
  while (kd::screens::NowMs() <= now) {
  }
  manager->DSPBoundRefreshTick();
  EXPECT_EQ(runs, 2);
}

TEST_F(ScreenManager, TheRefreshModeFollowsTheSettingWithoutAnEngine) {
  Build({{1920, 1080}});
  kd::Config().Set(cfg::GUI_IndependantRefresh, true);
  EXPECT_TRUE(manager->ChooseRefreshMode());
  EXPECT_GE(kd::Config().RunTime().display_refresh_rate.load(), 30u);
  kd::Config().Set(cfg::GUI_IndependantRefresh, false);
  EXPECT_FALSE(manager->ChooseRefreshMode());  // no engine: the engine would drive it
  kd::Config().Set(cfg::GUI_IndependantRefresh, true);
}

}  // namespace
