#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "audio/monitor/preview_engine.h"
#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/program_version.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/dialogs/document_comments.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/settings/settings_cinematic.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/vst/vst_editor_panel.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/garage.h"
#include "gui/screens/message_display.h"
#include "gui/screens/outline.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "gui/screens/screen_page.h"
#include "gui/screens/screen_selector.h"
#include "midi/keyboard/kbd_mapper.h"
#include "midi/sync/sync_input.h"
#include "modules/masters/master.h"
#include "support/base/log_reader.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
#include "support/modules/vst_rig.h"
#include "support/platform/server_rigs.h"
#include "support/source_tree.h"

namespace {

using kd::platform::SystemPowerEvent;

class MainWindowShell : public testing::Test {
 protected:
  void SetUp() override { kd::forms::ApplyProgramStyle(kd::test::TestApplication()); }

  // After the window, which serves the restart itself.
  void CountRestarts() {
    master.Serve(kd::MCB_RESTART_WAVE_ENGINE, [this](bool) {
      ++restarts;
      return true;
    });
  }

  static void Process() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  int restarts = 0;
};

TEST_F(MainWindowShell, BusyStepsHoldTheActionsTheCloseAndTheMessages) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  CountRestarts();
  window.show();
  QAction& minimize = window.Items()["mit_FILE_MINIMIZE"];
  ASSERT_FALSE(minimize.shortcut().isEmpty());
  {
    const TZNGUI_MainMenu::BusyScope outer(window);
    {
      const TZNGUI_MainMenu::BusyScope inner(window);
      EXPECT_TRUE(window.Busy());
    }
    // Still inside the outer step: nothing is released by the inner one's end.
    EXPECT_TRUE(window.Busy());
    master(kd::MCB_NOTIFY_WE_RESET);
    Process();
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(minimize.shortcut().isEmpty());
    EXPECT_FALSE(window.Items()["mit_TOP_FILE"].isEnabled());
    // The step's own enabling of the GUI waits for its end.
    window.EnableGUI(true);
    EXPECT_FALSE(window.Items()["mit_TOP_FILE"].isEnabled());
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.ExitRequested());
  }
  EXPECT_FALSE(window.Busy());
  EXPECT_TRUE(window.Items()["mit_TOP_FILE"].isEnabled());
  EXPECT_FALSE(minimize.shortcut().isEmpty());
  Process();
  EXPECT_EQ(restarts, 1);  // the deferred message, once
  window.hide();
}

// Asked to close from outside while a busy step or a box runs, the window waits for it, then closes.
TEST_F(MainWindowShell, ACloseFromOutsideWaitsForTheRunningStepThenFollows) {
  auto closed = [](TZNGUI_MainMenu& window) {
    const bool exited = kd::test::WaitFor([&] {
      QCoreApplication::processEvents();
      return window.ExitRequested();
    });
    kd::test::TakeApplicationExit();
    return exited;
  };
  {
    TZNGUI_MainMenu window(master, core_callback);
    window.show();
    {
      const TZNGUI_MainMenu::BusyScope step(window);
      window.RequestClose();
      EXPECT_TRUE(window.CloseRequestWaiting());
      Process();
      EXPECT_TRUE(window.isVisible());
      EXPECT_FALSE(window.ExitRequested());
    }
    EXPECT_TRUE(closed(window));
    EXPECT_FALSE(window.isVisible());
  }
  {
    TZNGUI_MainMenu window(master, core_callback);
    window.show();
    bool waiting = false;
    bool still_open = false;
    kd::test::RunWhileModal([&] { window.Ask(MBF_OK | MBF_ICON_INFORMATION, "Still here", "A box", MBA_OK); },
                            {[&] {
                              window.RequestClose();
                              waiting = window.CloseRequestWaiting();
                              Process();
                              still_open = window.isVisible() && !window.ExitRequested();
                              kd::test::ActiveModal()->setFocus();
                              kd::test::TypeKey(Qt::Key_Return);
                            }});
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(closed(window));
    EXPECT_FALSE(window.isVisible());
  }
}

TEST_F(MainWindowShell, BusyStepAndModalBoxHoldTheQueueIndependently) {
  std::vector<uintptr_t> seen;
  WindowMessageQueue queue([&](const WindowMessage& m) { seen.push_back(m.first); });
  queue.SetBusy(true);
  queue.SetHeld(true);
  queue.Post({MSG_GUI_REFRESH, 1, 0});
  queue.SetHeld(false);  // a box inside the busy step closes
  Process();
  EXPECT_TRUE(seen.empty());
  queue.SetBusy(false);
  Process();
  EXPECT_THAT(seen, testing::ElementsAre(1u));
}

