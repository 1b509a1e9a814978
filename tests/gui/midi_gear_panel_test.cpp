// The external MIDI gear's panel: its widget list, the shortcuts mirrored from the module's ports, the
// refusal of a port already on a shortcut, the preset line, the activity light, ALL NOTES OFF, and its
// picture, powered, for the gallery.
#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>
#include <vector>

#include "base/core_requests.h"
#include "base/request_types.h"
#include "framework/presets_port.h"
#include "gui/panels/midi/midi_gear_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/widgets/button.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/label.h"
#include "gui/widgets/led.h"
#include "modules/control/midi/midi_gear.h"
#include "support/framework/host_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"

namespace {

using kd::ControlValue;

struct GearPanel : testing::Test {
  GearPanel() : module(host.callback) {
    host.callback.Serve(kd::CCB_PICK_OWN_PORT, [this](TModule* only) -> PickedEntry {
      asked_for = only;
      return picked;
    });
    host.callback.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { notices.push_back(box); });
    InstallPanelMakers();
    panel = dynamic_cast<TModule_EXTMIDIGEAR_GUI*>(module.GetGUI());
  }
  void PowerOn() {
    // With audio off a post sets the port at once, as the event sequencer does.
    for (uint32_t k = GEAR_SHORTCUT_FIRST; k < GEAR_SHORTCUT_FIRST + 8; ++k)
      Port(k).postValue = [](TMod_CPORT& port, PostTime, ControlValue value) { port.SetValue(value); };
    module.powered = true;
    panel->PowerOn();
    panel->RefreshTick(0);
  }
  TMod_CPORT& Port(uint32_t index) { return *module.controlPorts[index]; }
  void Click(TGUI_Compo& button) {
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(4, 4));
  }

  QApplication& application = kd::test::TestApplication();
  kd::test::HostRig host;
  TModule_EXTMIDIGEAR module;
  TModule_EXTMIDIGEAR_GUI* panel = nullptr;
  PickedEntry picked;
  TModule* asked_for = nullptr;
  std::vector<MESSAGE_BOX_PARAMS> notices;
};

TEST_F(GearPanel, HasItsPlateAndThirteenListedWidgets) {
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->size(), QSize(788, 84));
  EXPECT_EQ(panel->BackgroundName(), "MOD_EXTMIDIGEAR_BACK_BMP");
  EXPECT_EQ(panel->RegionName(), "RGN_MOD_EXTMIDIGEAR");
  ASSERT_EQ(panel->Widgets().size(), 13u);
  EXPECT_EQ(panel->Widgets()[0]->BoundPort(), &Port(GEAR_DEVICE));
  EXPECT_EQ(panel->Widgets()[1]->BoundPort(), &Port(GEAR_CHANNEL));
  EXPECT_EQ(panel->Widgets()[2]->BoundPort(), &Port(GEAR_PROGRAM));
  EXPECT_EQ(panel->Widgets()[3]->BoundPort(), module.presets.get());
  EXPECT_EQ(panel->Widgets()[4].get(), &panel->Knob(0));
  EXPECT_EQ(panel->Widgets()[11].get(), &panel->Knob(7));
  EXPECT_EQ(panel->Widgets()[12].get(), &panel->ActivityLed());
  for (const auto& widget : panel->Widgets()) EXPECT_TRUE(panel->rect().contains(widget->geometry()));
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(panel->rect().contains(panel->AssignButton(i).geometry())) << i;
    // The assign key stands beside its knob, clear of it and of the next one.
    for (uint32_t k = 0; k < 8; ++k)
      EXPECT_FALSE(panel->AssignButton(i).geometry().intersects(panel->Knob(k).geometry())) << i << ", " << k;
    EXPECT_EQ(panel->ShortcutLabel(i).ShownCaption(), "<Assign>");
  }
}

