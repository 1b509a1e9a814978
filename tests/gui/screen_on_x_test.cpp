// The screens on a real X server split into two monitors, with a window manager: the test runs itself again
// as a client of the server. Panels are dispatched, moved between screens and monitors, saved in a live file
// and found there again; the F-keys and the "Screen Select" ports switch screens; losing a monitor loses no
// panel.
#include <gmock/gmock.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "base/config.h"
#include "base/master_requests.h"
#include "base/types.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "dsp/blocks/control_event.h"
#include "framework/control_port.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/screens/garage.h"
#include "gui/screens/monitors.h"
#include "gui/screens/panel_dispatch.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "modules/masters/master.h"
#include "support/gui/application.h"
#include "support/gui/x_server.h"

namespace {

constexpr const char* kChildDisplay = "KORVANDA_TEST_X_DISPLAY";
const QRect kLeft(0, 0, 1920, 1080), kRight(1920, 0, 1920, 1080);
constexpr int kGuard = 20000;  // a hang guard only: each wait ends as soon as its condition holds

TMod_GUI* PanelOf(TModule& module) { return dynamic_cast<TMod_GUI*>(module.panel.get()); }

// "monitor/screen at column,row", or "nowhere".
std::string Place(const std::optional<GUI_PLACE>& place) {
  if (!place) return "nowhere";
  return std::to_string(place->monitor) + "/" + std::to_string(place->screen) + " at " +
         std::to_string(place->cell_x) + "," + std::to_string(place->cell_y);
}

void PlayOnTwoMonitors() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DISPLAY", qgetenv(kChildDisplay));
  QApplication& application = kd::test::TestApplication();
  kd::forms::ApplyProgramStyle(application);
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the server's monitors are not seen as screens";
  ASSERT_TRUE(kd::screens::DetectScreens());
  ASSERT_EQ(kd::screens::Monitors().count, 2u);
  EXPECT_EQ(kd::screens::MonitorRect(1), kRight);
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, true);
  kd::Config().Set(kd::config::GUI_MaximizedScreenGrid, true);
  kd::Config().Set(kd::config::CORE_AutoPowerOnLoad, false);  // no sound here: the file only

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  InstallPanelMakers();
  {
    TZarnow core(master, core_callback);
    TZNGUI_MainMenu window(master, core_callback);
    window.SetCore(&core);
    window.PreCreateDialogs();
    TZNGUI_ScreenDesk& desk = *window.ScreenDesk();
    TZNGUI_MetaScrSelect& screens = desk.Screens();
    TZNGUI_PanelDispatch& dispatch = desk.Dispatch();

    TZN_Document& document = core.NewDocument();
    ASSERT_NE(master(kd::MCB_CREATE_MASTER, "MASTMUSE", false), nullptr);
    std::vector<TModule*> modules;
    for (const char* id : {"DUBDELAY", "ODRIVE1", "DUBDELAY"}) {
      TModule* module = document.Adopt(core.CreateInternalModule(id));
      ASSERT_NE(module, nullptr) << id;
      module->identity.uniqueId = document.NextModuleUid();
      SetModuleGUIWrapper(module, kWrapperOwnPanel);
      module->identity.name = document.modules.MakeUniqueName(module, module->identity.name);
      document.modules.AddModule(module, MODLIST_INTERNAL, id, 0);
      modules.push_back(module);
    }
    window.ShowDocumentMenus();
    window.EnterEditMode();
    dispatch.ShowMasterGUIs();
    for (TModule* module : modules) dispatch.PlaceGUIAutomatically(CreateWrapperGUI(module), false);
    for (TModule* module : modules) {
      ASSERT_NE(PanelOf(*module), nullptr);
      EXPECT_EQ(screens.GetGUIMonitor(PanelOf(*module)), 0u);
    }
    // The screens cover their monitors for real: monitor 1's container lies on the right-hand monitor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.Selector(1)->Container()->isVisible(); }, kGuard));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screens.Selector(1)->Container()->geometry() == kRight; }, kGuard));

    // A panel moved to screen 4 of monitor 1 by the placement the live file uses, another to screen 2 of
    // monitor 0; then screen 2 of monitor 0 dragged onto the empty slot 6 of monitor 1.
    TZNGUI_ScrSelect& left = *screens.Selector(0);
    TZNGUI_ScrSelect& right = *screens.Selector(1);
    right.CreateScreen(4);
    ASSERT_EQ(dispatch.PlaceGUI(*PanelOf(*modules[0]), {1, 4, 3, 5}), 0);
    left.CreateScreen(2);
    ASSERT_EQ(dispatch.PlaceGUI(*PanelOf(*modules[1]), {0, 2, 1, 1}), 0);
    left.SwitchToScreen(2);
    left.BeginDrag(2);
    ASSERT_TRUE(right.AcceptsDrop(6));
    right.Drop(6);
    EXPECT_EQ(Place(screens.GetGUIPlace(*PanelOf(*modules[1]))), "1/6 at 1,1");
    EXPECT_TRUE(kRight.contains(PanelOf(*modules[1])->mapToGlobal(QPoint(0, 0))));
    EXPECT_EQ(left.Current(), 0u);

    // The F-keys: Alt with monitor 1. The key reaches the window first, as the keyboard sends it.
    window.InstallKeyboardHook();
    QTest::keyClick(right.Container()->windowHandle(), Qt::Key_F5, Qt::AltModifier);
    EXPECT_EQ(right.Current(), 4u);
    QTest::keyClick(right.Container()->windowHandle(), Qt::Key_F1);
    EXPECT_EQ(left.Current(), 0u);
    EXPECT_EQ(right.Current(), 4u);

    // The "Screen Select 2" port, as the audio thread finds a new value on its track after a block.
    CPORT_EVENT track;
    track.value = ControlValue::FromUInt(6);
    screens.Port(1).events = &track;
    screens.PollScreenSelectPorts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return right.Current() == 6u; }, kGuard));
    screens.Port(1).events = nullptr;

    // Saved and found again.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "korvanda_screens_on_x.kdl";
    ASSERT_EQ(window.SaveDocumentTo(file.string()), true);
    // As opening a file does: the document shown is closed first, its panels leaving the screens.
    ASSERT_EQ(window.CloseDocument(), 0);
    EXPECT_TRUE(right.Page(4) == nullptr && right.Page(6) == nullptr);
    ASSERT_EQ(window.LoadDocument(file.string(), false), 0);
    TZN_Document& loaded = *core.Document();
    std::vector<std::string> places;
    for (const auto& element : loaded.modules) {
      if (element->module && element->module != loaded.master && PanelOf(*element->module))
        places.push_back(Place(screens.GetGUIPlace(*PanelOf(*element->module))));
    }
    EXPECT_THAT(places, testing::IsSupersetOf({"1/4 at 3,5", "1/6 at 1,1"}));
    EXPECT_EQ(right.Page(6) != nullptr, true);
    EXPECT_EQ(right.Current(), 6u);  // the active screen is stored too

    // Monitor 1 goes: its panels go back to the garage, alive and ready to be dispatched again.
    std::vector<TModule*> on_right;
    for (const auto& element : loaded.modules) {
      if (element->module && PanelOf(*element->module) &&
          screens.GetGUIMonitor(PanelOf(*element->module)) == 1u) {
        on_right.push_back(element->module);
      }
    }
    ASSERT_EQ(on_right.size(), 2u);
    ASSERT_EQ(std::system("xrandr --delmonitor M2"), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::screens().size() == 1; }, kGuard));
    bool lost = false;
    ASSERT_TRUE(screens.RebuildAfterDisplayChange(lost));
    EXPECT_TRUE(lost);
    EXPECT_EQ(screens.MonitorCount(), 1u);
    EXPECT_EQ(screens.Selector(1), nullptr);
    for (TModule* module : on_right) {
      ASSERT_NE(PanelOf(*module), nullptr);
      EXPECT_TRUE(kd::screens::InGarage(*PanelOf(*module)));
    }
    dispatch.AutoDispatchGUIs();  // the master's trace finds none powered: they wait for a manual dispatch
    for (TModule* module : on_right) dispatch.PlaceGUIAutomatically(PanelOf(*module), false);
    for (TModule* module : on_right) EXPECT_EQ(screens.GetGUIMonitor(PanelOf(*module)), 0u);
    std::filesystem::remove(file);
    window.CloseDocument();
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
}

TEST(ScreensOnX, PanelsTravelBetweenScreensAndMonitorsAndComeBackFromTheirFile) {
  if (std::getenv(kChildDisplay)) return PlayOnTwoMonitors();
  kd::test::XServer server({QSize(3840, 1080), {kLeft, kRight}, true});
  ASSERT_TRUE(server.Running());
  EXPECT_EQ(kd::test::RunCurrentTestAsClient(server, kChildDisplay), 0);
}

}  // namespace