TEST_F(MainWindowShell, SuspendRestsTheBayAndPowersOffByForce) {
  TZNGUI_MainMenu window(master, core_callback);
  window.PreCreateDialogs();
  bool running = true;
  std::vector<std::string> calls;
  core_callback.Serve(kd::CCB_IS_ENGINE_RUNNING, [&] { return running; });
  master.Serve(kd::MCB_POWER_OFF, [&](bool force) -> int {
    calls.push_back(force ? "off forced" : "off");
    running = false;
    return 0;
  });
  master.Serve(kd::MCB_POWER_ON, [&]() -> int {
    calls.push_back("on");
    return 0;
  });
  window.EnterEditMode();
  ASSERT_EQ(window.Mode(), GM_EDIT);
  window.HandlePowerMessage(SystemPowerEvent::kSuspend);
  EXPECT_EQ(window.Mode(), GM_PATCH);
  EXPECT_FALSE(window.PatchBay().RenderingActive());
  EXPECT_THAT(calls, testing::ElementsAre("off forced"));
  // Waking brings the bay back and nothing else: power stays off.
  window.HandlePowerMessage(SystemPowerEvent::kResume);
  EXPECT_TRUE(window.PatchBay().RenderingActive());
  EXPECT_THAT(calls, testing::ElementsAre("off forced"));

  // With audio off a suspend switches nothing; a modal interaction keeps its mode.
  const GuiMode previous = window.EnterAppModalMode(GM_MODAL);
  window.HandlePowerMessage(SystemPowerEvent::kSuspend);
  EXPECT_EQ(window.Mode(), GM_MODAL);
  EXPECT_THAT(calls, testing::ElementsAre("off forced"));
  // A low battery in any mode re-activates the bay.
  window.HandlePowerMessage(SystemPowerEvent::kBatteryLow);
  EXPECT_TRUE(window.PatchBay().RenderingActive());
  window.LeaveAppModalMode(previous);
  window.hide();
}

// A live file with a master, three modules and comments.
std::string LiveFileWithComments() {
  return (kd::test::SourceTree() / "tests" / "support" / "core" / "livefiles" / "current.kdl").string();
}

class MainWindowWithCore : public MainWindowShell {
 protected:
  void SetUp() override {
    MainWindowShell::SetUp();
    window = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core = std::make_unique<TZarnow>(master, core_callback);
    window->SetCore(core.get());
    window->PreCreateDialogs();
    kd::Config().Set(kd::config::GUI_DisableLoadConfirmations, true);
    kd::Config().Set(kd::config::CORE_AutoPowerOnLoad, false);
  }
  void TearDown() override {
    window->CloseDocument();
    window->ReleaseDialogs();
    window->SetCore(nullptr);
    core.reset();
    window.reset();
    kd::Config().ResetToDefaults();
  }

  // Opens the live file with comments and answers the first tap point of its modules.
  MONITOR_HOOK_SLOT* OpenWithTapPoint() {
    kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
    if (window->OpenFile(LiveFileWithComments()) != 0) return nullptr;
    for (const auto& element : core->Document()->modules) {
      if (element->module && !element->module->hookSlots.empty())
        return element->module->hookSlots.front().get();
    }
    return nullptr;
  }
  // The tap points of the monitor's single source.
  auto ChosenSources() const {
    const kd::audio::HookSources& sources = core->Monitor().Sources();
    return sources.SingleSource(sources.SingleSourceIndex()).slots;
  }

  std::unique_ptr<TZNGUI_MainMenu> window;
  std::unique_ptr<TZarnow> core;
};

TEST_F(MainWindowWithCore, CommentsFollowTheOpeningAndMessagesWaitForIt) {
  CountRestarts();
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, true);
  bool comments = false;
  bool busy = false;
  kd::test::RunWhileModal([&] { EXPECT_EQ(window->OpenFile(LiveFileWithComments()), 0); }, {[&] {
                            comments =
                                dynamic_cast<TZNGUI_DocumentComments*>(kd::test::ActiveModal()) != nullptr;
                            busy = window->Busy();
                            // A reset asked for while the file opens waits until it is open.
                            master(kd::MCB_NOTIFY_WE_RESET);
                            kd::test::ActiveModal()->setFocus();
                            kd::test::TypeKey(Qt::Key_Escape);
                          }});
  EXPECT_TRUE(comments);
  EXPECT_TRUE(busy);
  EXPECT_EQ(restarts, 0);
  Process();
  EXPECT_EQ(restarts, 1);

  // Without the setting a live file that is not a tutorial opens without its comments.
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  EXPECT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  EXPECT_EQ(kd::test::ActiveModal(), nullptr);
}

// The screens know their monitor before the window builds them, as at start-up: one of 1280 by 800.
class MainWindowOnMonitors : public MainWindowWithCore {
 protected:
  void SetUp() override {
    saved_ = kd::Config().RunTime().monitors;
    MonitorTable& table = kd::Config().RunTime().monitors;
    table.count = 1;
    table.monitors[0] = {1280, 800, 0};
    InstallPanelMakers();
    MainWindowWithCore::SetUp();
  }
  void TearDown() override {
    MainWindowWithCore::TearDown();
    kd::Config().RunTime().monitors = saved_;
  }
  // The demo open on the screens, and the panel of one of its modules.
  void OpenDemoForEditing() {
    kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
    ASSERT_EQ(window->OpenFile((kd::test::SourceTree() / "examples" / "demo.kdl").string()), 0);
    window->EnterEditMode();
  }
  TMod_GUI* PanelOf(ModuleUid uid) const {
    TModule* module = core->Document()->modules.FindModuleByUID(uid);
    return module ? dynamic_cast<TMod_GUI*>(module->panel.get()) : nullptr;
  }
  TZNGUI_Screen* FirstPage() const { return window->ScreenDesk()->Screens().Selector(0)->Page(0); }
  MonitorTable saved_;
};

