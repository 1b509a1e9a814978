// The console's panel: its widget list (the saved "idc") and the ports each widget follows, the lights and
// meters that show the console's last block, the names that the rename dialog gives (first seven characters,
// never in performance mode) with their Base64 state, which the file keeps whichever panel shows the console,
// and a picture for the gallery.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/core_requests.h"
#include "base/xml_gate.h"
#include "gui/panels/console/console_panel.h"
#include "gui/panels/panel_table.h"
#include "gui/panels/wrappers/wrapper_types.h"
#include "gui/widgets/button.h"
#include "gui/widgets/fader.h"
#include "gui/widgets/knob.h"
#include "gui/widgets/led.h"
#include "gui/widgets/meter.h"
#include "gui/widgets/preset_box.h"
#include "support/dsp/table_host.h"
#include "support/framework/block_rig.h"
#include "support/gui/application.h"
#include "support/gui/gallery.h"
#include "support/gui/widget_rig.h"

namespace {

namespace console = kd::console;
using kd::ControlValue;

class ConsolePanel : public testing::Test {
 protected:
  ConsolePanel() {
    kd::test::TestApplication();
    host.callback.Serve(kd::CCB_REGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.callback.Serve(kd::CCB_UNREGISTER_CONTROL_PORT, [](TMod_CPORT&) {});
    host.callback.Serve(kd::CCB_FOCUS_MODULE, [](TModule&, TMod_GUI*) {});
    host.callback.Serve(kd::CCB_RENAME_DIALOG, [this](ITEM_RENAME_PARAMS& rename) {
      asked.push_back(rename.kind + ":" + rename.name);
      if (answer.empty()) return;
      rename.name = answer;
      rename.changed = true;
    });
    InstallPanelMakers();
    module = std::make_unique<TModule_KONSOLE>(host.callback);
    panel = dynamic_cast<TModule_KONSOLE_GUI*>(module->GetGUI());
  }
  ~ConsolePanel() override { module->Release(); }

  std::unique_ptr<TiXmlElement> Saved() { return panel->SaveXMLState(); }
  static std::vector<std::string> SavedNames(const TiXmlElement& state) {
    std::vector<std::string> names;
    for (const TiXmlElement* child = TXMLGate::FirstChild(&state, "channel-label"); child;
         child = TXMLGate::NextSibling(child, "channel-label"))
      names.emplace_back(TXMLGate::RawAttr(child, "base64"));
    return names;
  }
  static std::string Encoded(std::string_view text) {
    std::string encoded;
    Base64EncodeText(text, encoded);
    return encoded;
  }

  kd::test::TableHost host;
  std::vector<std::string> asked;
  std::string answer;
  std::unique_ptr<TModule_KONSOLE> module;
  TModule_KONSOLE_GUI* panel = nullptr;
};

TEST_F(ConsolePanel, WidgetsSitWhereTheirRowsSayAndFollowTheirPorts) {
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->size(), QSize(788, 420));
  EXPECT_EQ(panel->RegionName(), "RGN_MOD_KONSOLE_16");
  ASSERT_EQ(panel->Widgets().size(), 197u);
  // The port suffix of each of a strip's twelve widgets, and where the widget sits from the strip's left.
  const struct {
    int dx, y;
    const char* suffix;  // empty: a light
  } strip[] = {{8, 26, " Gain"}, {8, 76, " EQ-Hi"}, {8, 109, " EQ-Mid"}, {8, 142, " EQ-Low"},
               {6, 5, " PFL"},   {6, 55, " EQ-In"}, {0, 173, " Mute"},   {20, 173, " Solo"},
               {0, 190, " Pan"}, {2, 205, ""},      {27, 205, ""},       {4, 225, " Volume"}};
  for (const uint32_t channel : {0u, 6u, 15u}) {
    const int x = 23 + 40 * static_cast<int>(channel);
    for (uint32_t k = 0; k < 12; ++k) {
      const TGUI_Compo& widget = *panel->Widgets()[12 * channel + k];
      EXPECT_EQ(widget.pos(), QPoint(x + strip[k].dx, strip[k].y)) << channel << " " << k;
      const std::string name = "Ch" + std::to_string(channel + 1) + strip[k].suffix;
      if (*strip[k].suffix) {
        ASSERT_NE(widget.BoundPort(), nullptr) << name;
        EXPECT_EQ(widget.BoundPort()->name, name);
      } else {
        EXPECT_EQ(widget.BoundPort(), nullptr);
        EXPECT_NE(dynamic_cast<const TGUI_GLed*>(&widget), nullptr) << name;
      }
    }
    EXPECT_EQ(panel->NameLabel(channel).pos(), QPoint(x + 1, 406));
  }
  EXPECT_TRUE(dynamic_cast<TGUI_GFader&>(*panel->Widgets()[8]).Horizontal());
  // Until the first refresh: knobs at the middle of frames 8..64, the pan at the middle of its 0..22 travel,
  // the volume closed.
  const float knob_lms[] = {0.0025f, 0.005f, 0.005f, 0.005f};
  for (uint32_t k = 0; k < 4; ++k) {
    const auto& knob = dynamic_cast<const TGUI_GPot&>(*panel->Widgets()[12 * 15 + k]);
    EXPECT_FLOAT_EQ(knob.Position(), 0.5f) << k;
    EXPECT_EQ(knob.Frame(), 36) << k;
    EXPECT_FLOAT_EQ(knob.lms, knob_lms[k]) << k;
    EXPECT_FLOAT_EQ(knob.lds, 0.00005f) << k;
  }
  const auto& pan = dynamic_cast<const TGUI_GFader&>(*panel->Widgets()[12 * 15 + 8]);
  EXPECT_EQ(pan.geometry(), QRect(QPoint(623, 190), QPoint(662, 201)));
  EXPECT_EQ(pan.CapRect().topLeft(), QPoint(11, 0));
  EXPECT_FLOAT_EQ(pan.lms, 0.005f);
  for (const size_t idc : {size_t{12 * 15 + 11}, size_t{193}}) {
    const auto& volume = dynamic_cast<const TGUI_GFader&>(*panel->Widgets()[idc]);
    EXPECT_FALSE(volume.Horizontal()) << idc;
    EXPECT_FLOAT_EQ(volume.Position(), 0.0f) << idc;
    EXPECT_FLOAT_EQ(volume.lms, 0.005f) << idc;
    EXPECT_EQ(volume.CapRect().left(), 6) << idc;
  }
  EXPECT_EQ(panel->Widgets()[191]->size(), QSize(32, 174));
  EXPECT_EQ(panel->Widgets()[192]->BoundPort(), module->presets.get());
  // The lights refresh without a port and offer no popup; the presets box takes no options at all.
  for (uint32_t k = 0; k < 12; ++k) {
    const uint32_t expected = k == 9 || k == 10 ? uint32_t{CO_ALWAYS_REFRESH} : uint32_t{CO_CONTROL_POPUP};
    EXPECT_EQ(panel->Widgets()[12 * 15 + k]->Options(), expected) << k;
  }
  const uint32_t master[] = {0, CO_CONTROL_POPUP, CO_CONTROL_POPUP, CO_CONTROL_POPUP | CO_ALWAYS_REFRESH,
                             CO_CONTROL_POPUP | CO_ALWAYS_REFRESH};
  for (uint32_t m = 0; m < 5; ++m) EXPECT_EQ(panel->Widgets()[192 + m]->Options(), master[m]) << 192 + m;
  EXPECT_EQ(panel->Widgets()[193]->BoundPort()->name, "Master Volume");
  EXPECT_EQ(panel->Widgets()[194]->BoundPort()->name, "Master AFL");
  EXPECT_EQ(panel->Widgets()[196]->pos(), QPoint(750, 19));
  EXPECT_EQ(dynamic_cast<TGUI_GVumeter&>(*panel->Widgets()[196]).LedCount(), 26u);
  EXPECT_EQ(panel->NameLabel(console::kMasterLabel).pos(), QPoint(729, 406));
  // A second request gives the same panel.
  EXPECT_EQ(module->GetGUI(), panel);
}

TEST_F(ConsolePanel, LightsAndMetersShowTheLastBlock) {
  panel->PowerOn();
  module->ChannelPort(0, console::kPan).SetValue(ControlValue::FromFloat(0.0f));
  {
    kd::test::BlockRig rig(*module, 44100, 256);
    std::fill(rig.Input(0).begin(), rig.Input(0).end(), 0.0f);
    rig.Input(0)[3] = 0.6f;  // channel 1: a peak; channel 2: a signal only
    rig.Input(2)[3] = 0.06f;
    rig.Step();
    panel->RefreshTick(100);
  }
  const auto lit = [this](uint32_t idc) {
    return dynamic_cast<TGUI_GLed&>(*panel->Widgets()[idc]).DrawnLit();
  };
  EXPECT_TRUE(lit(9));
  EXPECT_TRUE(lit(10));
  EXPECT_TRUE(lit(12 + 9));
  EXPECT_FALSE(lit(12 + 10));
  EXPECT_FALSE(lit(24 + 9));
  // The faders are closed: the mix is silent.
  EXPECT_EQ(dynamic_cast<TGUI_GVumeter&>(*panel->Widgets()[195]).DrawnCount(), 0u);
}

TEST_F(ConsolePanel, ClicksUnderTheStripsRenameTheirChannel) {
  kd::test::Mouse mouse(*panel);
  answer = "Vocals 2 (lead)";
  const struct {
    int x, y;
    uint32_t slot;  // ZN_NONE: nothing renamed
  } clicks[] = {{23, 404, 0},   {662, 418, 15}, {663, 410, ZN_NONE}, {728, 410, ZN_NONE},
                {729, 410, 16}, {764, 410, 16}, {100, 403, ZN_NONE}, {100, 419, ZN_NONE}};
  for (const auto& click : clicks) {
    asked.clear();
    for (uint32_t slot = 0; slot < console::kLabelSlots; ++slot) panel->NameLabel(slot).SetCaption("");
    mouse.Press({click.x, click.y}, Qt::RightButton);
    mouse.Release({click.x, click.y}, Qt::RightButton);
    EXPECT_EQ(asked.size(), click.slot == ZN_NONE ? 0u : 1u) << click.x << "," << click.y;
    for (uint32_t slot = 0; slot < console::kLabelSlots; ++slot) {
      EXPECT_EQ(panel->NameLabel(slot).ShownCaption(), slot == click.slot ? "Vocals " : "")
          << click.x << "," << click.y << " slot " << slot;
    }
  }
  EXPECT_EQ(module->ChannelLabel(console::kMasterLabel), "Vocals ");

  // The name label itself, with the current name offered.
  asked.clear();
  answer = "Bass";
  kd::test::Mouse(panel->NameLabel(4)).Press({5, 5});
  EXPECT_THAT(asked, testing::ElementsAre("channel:"));
  EXPECT_EQ(panel->NameLabel(4).ShownCaption(), "Bass");
  EXPECT_EQ(module->ChannelLabel(4), "Bass");
  answer.clear();  // cancelled
  kd::test::Mouse(panel->NameLabel(4)).Press({5, 5});
  EXPECT_THAT(asked, testing::ElementsAre("channel:", "channel:Bass"));
  EXPECT_EQ(panel->NameLabel(4).ShownCaption(), "Bass");

  // Not while performing.
  asked.clear();
  answer = "Drums";
  panel->EnterPerformanceMode();
  kd::test::Mouse(panel->NameLabel(4)).Press({5, 5});
  mouse.Press({30, 410});
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(panel->NameLabel(4).ShownCaption(), "Bass");
}

TEST_F(ConsolePanel, NamesAreSavedAsBase64AndOutliveThePanel) {
  EXPECT_EQ(SavedNames(*Saved()), std::vector<std::string>(17, ""));
  answer = "Ambience";  // eight characters, shown and saved as seven
  panel->RenameChannel(2);
  answer = "Gäste";
  panel->RenameChannel(ZN_NONE);
  panel->RenameChannel(16);  // no such channel
  const auto saved = Saved();
  const std::vector<std::string> names = SavedNames(*saved);
  ASSERT_EQ(names.size(), 17u);
  EXPECT_EQ(names[2], Encoded("Ambienc"));
  EXPECT_EQ(names[16], Encoded("Gäste"));
  EXPECT_EQ(names[15], "");

  // A new panel, after the old one went, shows the names the module kept.
  module->DestroyGUI();
  panel = dynamic_cast<TModule_KONSOLE_GUI*>(module->GetGUI());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->NameLabel(2).ShownCaption(), "Ambienc");
  EXPECT_EQ(panel->NameLabel(console::kMasterLabel).ShownCaption(), "Gäste");
}

