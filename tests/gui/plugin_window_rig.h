// The main window with its core on the silent devices, and a new live file of a master, a test tone and one
// of the host's test plug-ins, made as the menus make them; the settings it changes are put back after it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <memory>
#include <string>
#include <string_view>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "framework/module.h"
#include "gui/forms/form_style.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/panels/panel_table.h"
#include "modules/masters/master.h"
#include "modules/vst/vst_module.h"
#include "support/engines/silent_devices.h"
#include "support/gui/application.h"
#include "support/gui/patchbay_rig.h"
#include "support/modules/vst_rig.h"
#include "support/platform/server_rigs.h"

namespace kd::test {

class PluginWindowTest : public testing::Test {
 protected:
  // The plug-in of that form and id, listed among the instruments or the effects.
  PluginWindowTest(std::string_view form, uint32_t id, bool instrument)
      : form_(form), id_(id), instrument_(instrument) {}

  void SetUp() override {
    kd::forms::ApplyProgramStyle(TestApplication());
    ::InstallPanelMakers();
    window.SetCore(&core);
    TZN_PluginList& list = instrument_ ? core.vst_instruments : core.vst_effects;
    std::string cname(form_);
    for (char& c : cname) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    list.Add({CATALOGUE_PLUGIN, TestPluginPath(form_).string(), std::string(form_), cname, id_, 0});
    window.PreCreateDialogs();
    window.NewDocument();
    master_module = master(MCB_CREATE_MASTER, "MASTMUSE", false);
    const PLUGLIST_ELEM generator{CATALOGUE_INTERNAL, "", "Sin Test-Gen Mk1", "SINTESTGEN1", 0, 0};
    tone = master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_INTERNAL}, generator);
    plugin = dynamic_cast<TModule_VST*>(master(MCB_CREATE_MODULE, uint32_t{CATALOGUE_PLUGIN}, list.At(0)));
  }
  void TearDown() override {
    if (core.Document()) window.CloseDocument();
    window.ReleaseDialogs();
    window.SetCore(nullptr);
  }

  // A link into an input of `to` from an output of `from`, by unique ids (0 the master).
  void Link(uint32_t to_uid, uint32_t to_pin, uint32_t from_uid, uint32_t from_pin) {
    auto link = std::make_unique<PATCH_LINK>();
    link->srcUid = to_uid;  // the receiving module, as files store it
    link->srcPin = to_pin;
    link->destUid = from_uid;
    link->destPin = from_pin;
    EXPECT_NE(master(MCB_CREATE_LINK, std::move(link), true), nullptr);
  }
  // The module's panel, made as the screens make it.
  TMod_GUI& PanelOf(TModule& module) {
    if (!module.panel) core_callback(CCB_CREATE_MODULE_GUI, &module, false);
    auto* panel = dynamic_cast<TMod_GUI*>(module.panel.get());
    EXPECT_NE(panel, nullptr) << module.identity.name;
    return *panel;
  }
  bool Running() { return core_callback(CCB_IS_ENGINE_RUNNING); }
  // Waits for the audio thread to have done something, the GUI's events running meanwhile.
  template <typename Condition>
  static bool Eventually(Condition condition) {
    return WaitFor([&] {
      QCoreApplication::processEvents();
      return condition();
    });
  }

  QApplication& application{TestApplication()};
  ScopedSetting<kd::config::Kind::Bool> vst_support{kd::config::CORE_VSTSupport, true};
  ScopedSetting<kd::config::Kind::Bool> no_questions{kd::config::GUI_DisableSaveConfirmations, true};
  ScopedSetting<kd::config::Kind::UInt> internal_wrapper{kd::config::GUI_DefaultWrapperInternal, 0u};
  ScopedSetting<kd::config::Kind::UInt> plugin_wrapper{kd::config::GUI_DefaultWrapperVST, 1u};
  CoreCallback core_callback;
  MasterCallback master{core_callback};
  TZNGUI_MainMenu window{master, core_callback};
  TZarnow core{master, core_callback};
  TMaster* master_module = nullptr;
  TModule* tone = nullptr;
  TModule_VST* plugin = nullptr;
  // Without a sound server the devices are the silent, clock-paced one.
  SilentDevices devices;

 private:
  std::string_view form_;
  uint32_t id_;
  bool instrument_;
};

}  // namespace kd::test