TEST_F(MainWindowOnMonitors, TheDemoShowsTheMastersPanelsAndTheGeneratorsOnItsFirstScreen) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  // As the program started with the demo and -EDIT does.
  kd::Config().Set(kd::config::GUI_AutoEditModeOnLoad, true);
  const std::string demo = (kd::test::SourceTree() / "examples" / "demo.kdl").string();
  ASSERT_EQ(window->OpenFile(demo), 0);
  ASSERT_NE(window->ScreenDesk(), nullptr);
  TZNGUI_ScrSelect* selector = window->ScreenDesk()->Screens().Selector(0);
  ASSERT_NE(selector, nullptr);
  TZNGUI_Screen* first = selector->Page(0);
  ASSERT_NE(first, nullptr);
  TMaster* master = core->Document()->master;
  ASSERT_NE(master, nullptr);
  std::vector<const ModulePanel*> shown;
  for (const TMod_GUI* panel : first->Panels()) shown.push_back(panel);
  // The master's own panel at the top left, its input panel below, the tone generator's panel under both.
  EXPECT_THAT(shown,
              testing::UnorderedElementsAre(master->panel.get(), master->inputPanel.get(),
                                            core->Document()->modules.FindModuleByUID(10)->panel.get()));
  const auto* output = dynamic_cast<const TMod_GUI*>(master->panel.get());
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->grid_column, 0u);
  EXPECT_EQ(output->grid_row, 0u);

  // "Hide all GUIs" asks first: No keeps every panel, Yes takes them all off the screen.
  for (const auto& [key, text, kept] :
       {std::tuple{Qt::Key_N, "n", size_t{3}}, std::tuple{Qt::Key_Y, "y", size_t{0}}}) {
    kd::test::RunWhileModal(
        [&] { window->Items()["mit_DISPATCH_HIDE_ALL"].trigger(); },
        {[&, key = key, text = text] { kd::test::TypeKey(key, QString::fromLatin1(text)); }});
    EXPECT_EQ(first->Panels().size(), kept);
  }
}

// The screens' popup moves, hides and unlocks panels, which performance mode forbids: there a right click on
// a screen shows nothing. Its default item leads back to the patch bay.
TEST_F(MainWindowOnMonitors, TheScreensPopupIsNotOfferedInPerformanceModeAndLeadsBackToPatchMode) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  TZNGUI_Screen* page = window->ScreenDesk()->Screens().Selector(0)->Page(0);
  ASSERT_NE(page, nullptr);
  const auto right_click = [page] {
    const QPoint at(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(page, &press);
  };
  window->EnterEditMode();
  for (const bool performing : {false, true}) {
    if (performing) {
      ASSERT_EQ(window->EnterPerformMode(), 0);
    }
    const bool popped = kd::test::PopsUpAMenu(right_click);
    EXPECT_EQ(popped, !performing) << (performing ? "performing" : "editing");
  }
  ASSERT_EQ(window->ExitPerformMode(false), 0);
  ASSERT_EQ(window->Mode(), GM_EDIT);
  QString chosen;
  QTimer::singleShot(0, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    QAction* item = popup->defaultAction();
    if (!item) {
      popup->close();
      return;
    }
    chosen = item->text();
    popup->setActiveAction(item);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  right_click();
  EXPECT_EQ(chosen, "Patch mode");
  EXPECT_EQ(window->Mode(), GM_PATCH);
  window->hide();
}

// On stage a notification shows no box: it answers the box's default button, which is the last one unless a
// default flag names another, and puts its caption on the displays.
TEST_F(MainWindowWithCore, InPerformanceModeANotificationAnswersTheDefaultButtonUnasked) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  ASSERT_EQ(window->EnterPerformMode(), 0);
  const struct {
    uint32_t flags;
    int32_t answer;
  } cases[] = {
      {MBF_OK | MBF_ICON_WARNING, MBA_OK},
      {MBF_OK_CANCEL, MBA_CANCEL},
      {MBF_OK_CANCEL | MBF_DEFAULT_1, MBA_OK},
      {MBF_YES_NO, MBA_NO},
      {MBF_YES_NO | MBF_DEFAULT_1, MBA_YES},
      {MBF_YES_NO | MBF_ICON_WARNING | MBF_DEFAULT_2, MBA_NO},
      {MBF_YES_NO_CANCEL, MBA_CANCEL},
      {MBF_YES_NO_CANCEL | MBF_DEFAULT_1, MBA_YES},
      {MBF_YES_NO_CANCEL | MBF_DEFAULT_2, MBA_NO},
      {MBF_ICON_INFORMATION, MBA_OK},
      {MBF_OK | MBF_YES_NO, MBA_OK},  // the first set the flags hold
      {0, MBA_OK},
  };
  for (const auto& one : cases) {
    bool boxed = false;
    QTimer::singleShot(0, [&] {
      if (auto* form = dynamic_cast<kd::forms::Form*>(kd::test::ActiveModal())) {
        boxed = true;
        form->EndModal(0);
      }
    });
    MESSAGE_BOX_PARAMS box;
    box.Answer = -1;
    box.Flags = one.flags;
    box.Text = "Text";
    box.Caption = "CAPTION " + std::to_string(one.flags);
    core_callback(kd::CCB_NOTIFY, box);
    Process();
    EXPECT_EQ(box.Answer, one.answer) << "flags " << one.flags;
    EXPECT_FALSE(boxed) << "flags " << one.flags;
    EXPECT_EQ(window->StatusText().toStdString(), box.Caption);
  }
  ASSERT_EQ(window->ExitPerformMode(false), 0);
}

