// A module that faults while the patch plays, in the main window with its engine running: the user is told
// which module failed, and either it is switched off and the rest plays on, or audio is halted, as the
// settings say.
#include <gmock/gmock.h>

#include <QPlainTextEdit>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "engines/wave_engine.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/patchbay/patch_objects.h"
#include "gui/plugin_window_rig.h"
#include "gui/screens/message_display.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "support/gui/modal.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;

constexpr uint32_t kCrasherId = 0x4B440005;  // the test plug-in's own id, 'KD' and its form
constexpr float kFaultingGain = 0.8f;        // the crasher faults in its processing from 0.75 on

// A tone into the master's first output, and through the crashing plug-in into its second.
class ModuleFailure : public PluginWindowTest {
 protected:
  ModuleFailure() : PluginWindowTest("crasher", kCrasherId, false) {}
  void SetUp() override {
    PluginWindowTest::SetUp();
    ASSERT_TRUE(master_module && tone && plugin);
    Link(0, 0, tone->identity.uniqueId, 0);
    Link(plugin->identity.uniqueId, 0, tone->identity.uniqueId, 0);
    Link(0, 1, plugin->identity.uniqueId, 0);
    PanelOf(*tone);
    PanelOf(*plugin);
  }
  uint64_t Blocks() { return core.Engine() ? core.Engine()->BlocksDone() : 0; }
  // Blocks go through.
  bool Playing() {
    const uint64_t start = Blocks();
    return Eventually([&] { return Running() && Blocks() > start + 4; });
  }
  bool Lit(const TModule& module) {
    const TZNGUI_PatchObjectGL* box = window.PatchBay().FindObjectOfModule(&module);
    return box && box->Active;
  }
  bool PanelPowered(TModule& module) { return PanelOf(module).Powered(); }

  // Turns the plug-in's gain up as its knob does, and reads and answers the box that comes.
  void Fault() {
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = ActiveModal();
      if (!modal || !modal->isVisible()) return;
      answer.stop();
      caption = modal->windowTitle().toStdString();
      for (const QPlainTextEdit* memo : modal->findChildren<QPlainTextEdit*>())
        text += memo->toPlainText().toStdString();
      TypeKey(Qt::Key_Return);
    });
    answer.start();
    ControlValue gain = ControlValue::FromFloat(kFaultingGain);
    plugin->controlPorts[1]->Post(kPostNow, gain);
    EXPECT_TRUE(Eventually([&] { return !caption.empty() && !ActiveModal(); }));
    // What the handler does once the box has been answered.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  std::string caption, text;
};

TEST_F(ModuleFailure, TheFailingModuleIsNamedAndSwitchedOffWhileTheRestPlaysOn) {
  const ScopedSetting<cfg::Kind::Bool> go_on(cfg::CORE_ContinueWhenModulesFail, true);
  const ScopedLogs logs;
  window.PowerOn();
  ASSERT_TRUE(Running());
  ASSERT_TRUE(Playing());
  ASSERT_TRUE(Lit(*plugin) && PanelPowered(*plugin));

  Fault();
  EXPECT_EQ(caption, "Audio Processing Error");
  EXPECT_EQ(text, "The following module failed :\n\nTest Effect\n\nModule has been disabled.");
  EXPECT_TRUE(logs.Has(LOG_DSP, "[ERROR] MODULE PROCESS ERROR (Test Effect)"));
  EXPECT_TRUE(plugin->Faulted());
  // The module is off, in its panel and in the patch bay; the master, the tone and audio are not.
  EXPECT_FALSE(plugin->powered);
  EXPECT_FALSE(PanelPowered(*plugin));
  EXPECT_FALSE(Lit(*plugin));
  EXPECT_TRUE(master_module->powered && tone->powered && PanelPowered(*tone) && Lit(*tone));
  EXPECT_TRUE(Running());
  EXPECT_TRUE(Playing());
  EXPECT_TRUE(window.Items().Checked("mit_ENABLE_AUDIO"));
}

// A plug-in that faults when the host reads its gain back, after the block that set it, fails alike.
TEST_F(ModuleFailure, AFaultInAParameterReadIsCaughtAsOneInProcessing) {
  const ScopedSetting<cfg::Kind::Bool> go_on(cfg::CORE_ContinueWhenModulesFail, true);
  const ScopedLogs logs;
  setenv("KD_TEST_PLUGIN_CRASH", "getparameter", 1);
  window.PowerOn();
  ASSERT_TRUE(Playing());
  Fault();
  unsetenv("KD_TEST_PLUGIN_CRASH");
  EXPECT_EQ(caption, "Audio Processing Error");
  EXPECT_TRUE(logs.Has(LOG_DSP, "VST PLUGIN Test Effect CRASHED IN GETPARAMETER"));
  EXPECT_TRUE(plugin->Faulted());
  EXPECT_FALSE(plugin->powered);
  EXPECT_FALSE(PanelPowered(*plugin));
  EXPECT_TRUE(master_module->powered && tone->powered);
  EXPECT_TRUE(Playing());
}

// On stage no box stops the show: the displays name the module, and it is switched off all the same.
TEST_F(ModuleFailure, InPerformanceModeTheDisplaysNameTheModuleInsteadOfABox) {
  const ScopedSetting<cfg::Kind::Bool> go_on(cfg::CORE_ContinueWhenModulesFail, true);
  window.PowerOn();
  ASSERT_TRUE(Playing());
  ASSERT_EQ(window.EnterPerformMode(), 0);
  ASSERT_TRUE(core.InPerformanceMode());
  ASSERT_NE(window.ScreenDesk(), nullptr);
  TZNGUI_MUD* display = window.ScreenDesk()->Screens().Display(0);
  ASSERT_NE(display, nullptr);
  const auto shown = [&] { return display->Label().text().toStdString(); };

  bool boxed = false;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = ActiveModal();
    if (!modal || !modal->isVisible()) return;
    boxed = true;
    TypeKey(Qt::Key_Return);
  });
  watch.start();
  plugin->controlPorts[1]->Post(kPostNow, ControlValue::FromFloat(kFaultingGain));
  EXPECT_TRUE(Eventually([&] { return shown() == "FAILURE: Test Effect"; })) << shown();
  EXPECT_TRUE(Eventually([&] { return !plugin->powered; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  watch.stop();
  EXPECT_FALSE(boxed);
  EXPECT_TRUE(plugin->Faulted());
  EXPECT_FALSE(PanelPowered(*plugin));
  EXPECT_FALSE(Lit(*plugin));
  EXPECT_TRUE(master_module->powered && tone->powered && PanelPowered(*tone));
  EXPECT_TRUE(Playing());
  EXPECT_TRUE(core.InPerformanceMode());
  ASSERT_EQ(window.ExitPerformMode(false), 0);
}

TEST_F(ModuleFailure, WithoutLeaveToFailTheModuleHaltsAudio) {
  const ScopedSetting<cfg::Kind::Bool> halt(cfg::CORE_ContinueWhenModulesFail, false);
  window.PowerOn();
  ASSERT_TRUE(Playing());

  Fault();
  EXPECT_EQ(caption, "Audio Processing Error");
  EXPECT_EQ(text, "The following module failed :\n\nTest Effect\n\nAudio processing has been halted.");
  EXPECT_TRUE(Eventually([&] { return !Running(); }));
  EXPECT_FALSE(window.Items().Checked("mit_ENABLE_AUDIO"));
  EXPECT_FALSE(Lit(*tone) || Lit(*plugin));
}

}  // namespace
}  // namespace kd::test
