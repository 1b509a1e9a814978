#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "gui/patchbay/patch_bay.h"
#include "support/gui/application.h"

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

}  // namespace