// File > Close from the screens' menu window: with the live file gone, the patch bay is shown again.
TEST_F(MainWindowWithCore, ClosingFromTheScreensReturnsToThePatchBay) {
  kd::Config().Set(kd::config::GUI_DisableSaveConfirmations, true);
  window->NewDocument();
  window->EnterEditMode();
  ASSERT_EQ(window->Mode(), GM_EDIT);
  window->Items()["mit_FILE_CLOSE"].trigger();
  EXPECT_EQ(core->Document(), nullptr);
  EXPECT_EQ(window->Mode(), GM_PATCH);
}

// The menu window, called down (Alt with a menu letter) while a panel is being moved, ends that move and its
// state: the control popups, the Move item and the screens' popup are offered again.
TEST_F(MainWindowOnMonitors, TheMenuWindowEndsARunningDispatch) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoForEditing());
  auto* panel = dynamic_cast<TMod_GUI*>(core->Document()->master->panel.get());
  ASSERT_NE(panel, nullptr);
  core_callback(kd::CCB_MOVE_MODULE_GUI, *panel);
  ASSERT_EQ(GUIDispatchState, 2u);
  ASSERT_TRUE(window->ScreenDesk()->Screens().DispatchRunning());
  window->OpenMenuWindow(true);
  EXPECT_EQ(window->Mode(), GM_EDIT_MENU);
  EXPECT_FALSE(window->ScreenDesk()->Screens().DispatchRunning());
  EXPECT_EQ(GUIDispatchState, 0u);
  window->EnterPatchMode();
  window->hide();
}

// A panel's Move begun under the open menu window closes it, and takes the module's focus with the panel; a
// second Move while the first runs leaves its panel where it is. Hide releases the focus too.
TEST_F(MainWindowOnMonitors, AMoveReleasesTheFocusClosesTheMenuWindowAndWaitsForTheRunningOne) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoForEditing());
  TZN_Document& document = *core->Document();
  TMod_GUI* moved = PanelOf(10);
  TMod_GUI* output = PanelOf(0);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(output, nullptr);
  TModule* generator = &moved->Module();
  TZNGUI_Screen* page = FirstPage();
  ASSERT_EQ(moved->parentWidget(), page);
  ASSERT_EQ(output->parentWidget(), page);

  core_callback(kd::CCB_FOCUS_MODULE, *generator, moved);
  ASSERT_EQ(document.focused, generator);
  window->OpenMenuWindow(true);
  ASSERT_EQ(window->Mode(), GM_EDIT_MENU);
  core_callback(kd::CCB_MOVE_MODULE_GUI, *moved);
  EXPECT_EQ(GUIDispatchState, 2u);
  EXPECT_TRUE(window->ScreenDesk()->Screens().DispatchRunning());
  EXPECT_EQ(window->ScreenDesk()->Screens().DispatchOutline().Tag(), 10u);
  EXPECT_EQ(window->Mode(), GM_EDIT);
  EXPECT_NE(moved->parentWidget(), page);
  EXPECT_EQ(document.focused, nullptr);

  core_callback(kd::CCB_MOVE_MODULE_GUI, *output);
  EXPECT_EQ(output->parentWidget(), page);
  EXPECT_FALSE(output->isHidden());
  EXPECT_EQ(window->ScreenDesk()->Screens().DispatchOutline().Tag(), 10u);
  window->ScreenDesk()->Screens().CancelGUIDispatch();
  GUIDispatchState = 0;

  core_callback(kd::CCB_FOCUS_MODULE, *document.master, output);
  ASSERT_EQ(document.focused, document.master);
  core_callback(kd::CCB_RELEASE_MODULE_GUI, *output);
  EXPECT_NE(output->parentWidget(), page);
  EXPECT_EQ(document.focused, nullptr);
  window->EnterPatchMode();
  window->hide();
}

// A moved panel dropped on a screen takes the focus with the frame around it, the master's input panel too.
TEST_F(MainWindowOnMonitors, ADroppedPanelIsFocusedWithItsFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoForEditing());
  TMaster& master_module = *core->Document()->master;
  auto* input = dynamic_cast<TMod_GUI*>(master_module.inputPanel.get());
  ASSERT_NE(input, nullptr);
  TZNGUI_Screen* page = FirstPage();
  ASSERT_EQ(input->parentWidget(), page);
  const QPoint at = input->pos() + QPoint(5, 5);
  core_callback(kd::CCB_MOVE_MODULE_GUI, *input);
  ASSERT_EQ(GUIDispatchState, 2u);
  QTest::mouseMove(page, at);
  QTest::mouseClick(page, Qt::LeftButton, {}, at);
  EXPECT_EQ(GUIDispatchState, 0u);
  EXPECT_FALSE(window->ScreenDesk()->Screens().DispatchRunning());
  EXPECT_EQ(input->parentWidget(), page);
  EXPECT_EQ(core->Document()->focused, &master_module);
  EXPECT_EQ(window->ScreenDesk()->Screens().FramedPanel(), input);
  window->EnterPatchMode();
  window->hide();
}