TEST_F(ConsolePanel, LoadedNamesTakeTheElementsInOrder) {
  panel->NameLabel(5).SetCaption("Keys");
  TiXmlElement state("modgui-config");
  const char* texts[] = {"Kick", nullptr, "Snare"};  // the second element is not a name: it takes a slot
  for (const char* text : texts) {
    auto child = std::make_unique<TiXmlElement>(text ? "channel-label" : "something-else");
    if (text) TXMLGate::SetStringAttr(child.get(), "base64", Encoded(text));
    state.LinkEndChild(child.release());
  }
  ASSERT_EQ(panel->LoadXMLState(state), 0);
  EXPECT_EQ(panel->NameLabel(0).ShownCaption(), "Kick");
  EXPECT_EQ(panel->NameLabel(1).ShownCaption(), "");
  EXPECT_EQ(panel->NameLabel(2).ShownCaption(), "Snare");
  EXPECT_EQ(panel->NameLabel(5).ShownCaption(), "Keys");
  EXPECT_EQ(module->ChannelLabel(2), "Snare");

  // A name that is not Base64 fails the load; the names before it stay.
  TiXmlElement broken("modgui-config");
  for (const char* text : {"T3Jnbg==", "not base64!"}) {
    auto child = std::make_unique<TiXmlElement>("channel-label");
    TXMLGate::SetStringAttr(child.get(), "base64", text);
    broken.LinkEndChild(child.release());
  }
  EXPECT_EQ(panel->LoadXMLState(broken), 1);
  EXPECT_EQ(panel->NameLabel(0).ShownCaption(), "Orgn");
}

