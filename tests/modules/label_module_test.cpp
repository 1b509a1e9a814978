// The label module: its three widths, a module that never runs and needs no link, and its text kept in the
// panel's settings of a live file even while no panel of its own shows it.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

#include "modules/control/tools/label_module.h"
#include "modules/module_catalogue.h"
#include "support/framework/host_rig.h"

namespace {

TEST(LabelModule, ThreeWidthsOfOneClassThatNeverRuns) {
  const struct {
    const char* id;
    const char* name;
    const char* bitmap;
    uint32_t width;
  } cases[] = {{"LABELX1", "Label 1x1", "MOD_LABEL_X1_SMALL_BMP", 1},
               {"LABELX2", "Label 2x1", "MOD_LABEL_X2_SMALL_BMP", 2},
               {"LABELX4", "Label 4x1", "MOD_LABEL_X4_SMALL_BMP", 4}};
  kd::test::HostRig host;
  for (const auto& c : cases) {
    const MODULE_CLASS* row = FindModuleClass(c.id);
    ASSERT_NE(row, nullptr) << c.id;
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->category, "\\Special / Utilities\\");
    const std::unique_ptr<TModule> module = row->make(host.callback, row->variant);
    auto* label = dynamic_cast<TModule_LABEL*>(module.get());
    ASSERT_NE(label, nullptr) << c.id;
    const TMod_IDC& id = label->identity;
    EXPECT_EQ(id.name, c.name);
    EXPECT_EQ(id.smallBitmap, c.bitmap);
    EXPECT_EQ(id.panelWidth, c.width);
    EXPECT_EQ(id.panelHeight, 1u);
    EXPECT_EQ(label->Size(), c.width);
    EXPECT_EQ(id.maker, "Ostrel");
    EXPECT_EQ(id.description, "Simple label module to display arbitrary text on the Virtual Screens.");
    EXPECT_TRUE(id.neverExecuted);
    EXPECT_TRUE(id.selfPowered);  // active without an audio path
    EXPECT_TRUE(id.hasOwnPanel);
    EXPECT_TRUE(label->controlPorts.empty());
    EXPECT_TRUE(label->audioInputs.empty());
    EXPECT_TRUE(label->audioOutputs.empty());
    EXPECT_TRUE(label->notePorts.empty());
    EXPECT_EQ(label->presets, nullptr);
    EXPECT_EQ(label->Text(), "(Click to edit)");
  }
  // Another size keeps the identity's defaults.
  TModule_LABEL odd(host.callback, 3);
  EXPECT_EQ(odd.identity.name, TMod_IDC{}.name);
}

TEST(LabelModule, TextTravelsInThePanelSettingsWithoutAPanel) {
  kd::test::HostRig host;
  TModule_LABEL saved(host.callback, 2);
  saved.SetText("Strings");
  const std::unique_ptr<TiXmlElement> state = saved.SaveXMLState();
  ASSERT_NE(state, nullptr);
  const TiXmlElement* settings = state->FirstChildElement("modgui-config");
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(settings->FirstChildElement("caption"), nullptr);
  EXPECT_STREQ(settings->FirstChildElement("caption")->Attribute("base64"), "U3RyaW5ncw==");
  EXPECT_EQ(settings->FirstChildElement("caption")->NextSiblingElement("caption"), nullptr);

  TModule_LABEL loaded(host.callback, 2);
  ASSERT_EQ(loaded.LoadXMLState(*state), 0);
  EXPECT_EQ(loaded.Text(), "Strings");

  // A file whose label holds no text: an empty label, not the new label's invitation.
  TiXmlElement empty("module-config");
  TiXmlElement gui("modgui-config");
  gui.InsertEndChild(TiXmlElement("caption"));
  empty.InsertEndChild(gui);
  ASSERT_EQ(loaded.LoadXMLState(empty), 0);
  EXPECT_EQ(loaded.Text(), "");
}

}  // namespace