// A panel placed on a screen that does not exist yet gets it; on a monitor beyond the configured ones it goes
// back to the garage.
TEST_F(MainWindowOnMonitors, PlacingAPanelMakesItsScreenOrSendsItToTheGarage) {
  ASSERT_NO_FATAL_FAILURE(OpenDemoForEditing());
  TMod_GUI* panel = PanelOf(10);
  ASSERT_NE(panel, nullptr);
  TModule* generator = &panel->Module();
  TZNGUI_ScrSelect& selector = *window->ScreenDesk()->Screens().Selector(0);
  ASSERT_EQ(selector.Page(3), nullptr);
  EXPECT_EQ(core_callback(kd::CCB_PLACE_GUI, *panel, GUI_PLACE{0, 3, 2, 1}), 0);
  ASSERT_NE(selector.Page(3), nullptr);
  EXPECT_EQ(panel->parentWidget(), selector.Page(3));
  EXPECT_EQ(panel->grid_column, 2u);
  EXPECT_EQ(panel->grid_row, 1u);
  core_callback(kd::CCB_FOCUS_MODULE, *generator, panel);
  EXPECT_NE(core_callback(kd::CCB_PLACE_GUI, *panel, GUI_PLACE{1, 0, 0, 0}), 0);
  EXPECT_EQ(panel->parentWidget(), &kd::screens::Garage());
  EXPECT_TRUE(panel->isHidden());
  EXPECT_TRUE(selector.Page(3)->Panels().empty());
  EXPECT_EQ(core->Document()->focused, nullptr);
  window->EnterPatchMode();
  window->hide();
}

// A plug-in's editor closes when its panel leaves the screen, and opens again when it is placed.
TEST_F(MainWindowOnMonitors, HidingAPluginPanelClosesItsEditor) {
  kd::test::TestPlugin plugin("recorder");
  std::unique_ptr<TModule_VST> module = plugin.MakeModule(core_callback, master);
  module->editorWidth = 300;
  module->editorHeight = 120;
  module->guiWrapperType = 1;
  auto* panel = dynamic_cast<TModule_VST_WGUI*>(module->GetGUI());
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(core_callback(kd::CCB_PLACE_GUI, *panel, GUI_PLACE{0, 2, 0, 0}), 0);
  module->editorOpen = true;  // as the panel leaves it on a screen that can embed editors
  plugin.Reset();
  core_callback(kd::CCB_RELEASE_MODULE_GUI, *panel);
  EXPECT_THAT(plugin.Opcodes(), testing::ElementsAre(vst::effEditClose));
  EXPECT_FALSE(module->editorOpen);
  EXPECT_TRUE(kd::screens::InGarage(*panel));
  module->DestroyGUI();
}

// A console's listen key chooses the monitor's single source from the audio thread; the window takes it
// whatever drives the refresh, and only while the tap point's module is there.
TEST_F(MainWindowWithCore, AMonitorSourceChosenOnTheAudioThreadIsTakenByTheWindow) {
  MONITOR_HOOK_SLOT* slot = OpenWithTapPoint();
  ASSERT_NE(slot, nullptr);
  std::thread([&] { core_callback(kd::CCB_NOTIFY_MHS_SELECTED, slot); }).join();
  Process();
  EXPECT_THAT(ChosenSources(), testing::ElementsAre(slot));
  // A tap point that belongs to no module of the live file is not taken.
  const kd::audio::HookSources& sources = core->Monitor().Sources();
  const uint32_t index = sources.SingleSourceIndex();
  auto stray = std::make_unique<MONITOR_HOOK_SLOT>();
  std::thread([&] { core_callback(kd::CCB_NOTIFY_MHS_SELECTED, stray.get()); }).join();
  Process();
  EXPECT_EQ(sources.SingleSourceIndex(), index);
}

// A listen key whose message found the window's queue full is not lost: the window is woken again after the
// next block and takes the source then.
TEST_F(MainWindowWithCore, AMonitorSourceWhoseMessageWasRefusedIsTakenAfterTheNextBlock) {
  MONITOR_HOOK_SLOT* slot = OpenWithTapPoint();
  ASSERT_NE(slot, nullptr);
  ASSERT_THAT(ChosenSources(), testing::Not(testing::ElementsAre(slot)));
  window->Messages().SetHeld(true);
  while (window->PostMessage(MSG_MIDI_XRUN)) {
  }
  std::thread([&] { core_callback(kd::CCB_NOTIFY_MHS_SELECTED, slot); }).join();
  window->Messages().SetHeld(false);
  Process();
  EXPECT_THAT(ChosenSources(), testing::Not(testing::ElementsAre(slot)));
  std::thread([&] { master(kd::MCB_AUDIO_BLOCK_DONE); }).join();
  Process();
  EXPECT_THAT(ChosenSources(), testing::ElementsAre(slot));
}

TEST_F(MainWindowWithCore, ASelectionMessageOfAModuleThatWentIsDropped) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  TZN_Document& document = *core->Document();
  TModule* module = document.modules.FindModuleByUID(10);
  ASSERT_NE(module, nullptr);
  document.focused = nullptr;
  // Posted from another thread, as a plug-in's editor does; an address that is no module of the document
  // (one that went meanwhile) is never used.
  int gone = 0;
  std::thread([&] {
    core_callback(kd::CCB_NOTIFY_GUI_SELECTED, reinterpret_cast<TModule*>(&gone), nullptr);
  }).join();
  Process();
  EXPECT_EQ(document.focused, nullptr);
  std::thread([&] { core_callback(kd::CCB_NOTIFY_GUI_SELECTED, module, nullptr); }).join();
  Process();
  EXPECT_EQ(document.focused, module);
}

TEST_F(MainWindowWithCore, TheFilesControlFocusReachesTheKeyboardMapper) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  TModule* module = core->Document()->modules.FindModuleByUID(11);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(core->Document()->focused, module);
  EXPECT_EQ(core->KBDMapper().FocusModule(), module);
}