// Shown by a wrapper, the console still saves its names; loaded again, its own panel shows them.
TEST_F(ConsolePanel, NamesTravelInTheFileWhileAWrapperShowsTheConsole) {
  answer = "Kick";
  panel->RenameChannel(0);
  answer = "Bus";
  panel->RenameChannel(ZN_NONE);
  const auto names = [](const TiXmlElement& state) {
    const TiXmlElement* settings = state.FirstChildElement("modgui-config");
    return settings ? SavedNames(*settings) : std::vector<std::string>{};
  };
  EXPECT_EQ(names(*module->SaveXMLState()).size(), 17u);  // its own panel writes them once

  module->DestroyGUI();
  SetModuleGUIWrapper(module.get(), kWrapperRedKnobRack);
  ASSERT_NE(CreateWrapperGUI(module.get()), nullptr);
  const std::unique_ptr<TiXmlElement> state = module->SaveXMLState();
  const std::vector<std::string> saved = names(*state);
  ASSERT_EQ(saved.size(), 17u);
  EXPECT_EQ(saved[0], Encoded("Kick"));
  EXPECT_EQ(saved[1], "");
  EXPECT_EQ(saved[console::kMasterLabel], Encoded("Bus"));

  TModule_KONSOLE loaded(host.callback);
  SetModuleGUIWrapper(&loaded, kWrapperRedKnobRack);
  ASSERT_NE(CreateWrapperGUI(&loaded), nullptr);
  ASSERT_EQ(loaded.LoadXMLState(*state), 0);
  loaded.DestroyGUI();
  SetModuleGUIWrapper(&loaded, kWrapperOwnPanel);
  auto* own = dynamic_cast<TModule_KONSOLE_GUI*>(loaded.GetGUI());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->NameLabel(0).ShownCaption(), "Kick");
  EXPECT_EQ(own->NameLabel(console::kMasterLabel).ShownCaption(), "Bus");
  loaded.Release();
}

TEST_F(ConsolePanel, GalleryPicture) {
  answer = "Vox";
  panel->RenameChannel(0);
  answer = "Mix";
  panel->RenameChannel(ZN_NONE);
  panel->PowerOn();
  panel->RefreshTick(100);
  kd::test::SaveToGallery(*panel, "uvaver_console_x16");
}

}  // namespace
