// A module that faults while the patch plays, in the main window with its engine running: the user is told
// which module failed, and either it is switched off and the rest plays on, or audio is halted, as the
// settings say.
#include <gmock/gmock.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <string>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/patchbay/patch_objects.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/modal.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/vst_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {
namespace {

namespace cfg = kd::config;

constexpr uint32_t kCrasherId = 0x4B440005;  // the test plug-in's own id, 'KD' and its form
constexpr float kFaultingGain = 0.8f;        // the crasher faults in its processing from 0.75 on

// A tone into the master's first output, and through the crashing plug-in into its second.
class ModuleFailure : public testing::Test {
 protected:
  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    ::InstallPanelMakers();
    window.SetCore(&core);
    core.vst_effects.Add(
        {CATALOGUE_PLUGIN, TestPluginPath("crasher").string(), "crasher", "CRASHER", kCrasherId, 0});
    window.PreCreateDialogs();
    window.NewDocument();
    master_module = master(MCB_CREATE_MASTER, "MASTMUSE", false);
    const PLUGLIST_ELEM generator{CATALOGUE_INTERNAL, "", "Sin Test-Gen Mk1", "SINTESTGEN1", 0, 0};
    tone = master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_INTERNAL}, generator);
    plugin = dynamic_cast<TModule_VST*>(
        master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_PLUGIN}, core.vst_effects.At(0)));
    ASSERT_TRUE(master_module && tone && plugin);
    Link(0, 0, tone->identity.uniqueId, 0);
    Link(plugin->identity.uniqueId, 0, tone->identity.uniqueId, 0);
    Link(0, 1, plugin->identity.uniqueId, 0);
    for (TModule* module : {static_cast<TModule*>(tone), static_cast<TModule*>(plugin)}) {
      if (!module->panel) core_callback(CCB_CREATE_MODULE_GUI, module, false);
      ASSERT_NE(dynamic_cast<TMod_GUI*>(module->panel.get()), nullptr) << module->identity.name;
    }
  }
  void TearDown() override {
    if (core.Document()) window.CloseDocument();
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }
  // A link from a module's output to an input ("src" names the receiving module).
  void Link(uint32_t to_uid, uint32_t to_pin, uint32_t from_uid, uint32_t from_pin) {
    auto link = std::make_unique<PATCH_LINK>();
    link->srcUid = to_uid;
    link->srcPin = to_pin;
    link->destUid = from_uid;
    link->destPin = from_pin;
    ASSERT_NE(master(MCB_CREATE_LINK, std::move(link), true), nullptr);
  }
  bool Running() { return core_callback(CCB_IS_ENGINE_RUNNING); }
  uint64_t Blocks() { return core.Engine() ? core.Engine()->BlocksDone() : 0; }
  // Blocks go through, the GUI's events running meanwhile.
  bool Playing() {
    const uint64_t start = Blocks();
    return WaitFor([&] {
      QCoreApplication::processEvents();
      return Running() && Blocks() > start + 4;
    });
  }
  bool Lit(const TModule& module) {
    const TZNGUI_PatchObjectGL* box = window.PatchBay().FindObjectOfModule(&module);
    return box && box->Active;
  }
  bool PanelPowered(const TModule& module) { return dynamic_cast<TMod_GUI&>(*module.panel).Powered(); }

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
    EXPECT_TRUE(WaitFor([&] {
      QCoreApplication::processEvents();
      return !caption.empty() && !ActiveModal();
    }));
    // What the handler does once the box has been answered.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QApplication& application{TestApplication()};
  ScopedSetting<cfg::Kind::Bool> vst_support{cfg::CORE_VSTSupport, true};
  ScopedSetting<cfg::Kind::Bool> no_questions{cfg::GUI_DisableSaveConfirmations, true};
  ScopedSetting<cfg::Kind::UInt> plugin_wrapper{cfg::GUI_DefaultWrapperVST, 1u};
  CoreCallback core_callback;
  MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
  TMaster* master_module = nullptr;
  TModule* tone = nullptr;
  TModule_VST* plugin = nullptr;
  std::string caption, text;
  // Without a sound server the devices are the silent, clock-paced one.
  SilentDevices devices;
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

TEST_F(ModuleFailure, WithoutLeaveToFailTheModuleHaltsAudio) {
  const ScopedSetting<cfg::Kind::Bool> halt(cfg::CORE_ContinueWhenModulesFail, false);
  window.PowerOn();
  ASSERT_TRUE(Playing());

  Fault();
  EXPECT_EQ(caption, "Audio Processing Error");
  EXPECT_EQ(text, "The following module failed :\n\nTest Effect\n\nAudio processing has been halted.");
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return !Running();
  }));
  EXPECT_FALSE(window.Items().Checked("mit_ENABLE_AUDIO"));
  EXPECT_FALSE(Lit(*tone) || Lit(*plugin));
}

}  // namespace
}  // namespace kd::test