TEST_F(MainWindowWithCore, TheStoredWrapperIdNamesItsTypeBothWays) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  // "6" is the red knob rack, the table's tenth type; the empty text chose none, which gives the same.
  EXPECT_EQ(core->Document()->modules.FindModuleByUID(10)->guiWrapperType, kWrapperRedKnobRack);
  EXPECT_EQ(core->Document()->modules.FindModuleByUID(11)->guiWrapperType, kWrapperRedKnobRack);
  const std::string copy = (std::filesystem::path(std::getenv("HOME")) / "copy.kdl").string();
  ASSERT_TRUE(window->SaveDocumentTo(copy));
  std::ifstream file(copy);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t entry = text.find("<module uid=\"10\"");
  ASSERT_NE(entry, std::string::npos) << text;
  const std::string line = text.substr(entry, text.find("/>", entry) - entry);
  EXPECT_NE(line.find("wrapper=\"6\""), std::string::npos) << line;
}

// The status dump starts the log window afresh and keeps the log files whole; its header and title come
// straight before the core's dump, and its last line is the standard CRC-32 of the program file.
TEST_F(MainWindowWithCore, TheStatusDumpClearsOnlyTheLogWindowAndEndsWithTheProgramsCRC) {
  const kd::test::ScopedLogs logs;
  TDELWIN::LogInfo("BEFORE THE DUMP");
  // The log window takes its lines from the logs' queue.
  for (int i = 0; i < 500 && !window->LogWindow()->Lines()->toPlainText().contains("BEFORE THE DUMP"); ++i)
    QTest::qWait(10);
  ASSERT_TRUE(window->LogWindow()->Lines()->toPlainText().contains("BEFORE THE DUMP"));
  window->StatusDump(false);
  Process();
  const QString shown = window->LogWindow()->Lines()->toPlainText();
  EXPECT_FALSE(shown.contains("BEFORE THE DUMP")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("[FULL SYSTEM STATUS DUMP]")) << shown.toStdString();

  std::ifstream program("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uInt>(bytes.size()));
  char expected[16];
  std::snprintf(expected, sizeof expected, "CRC: %08lX", crc);

  const auto log = kd::test::ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  std::vector<std::string> texts;
  for (const kd::test::LoggedItem& item : log->items) texts.push_back(item.text);
  const auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  const auto before = at("BEFORE THE DUMP");
  const auto header = at("[FULL SYSTEM STATUS DUMP]");
  const auto title = at(std::string("[Korvanda v") + kProgramVersion + " - STATUS DUMP]");
  ASSERT_LT(title, static_cast<std::ptrdiff_t>(texts.size()));
  EXPECT_LT(before, header);
  EXPECT_EQ(header + 1, title);
  // The core's own dump follows the title at once.
  ASSERT_LT(title + 1, static_cast<std::ptrdiff_t>(texts.size()));
  EXPECT_EQ(texts[title + 1], "[CORE - STATUS DUMP]");
  EXPECT_EQ(texts.back(), expected);
}

// File > Save writes the live file and says so once in the log.
TEST_F(MainWindowWithCore, ASaveIsLoggedOnce) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  const std::filesystem::path path = std::filesystem::path(std::getenv("HOME")) / "saved-once.kdl";
  core->Document()->file_path = path.string();
  const kd::test::ScopedLogs logs;
  ASSERT_EQ(window->SaveDocument(), 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  const auto log = kd::test::ReadLog(LOG_GENERAL);
  ASSERT_TRUE(log);
  EXPECT_EQ(
      std::count_if(log->items.begin(), log->items.end(),
                    [](const kd::test::LoggedItem& item) { return item.text == "[OK] SAVED DOCUMENT"; }),
      1);
  std::filesystem::remove(path);
}

TEST_F(MainWindowWithCore, PowerOffSwitchesTheStreamsInOrderBeforeAudio) {
  std::vector<std::string> order;
  int control_input_result = 0;
  const auto record = [&](const char* name, int result = 0) {
    return [&order, name, result](bool) {
      order.push_back(name);
      return result;
    };
  };
  master.Serve(kd::MCB_DISABLE_SYNCHRO_INPUT, record("synchro in"));
  master.Serve(kd::MCB_DISABLE_CONTROL_INPUT, [&](bool) {
    order.push_back("control in");
    return control_input_result;
  });
  master.Serve(kd::MCB_DISABLE_SYNCHRO_OUTPUT, record("synchro out"));
  master.Serve(kd::MCB_DISABLE_CONTROL_OUTPUT, record("control out"));
  master.Serve(kd::MCB_DISABLE_MIDI_FEEDBACK, record("feedback"));
  master.Serve(kd::MCB_DISABLE_MIDI_FILTERS, record("filters"));
  master.Serve(kd::MCB_DISABLE_MIDI_ROUTING, record("routing"));
  master.Serve(kd::MCB_CLOSE_MIDI_INPUT, record("midi in"));
  master.Serve(kd::MCB_CLOSE_MIDI_OUTPUT, record("midi out"));
  EXPECT_EQ(window->PowerOff(true), PR_OK);
  EXPECT_THAT(order, testing::ElementsAre("synchro in", "control in", "synchro out", "control out",
                                          "feedback", "filters", "routing", "midi in", "midi out"));
  // Without force the first failure ends the sequence; with force everything is tried.
  order.clear();
  control_input_result = PR_COMPONENT_FAILED;
  EXPECT_EQ(window->PowerOff(false), PR_COMPONENT_FAILED);
  EXPECT_THAT(order, testing::ElementsAre("synchro in", "control in"));
  order.clear();
  EXPECT_EQ(window->PowerOff(true), PR_OK);
  EXPECT_EQ(order.size(), 9u);
}

// The transport and synchro switches go on only when configured, open what they need first and mirror their
// state in the Enable menu; the outputs, which send nothing, never go on.
TEST_F(MainWindowWithCore, TransportAndSynchroSwitchesFollowTheirConfiguration) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile(LiveFileWithComments()), 0);
  MenuItems& items = window->Items();
  TZN_SyncInput& sync = core->SyncInput();
  struct Case {
    uint32_t control_protocol, clock_protocol;
    bool control_on, synchro_on;
  };
  // No protocol; the space bar and MIDI clock; MIDI protocols with no MIDI input configured.
  for (const Case& c : {Case{0, 0, false, false}, Case{1, 0, true, false}, Case{2, 1, false, false},
                        Case{1, 2, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.control_protocol << "/" << c.clock_protocol);
    kd::Config().Set(kd::config::SYNC_ControlInProtocol, c.control_protocol);
    kd::Config().Set(kd::config::SYNC_ClockInProtocol, c.clock_protocol);
    EXPECT_EQ(master(kd::MCB_ENABLE_CONTROL_INPUT), PR_OK);
    EXPECT_EQ(master(kd::MCB_ENABLE_SYNCHRO_INPUT), PR_OK);
    EXPECT_EQ(sync.ControlInputOn(), c.control_on);
    EXPECT_EQ(items.Checked("mit_ENABLE_CONTROL_IN"), c.control_on);
    EXPECT_EQ(sync.SynchroInputOn(), c.synchro_on);
    EXPECT_EQ(items.Checked("mit_ENABLE_SYNCH_IN"), c.synchro_on);
    EXPECT_EQ(master(kd::MCB_DISABLE_CONTROL_INPUT, false), PR_OK);
    EXPECT_EQ(master(kd::MCB_DISABLE_SYNCHRO_INPUT, false), PR_OK);
    EXPECT_FALSE(sync.ControlInputOn() || sync.SynchroInputOn());
    EXPECT_FALSE(items.Checked("mit_ENABLE_CONTROL_IN") || items.Checked("mit_ENABLE_SYNCH_IN"));
  }
  for (const char* item : {"mit_ENABLE_CONTROL_OUT", "mit_ENABLE_SYNCH_OUT"}) items.SetChecked(item, true);
  EXPECT_EQ(master(kd::MCB_ENABLE_CONTROL_OUTPUT), PR_OK);
  EXPECT_EQ(master(kd::MCB_ENABLE_SYNCHRO_OUTPUT), PR_OK);
  EXPECT_FALSE(sync.ControlOutputOn() || sync.SynchroOutputOn());
  EXPECT_FALSE(items.Checked("mit_ENABLE_CONTROL_OUT") || items.Checked("mit_ENABLE_SYNCH_OUT"));
}

