// The program's window and core, put together as the launcher puts them: every request of both callbacks
// has its server, so that no caller meets "NOT SERVED" in a running program, and every item of the menu bar
// has its command.
#include <unistd.h>

#include <gmock/gmock.h>

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/main/menu_items.h"
#include "midi/keyboard/kbd_mapper.h"
#include "support/gui/application.h"

namespace {

// Every opcode from 0 up to the last, but those the callbacks' table leaves without a request.
std::vector<int> DeclaredOpcodes(int last, const std::set<int>& without) {
  std::vector<int> opcodes;
  for (int opcode = 0; opcode <= last; ++opcode) {
    if (!without.contains(opcode)) opcodes.push_back(opcode);
  }
  return opcodes;
}

class MainWindowWiring : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(kd::test::TestApplication());
    window = std::make_unique<TZNGUI_MainMenu>(master, core_callback);
    core = std::make_unique<TZarnow>(master, core_callback);
    window->SetCore(core.get());
    window->PreCreateDialogs();
  }
  void TearDown() override {
    window->ReleaseDialogs();
    window->SetCore(nullptr);
    core.reset();
    window.reset();
  }

  kd::CoreCallback core_callback;
  kd::MasterCallback master{core_callback};
  std::unique_ptr<TZNGUI_MainMenu> window;
  std::unique_ptr<TZarnow> core;
};

TEST_F(MainWindowWiring, EveryRequestIsServed) {
  // The same bounds as the request catalogue's own test.
  // 37 to 42 ask for the monitor's and the recorder's hooks in words; the hooks are placed through the
  // core's hook host instead, with typed routines, and nothing asks for them.
  for (const int opcode : DeclaredOpcodes(kd::MCB_LIVESET_SELECT.kOpcode, {37, 38, 39, 40, 41, 42, 80})) {
    EXPECT_TRUE(master.Served(opcode)) << "master request " << opcode;
  }
  for (const int opcode : DeclaredOpcodes(kd::CCB_GET_MIDI_OUTPUT_SINK.kOpcode, {37, 48, 49})) {
    EXPECT_TRUE(core_callback.Served(opcode)) << "core request " << opcode;
  }
}

// A widget that counts the hint requests it is given.
class HintedWidget : public QWidget {
 public:
  int hints = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) ++hints;
    return QWidget::event(event);
  }
};

TEST_F(MainWindowWiring, NoHintShowsWhileAControlIsDraggedOrWhileHintsAreOff) {
  HintedWidget widget;
  widget.setToolTip(QStringLiteral("Gain"));
  const auto hover = [&] {
    QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(&widget, &event);
  };
  core_callback(kd::CCB_HIDE_HINTS);
  hover();
  EXPECT_EQ(widget.hints, 0);
  core_callback(kd::CCB_SHOW_HINTS);
  hover();
  EXPECT_EQ(widget.hints, 1);
  // With the hints switched off by the user, the end of a drag brings none back.
  kd::Config().Set(kd::config::GUI_DisplayHints, false);
  core_callback(kd::CCB_SHOW_HINTS);
  hover();
  EXPECT_EQ(widget.hints, 1);
  kd::Config().Set(kd::config::GUI_DisplayHints, true);
  hover();
  EXPECT_EQ(widget.hints, 2);
}

TEST_F(MainWindowWiring, EveryMenuItemHasItsCommand) {
  for (const MenuItemRow& row : MainMenuRows()) {
    if (row.flags & (MI_SUBMENU | MI_SEPARATOR)) continue;
    // Disconnecting is the one public way to learn whether the signal has a receiver.
    EXPECT_TRUE(window->Items()[row.name].disconnect(SIGNAL(triggered(bool)))) << row.name;
  }
}

// Every tool window shown from its View item in edit mode goes in patch mode and during a modal phase, and
// comes back after them with its item checked; the keyboard mapper's window, which reports its own hiding,
// too.
TEST_F(MainWindowWiring, EveryToolWindowOpenInEditModeComesBackAfterPatchModeAndAModalPhase) {
  const std::filesystem::path map =
      std::filesystem::path(::testing::TempDir()) / ("tool_windows_" + std::to_string(getpid()) + ".map");
  {
    std::ofstream file(map);
    for (int n = 0; n < 512; ++n) file << ((n % 256) == 0x51 ? (n < 256 ? 3 : 1) : 0) << ' ';
  }
  TZN_KBDMapper& mapper = core->KBDMapper();
  ASSERT_EQ(mapper.LoadTranslationMap(map), 0);
  mapper.Reset();
  ASSERT_NE(mapper.State(), KBDM_NOT_CALIBRATED);  // else its item runs the keyboard configuration

  window->EnterEditMode();
  ASSERT_EQ(window->Mode(), GM_EDIT);
  window->HideFloatingWindows(false);
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) record.Visible = false;
  window->RestoreFloatingWindows();
  const char* const items[] = {"mit_VIEW_SNAPSHOTS", "mit_VIEW_PRESETS",  "mit_VIEW_VIRTUAL_KBD",
                               "mit_VIEW_MONITOR",   "mit_VIEW_RECORDER", "mit_VIEW_METRONOME",
                               "mit_VIEW_KBDM",      "mit_VIEW_DELW"};
  std::vector<QWidget*> windows;
  for (const char* item : items) {
    QWidget* shown = nullptr;
    for (const FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.ViewItem == &window->Items()[item]) shown = record.Window;
    }
    ASSERT_NE(shown, nullptr) << item;
    window->Items()[item].trigger();
    ASSERT_TRUE(shown->isVisible()) << item;
    windows.push_back(shown);
  }
  const auto all = [&](bool visible) {
    for (size_t i = 0; i < windows.size(); ++i) {
      EXPECT_EQ(windows[i]->isVisible(), visible) << items[i];
      EXPECT_TRUE(window->Items()[items[i]].isChecked()) << items[i];
    }
  };
  window->EnterPatchMode();
  all(false);
  window->EnterEditMode();
  all(true);
  const GuiMode previous = window->EnterAppModalMode(GM_MODAL);
  all(false);
  window->LeaveAppModalMode(previous);
  all(true);
  window->HideFloatingWindows(false);
  std::filesystem::remove(map);
}

}  // namespace