TEST_F(GearPanel, ShortcutsFollowTheModulesPortsAndRefuseDuplicates) {
  PowerOn();
  // A preset or a file sets a shortcut: the knob follows at the next tick.
  Port(GEAR_SHORTCUT_FIRST + 3).SetValue(ControlValue::FromUInt(20));
  panel->RefreshTick(0);
  EXPECT_EQ(panel->Knob(3).BoundPort(), &Port(20));
  EXPECT_EQ(panel->ShortcutLabel(3).ShownCaption(), "Volume (CC");

  // The same port again, on shortcut 5 or 3, is refused; nothing is written.
  picked = &Port(20);
  for (const uint32_t shortcut : {5u, 3u}) {
    Click(panel->AssignButton(shortcut));
    EXPECT_EQ(asked_for, &module);
    EXPECT_EQ(Port(GEAR_SHORTCUT_FIRST + 5).Value().AsUInt(), ZN_NONE);
  }
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].Text, "This control port is already mapped!");
  EXPECT_EQ(notices[0].Caption, "Control already mapped");
  EXPECT_EQ(notices[0].Flags, 0x11u);

  // Another port goes to the shortcut's port; the panel shows it on a later tick. Locking the panel
  // leaves the assign keys working.
  panel->Lock();
  picked = &Port(GEAR_PITCH_BEND);
  Click(panel->AssignButton(5));
  EXPECT_EQ(Port(GEAR_SHORTCUT_FIRST + 5).Value().AsUInt(), GEAR_PITCH_BEND);
  panel->RefreshTick(0);
  EXPECT_EQ(panel->Knob(5).BoundPort(), &Port(GEAR_PITCH_BEND));
  panel->Unlock();

  // Cancelled: nothing. Back to none: "<Assign>". A value naming no port is retried at every tick.
  picked = std::monostate{};
  Click(panel->AssignButton(0));
  EXPECT_EQ(Port(GEAR_SHORTCUT_FIRST).Value().AsUInt(), ZN_NONE);
  Port(GEAR_SHORTCUT_FIRST + 3).SetValue(ControlValue::FromUInt(ZN_NONE));
  Port(GEAR_SHORTCUT_FIRST + 6).SetValue(ControlValue::FromUInt(900));
  panel->RefreshTick(0);
  EXPECT_EQ(panel->ShortcutLabel(3).ShownCaption(), "<Assign>");
  EXPECT_EQ(panel->Knob(3).BoundPort(), nullptr);
  EXPECT_EQ(panel->ShortcutTarget(6), ZN_NONE);
}

TEST_F(GearPanel, ThePresetLineActivityAndAllNotesOff) {
  PowerOn();
  EXPECT_EQ(panel->PresetLabel().ShownCaption(), "-");
  module.StorePreset(STORE_INTO_SLOT, 2);
  module.presets->slots[2].load()->name = "A very long preset name";
  module.presets->SetValue(ControlValue::FromUInt(2));
  panel->RefreshTick(0);
  // Longer than the label's 16 characters: "..." and its last 14.
  EXPECT_EQ(panel->PresetLabel().ShownCaption(), "...ng preset name");
  module.presets->slots[2].load()->name = "Strings";
  module.presets->slots[2].load()->kind.fetch_or(PRESET_MARKED);
  panel->RefreshTick(0);
  EXPECT_EQ(panel->PresetLabel().ShownCaption(), "(*) Strings");
  module.presets->slots[2].load()->kind.fetch_or(PRESET_DELETION_REQUESTED);
  panel->RefreshTick(0);
  EXPECT_EQ(panel->PresetLabel().ShownCaption(), "-");
  module.presets->slots[2].load()->kind.fetch_and(~uint32_t{PRESET_DELETION_REQUESTED});
  module.presets->SetValue(ControlValue::FromUInt(kNoPreset));
  panel->RefreshTick(0);
  EXPECT_EQ(panel->PresetLabel().ShownCaption(), "-");

  EXPECT_FALSE(panel->ActivityLed().RequestedLit());

  std::vector<uint32_t> posted;
  module.notePorts[0]->postValue = [&](TMod_CPORT&, PostTime, ControlValue word) {
    posted.push_back(word.AsUInt());
  };
  Click(panel->AllNotesOffButton());
  ASSERT_EQ(posted.size(), 128u);
  EXPECT_EQ(posted[60], 0x80u | (60u << 8) | (64u << 16));
  // On the module's channel (port value 9: MIDI channel 10).
  posted.clear();
  Port(GEAR_CHANNEL).SetValue(ControlValue::FromUInt(9));
  Click(panel->AllNotesOffButton());
  ASSERT_EQ(posted.size(), 128u);
  EXPECT_EQ(posted[0], 0x89u | (64u << 16));
  EXPECT_EQ(posted[127], 0x89u | (127u << 8) | (64u << 16));
  Port(GEAR_CHANNEL).SetValue(ControlValue::FromUInt(0));

  // A rename of the module shows in the title, cut to its 30 characters; one of another module does not.
  module.identity.name = "Hardware synthesizer on the left rack";
  host.module_events.Notify(kd::MODULE_RENAMED, module);
  EXPECT_EQ(panel->TitleLabel().ShownCaption(), "...synthesizer on the left rack");
  // The plate prints "DEVICE" from x = 262 on.
  EXPECT_LT(panel->TitleLabel().geometry().right(), 262);

  Port(GEAR_SHORTCUT_FIRST + 0).SetValue(ControlValue::FromUInt(GEAR_CONTROLLER_FIRST + 7));
  Port(GEAR_SHORTCUT_FIRST + 1).SetValue(ControlValue::FromUInt(GEAR_PITCH_BEND));
  Port(GEAR_SHORTCUT_FIRST + 2).SetValue(ControlValue::FromUInt(GEAR_FOURTEEN_FIRST + 1));
  panel->RefreshTick(0);
  kd::test::SaveToGallery(*panel, "midi_gear_panel");
}

}  // namespace