// A live file playing on the silent device: its engine thread is waited for within the program's time limits.
class MainWindowPowered : public MainWindowWithCore {
 protected:
  kd::test::SilentDevices devices;
};

// What the settings restart is told on the stage's displays, where a performer looks, not in the status line
// of a main window that the screens hide.
TEST_F(MainWindowPowered, SettingsRestartsAreAnnouncedOnTheDisplays) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile((kd::test::SourceTree() / "examples" / "demo.kdl").string()), 0);
  ASSERT_EQ(window->PowerOn(), PR_OK);
  ASSERT_NE(window->ScreenDesk(), nullptr);
  TZNGUI_MUD* display = window->ScreenDesk()->Screens().Display(0);
  ASSERT_NE(display, nullptr);
  struct Case {
    bool kd::settings::SettingsFlags::*changed;
    const char* shown;
  };
  for (const Case& c :
       {Case{&kd::settings::SettingsFlags::modified_AUDIO_DEVICES, "RE-STARTING WAVE ENGINE..."},
        Case{&kd::settings::SettingsFlags::modified_MIDI_DEVICES, "RE-STARTING MIDI ENGINE..."},
        Case{&kd::settings::SettingsFlags::modified_SYNCHRO, "SYNCHRO RESTART"}}) {
    SCOPED_TRACE(c.shown);
    display->ShowText("-");
    window->SetStatusText(QStringLiteral("Ready"));
    TZNGUI_ConfigMenu dialog(window->CoreCallback(), core.get());
    dialog.flags.*c.changed = true;
    ApplyConfigDialog(*window, dialog);
    EXPECT_EQ(display->Label().text().toStdString(), c.shown);
    EXPECT_EQ(window->StatusText(), "Ready");
    EXPECT_TRUE(window->DocumentConnected());
  }
}

