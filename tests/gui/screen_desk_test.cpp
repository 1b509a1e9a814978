// The main window's screens made again for new grid or selector settings: the document's panels leave the
// screens, the master's come back, the user is told on every monitor and the registry knows the new selector
// window; a module just made shows its panel on the current screen, a master made from the menu on its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "base/config.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/garage.h"
#include "gui/screens/message_display.h"
#include "gui/screens/panel_dispatch.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/keyboard/kbd_mapper.h"
#include "modules/masters/master.h"
#include "support/gui/application.h"

namespace {

TMod_GUI* PanelOf(const ModulePanel* panel) {
  return dynamic_cast<TMod_GUI*>(const_cast<ModulePanel*>(panel));
}

// A window on one 800 x 600 monitor with a document of a master and a delay that has its own panel.
class ScreenDesk : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    MonitorTable& table = kd::Config().RunTime().monitors;
    table.count = 1;
    table.monitors[0] = {800, 600, 0};
    InstallPanelMakers();
    window = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    window->SetCore(&core);
    window->PreCreateDialogs();
    document = &core.NewDocument();
    ASSERT_NE(master(kd::MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
    module = document->Adopt(core.CreateInternalModule("DUBDELAY"));
    ASSERT_NE(module, nullptr);
    module->identity.uniqueId = document->NextModuleUid();
    SetModuleGUIWrapper(module, kWrapperOwnPanel);
    document->modules.AddModule(module, MODLIST_INTERNAL, "DUBDELAY", 0);
  }
  void TearDown() override {
    window->CloseDocument();
    window->ReleaseDialogs();
    window->SetCore(nullptr);
    window.reset();
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  TZarnow core{master, core_callback};
  std::unique_ptr<TZNGUI_MainMenu> window;  // made once the application exists
  TZN_Document* document = nullptr;
  TModule* module = nullptr;
};

TEST_F(ScreenDesk, RebuiltMonitorObjectsSendThePanelsBackAndTheMastersOnScreen) {
  TZNGUI_ScreenDesk& desk = *window->ScreenDesk();
  TZNGUI_MetaScrSelect& screens = desk.Screens();
  desk.Dispatch().ShowMasterGUIs();
  TMod_GUI* panel = CreateWrapperGUI(module);
  ASSERT_NE(panel, nullptr);
  desk.Dispatch().PlaceGUIAutomatically(panel, false);
  ASSERT_EQ(screens.GetGUIMonitor(panel), 0u);
  const TZNGUI_ScrSelect* old_selector = screens.Selector(0);

  desk.RebuildMonitorObjects();

  EXPECT_TRUE(kd::screens::InGarage(*panel));
  TMod_GUI* master_panel = PanelOf(document->master->panel.get());
  ASSERT_NE(master_panel, nullptr);
  EXPECT_EQ(screens.GetGUIMonitor(master_panel), 0u);
  EXPECT_EQ(screens.Display(0)->Label().text(), QStringLiteral("MODULES MUST BE REDISPATCHED"));
  EXPECT_TRUE(screens.Selector(0)->StripEnabled());
  bool registered = false;
  for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_SCREEN_SELECTORS) registered = record.Window == screens.Selector(0);
  }
  EXPECT_TRUE(registered) << "the registry still names the selector " << old_selector;
}

// The master place keeps its bottom edge on the window's vertical middle, centred across, on every resize;
// once the start-up is over it is one pixel high.
TEST_F(ScreenDesk, TheMasterPlaceFollowsTheWindowsMiddle) {
  TZNGUI_ScreenDesk& desk = *window->ScreenDesk();
  const TZNGUI_GarageScreen& place = desk.MasterPlace();
  ASSERT_TRUE(kd::test::ShowSettled(*window));
  const auto resize = [&](int width, int height) {
    window->resize(width, height);
    QCoreApplication::processEvents();
  };
  resize(1001, 701);
  EXPECT_EQ(place.geometry(), QRect(1001 / 2 - 480 / 2, 701 / 2 - 150, 480, 150));
  desk.FinishStartUp();
  EXPECT_EQ(place.geometry(), QRect(1001 / 2 - 480 / 2, 701 / 2 - 1, 480, 1));
  resize(640, 480);
  EXPECT_EQ(place.geometry(), QRect(640 / 2 - 480 / 2, 480 / 2 - 1, 480, 1));
  EXPECT_TRUE(place.HasRegion());
}