// The running monitor takes the volume of the settings without a restart, and keeps it block after block.
TEST_F(MainWindowPowered, TheMonitorVolumeOfTheSettingsReachesTheRunningMonitor) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile((kd::test::SourceTree() / "examples" / "demo.kdl").string()), 0);
  ASSERT_EQ(window->PowerOn(), PR_OK);
  const TWaveEngine* engine = core->Engine();
  ASSERT_NE(engine, nullptr);
  {
    TZNGUI_ConfigMenu dialog(window->CoreCallback(), core.get());
    auto* slider = dialog.findChild<QSlider*>(QStringLiteral("tb_MONITOR_VOLUME"));
    ASSERT_NE(slider, nullptr);
    slider->setValue(-30);
    dialog.flags.modified_MONITOR_VOLUME = true;
    ApplyConfigDialog(*window, dialog);
  }
  EXPECT_EQ(core->Engine(), engine) << "no restart";
  const TMod_CPORT& volume = core->Monitor().VolumePort();
  // The volume glides there.
  EXPECT_TRUE(kd::test::WaitFor([&] { return std::abs(volume.Value().AsFloat() + 30.0f) < 0.01f; }));
  // Later blocks keep it.
  const StreamPosition reached = engine->GetSamplePosition();
  ASSERT_TRUE(kd::test::WaitFor(
      [&] { return engine->GetSamplePosition() > reached + 8 * engine->GetOutputBufferSize(false); }));
  EXPECT_NEAR(volume.Value().AsFloat(), -30.0f, 0.01f);
}

// The box on top and what its text says, answered with Return.
struct ShownBox {
  QString caption, text;
};
kd::test::ModalStep ReadAndConfirm(ShownBox& box) {
  return [&box] {
    QWidget* modal = kd::test::ActiveModal();
    ASSERT_NE(modal, nullptr);
    box.caption = modal->windowTitle();
    for (const QPlainTextEdit* memo : modal->findChildren<QPlainTextEdit*>()) box.text += memo->toPlainText();
    kd::test::TypeKey(Qt::Key_Return);
  };
}

// A MIDI restart that cannot open a device says so once, when it is done, instead of a box at every step.
TEST_F(MainWindowPowered, AFailedMIDIRestartIsToldOnce) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile((kd::test::SourceTree() / "examples" / "demo.kdl").string()), 0);
  ASSERT_EQ(window->PowerOn(), PR_OK);
  // A device that detection listed but that is gone when it is opened.
  const MIDIDriverList detected = kd::Config().MIDIDrivers(DEVICE_INPUT);
  kd::Config().MIDIDrivers(DEVICE_INPUT) = {{"Unplugged keys", 0}};
  kd::Config().MIDIDeviceMap(DEVICE_INPUT)[0].name = "Unplugged keys";
  {
    TZNGUI_ConfigMenu dialog(window->CoreCallback(), core.get());
    dialog.flags.modified_MIDI_DEVICES = true;
    ShownBox box;
    kd::test::RunWhileModal([&] { ApplyConfigDialog(*window, dialog); }, {ReadAndConfirm(box)});
    EXPECT_EQ(box.caption, "MIDI Engine Error");
    EXPECT_TRUE(box.text.contains("There is a problem with the MIDI engine.")) << box.text.toStdString();
  }
  EXPECT_FALSE(window->Items().Checked("mit_ENABLE_MIDI_IN"));
  kd::Config().MIDIDeviceMap(DEVICE_INPUT)[0].name = "none";
  kd::Config().MIDIDrivers(DEVICE_INPUT) = detected;
}

// A failed engine asks for a bug report, to the support address when one is set; without one the request
// ends there instead of naming nobody.
TEST_F(MainWindowPowered, AFailedEngineAsksForABugReportToTheSupportAddressWhenOneIsSet) {
  kd::Config().Set(kd::config::GUI_AutoShowCommentsOnLoad, false);
  ASSERT_EQ(window->OpenFile((kd::test::SourceTree() / "examples" / "demo.kdl").string()), 0);
  for (const auto& [address, request] :
       {std::pair<std::string, std::string>{"", "Please send a bug report."},
        {"help@example.org", "Please send a bug report to: help@example.org"}}) {
    SCOPED_TRACE(address);
    kd::Config().Set(kd::config::CORE_SupportMailAddress, address);
    ASSERT_EQ(window->PowerOn(), PR_OK);
    core->Engine()->SetLastError(WE_UNEXPECTED);
    ShownBox box;
    kd::test::RunWhileModal([&] { window->ReportPowerResult(PR_ENGINE_ERROR, false); },
                            {ReadAndConfirm(box)});
    EXPECT_EQ(box.caption, "Bad news...");
    EXPECT_EQ(box.text.toStdString(), "The WaveEngine failed.\n\n" + request);
    EXPECT_FALSE(window->Items().Checked("mit_ENABLE_AUDIO"));
  }
}

TEST_F(MainWindowWithCore, ANewLiveFileWithoutSampleMemoryTellsAndLeavesNoDocument) {
  kd::Config().Set(kd::config::SAM_SamplePageSize, 0xFFFFFFFFu);  // 4 PiB pages: no block can be had
  ShownBox box;
  kd::test::RunWhileModal([&] { window->NewDocument(); }, {ReadAndConfirm(box)});
  EXPECT_EQ(box.caption, "Sample Memory Allocation Error");
  EXPECT_TRUE(box.text.contains("There is not enough free physical memory")) << box.text.toStdString();
  EXPECT_EQ(window->StatusText(), "Error (insufficient memory or config settings too restrictive)");
  EXPECT_EQ(core->Document(), nullptr);
  // The program goes on: with the setting back, File > New makes a document.
  kd::Config().Set(kd::config::SAM_SamplePageSize, 64u);
  window->NewDocument();
  EXPECT_NE(core->Document(), nullptr);
}

}  // namespace