// A module just made shows its panel where the user looks: the current screen, while it has room.
TEST_F(ScreenDesk, ANewModulesPanelGoesToTheCurrentScreen) {
  TZNGUI_ScreenDesk& desk = *window->ScreenDesk();
  TZNGUI_MetaScrSelect& screens = desk.Screens();
  desk.Dispatch().ShowMasterGUIs();
  screens.Selector(0)->CreateScreen(2);
  screens.Selector(0)->SwitchToScreen(2);
  desk.Dispatch().ShowNewModuleGUI(*module);
  TMod_GUI* panel = PanelOf(module->panel.get());
  ASSERT_NE(panel, nullptr);
  const std::optional<GUI_PLACE> place = screens.GetGUIPlace(*panel);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->monitor, 0u);
  EXPECT_EQ(place->screen, 2u);
}

// A focus key focuses the module with its panel: the frame goes round the panel, whose screen comes to the
// front when the setting asks for it; a focus key without module releases the focus everywhere.
TEST_F(ScreenDesk, AFocusKeyFramesThePanelAndFollowsItToItsScreenWhenAsked) {
  TZNGUI_MetaScrSelect& screens = window->ScreenDesk()->Screens();
  window->ScreenDesk()->Dispatch().ShowMasterGUIs();
  screens.Selector(0)->CreateScreen(2);
  screens.Selector(0)->SwitchToScreen(2);
  window->ScreenDesk()->Dispatch().ShowNewModuleGUI(*module);
  TMod_GUI* panel = PanelOf(module->panel.get());
  ASSERT_NE(panel, nullptr);
  const bool follow = kd::Config().Get(kd::config::GUI_ScrFollowControlFocus);
  for (const bool on : {false, true}) {
    kd::Config().Set(kd::config::GUI_ScrFollowControlFocus, on);
    screens.Selector(0)->SwitchToScreen(0);
    master(kd::MCB_FOCUS_MODULE_GUI, module);
    EXPECT_EQ(document->focused, module);
    EXPECT_EQ(screens.FramedPanel(), panel);
    EXPECT_EQ(screens.Selector(0)->Current(), on ? 2u : 0u) << on;
    master(kd::MCB_FOCUS_MODULE_GUI, static_cast<TModule*>(nullptr));
    EXPECT_EQ(document->focused, nullptr);
    EXPECT_EQ(screens.FramedPanel(), nullptr);
    EXPECT_EQ(core.KBDMapper().FocusModule(), nullptr);
  }
  kd::Config().Set(kd::config::GUI_ScrFollowControlFocus, follow);
}

TEST_F(ScreenDesk, AMasterMadeFromTheMenuShowsItsPanelsAndTheirScreen) {
  TZNGUI_MetaScrSelect& screens = window->ScreenDesk()->Screens();
  screens.Selector(0)->CreateScreen(2);
  screens.Selector(0)->SwitchToScreen(2);
  ASSERT_EQ(window->Mode(), GM_PATCH);
  TMaster* swapped = master(kd::MCB_CREATE_MASTER, "MASTMUSE", true);
  ASSERT_NE(swapped, nullptr);
  TMod_GUI* panel = PanelOf(swapped->panel.get());
  ASSERT_NE(panel, nullptr);
  const std::optional<GUI_PLACE> place = screens.GetGUIPlace(*panel);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(screens.Selector(place->monitor)->Current(), place->screen);
}

}  // namespace
