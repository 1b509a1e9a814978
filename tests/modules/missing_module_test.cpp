// The placeholder of a module that cannot be built: the ports the file recorded, audio passed straight
// through, and the saved state written back as it came.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <string>

#include "modules/missing/missing_module.h"
#include "modules/module_catalogue.h"
#include "support/modules/patch_rig.h"

namespace kd::test {
namespace {

// Takes any list of pointers to ports and keeps its order, so a comparison covers both count and
// sequence.
std::vector<std::string> Names(const auto& ports) {
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port->name);
  return names;
}

// Comparing printed text makes attribute order, nesting and mixed text count, not only the values.
std::string Printed(const TiXmlElement& element) {
  TiXmlPrinter printer;
  element.Accept(&printer);
  return printer.CStr();
}

TEST(MissingModule, HasThePortsTheFileRecorded) {
  PatchRig rig;
  // The counts are audio inputs, audio outputs, control ports and note ports, in that order.
  auto& missing = rig.Add<TModule_MISSING>(2, 2, 3, 1);
  EXPECT_EQ(Names(missing.audioOutputs), (std::vector<std::string>{"Output 1", "Output 2"}));
  EXPECT_EQ(Names(missing.audioInputs), (std::vector<std::string>{"Input 1", "Input 2"}));
  EXPECT_EQ(Names(missing.controlPorts),
            (std::vector<std::string>{"Missing control port 1", "Missing control port 2",
                                      "Missing control port 3"}));
  EXPECT_EQ(Names(missing.notePorts), (std::vector<std::string>{"Missing notes port 1"}));
  // The last control port stands for the others: a real value at block rate, from a start of 0
  // with an upper limit of 1.
  const TMod_CPORT& control = *missing.controlPorts[2];
  EXPECT_TRUE(control.IsReal());
  EXPECT_FALSE(control.IsSampleAccurate());
  EXPECT_EQ(control.Value().AsFloat(), 0.0f);
  EXPECT_EQ(control.upper.AsFloat(), 1.0f);
  EXPECT_EQ(control.description, "");
  const TMod_IDC& id = missing.identity;
  EXPECT_EQ(id.name, "Missing Module");
  EXPECT_EQ(id.maker, "Unknown");
  EXPECT_EQ(id.description, "Missing Module. This module replaces a module that couldn't be loaded.");
  EXPECT_EQ(id.smallBitmap, "MOD_MISSING_SMALL_BMP");
  EXPECT_EQ(id.kind, MODULE_MISSING);
  EXPECT_EQ(std::vector<uint32_t>({id.versionHigh, id.versionLow, id.panelWidth, id.panelHeight}),
            std::vector<uint32_t>({0, 1, 2, 2}));
  EXPECT_TRUE(id.inPlace);
  EXPECT_FALSE(missing.presets);
  EXPECT_FALSE(missing.cutPort);
  EXPECT_TRUE(missing.hookSlots.empty());

  // Zero of everything is a valid shape, and Process must cope with a token that no rig has filled
  // in.
  auto& empty = rig.Add<TModule_MISSING>(0, 0, 0, 0);
  EXPECT_TRUE(empty.audioInputs.empty() && empty.audioOutputs.empty() && empty.controlPorts.empty() &&
              empty.notePorts.empty());
  AUDIO_TOKEN token;
  EXPECT_EQ(empty.Process(token), 0);
}

TEST(MissingModule, TheCataloguesHiddenFormHasNoPorts) {
  const MODULE_CLASS* row = FindModuleClass("MISSING");
  ASSERT_TRUE(row && row->make);
  EXPECT_EQ(row->name, "Missing Module");
  EXPECT_EQ(row->category, kHiddenCategory);
  PatchRig rig;
  // The row's own variant goes to its make function. The result differs from a placeholder built
  // with counts: its description is the short one and it does not claim in-place processing.
  std::unique_ptr<TModule> bare = row->make(rig.core, row->variant);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->identity.description, "Missing Module");
  EXPECT_FALSE(bare->identity.inPlace);
  EXPECT_TRUE(bare->audioInputs.empty() && bare->controlPorts.empty());
}

// One input and two linked outputs: output 1 carries input 1, output 2 is silent.
TEST(MissingModule, PassesItsLinkedInputsThrough) {
  PatchRig rig({.frames = 16});
  auto& missing = rig.Add<TModule_MISSING>(1, 2, 0, 0);
  // Uid 0 is the engine, so the first link feeds the module from engine input 0 and the other two
  // lead its outputs to engine outputs 0 and 1. The links are laid before Build.
  rig.Link(0, 0, PatchRig::Uid(missing), 0);
  rig.Link(PatchRig::Uid(missing), 0, 0, 0);
  rig.Link(PatchRig::Uid(missing), 1, 0, 1);
  ASSERT_EQ(rig.Build(), 0u);
  // A ramp from -0.5 to 1.0 gives each frame its own value, so a shifted or repeated sample would
  // show.
  for (uint32_t i = 0; i < 16; ++i) rig.EngineInput(0)[i] = 0.1f * i - 0.5f;
  ASSERT_EQ(rig.Step(), 0);
  for (uint32_t i = 0; i < 16; ++i) {
    // Exact equality: the samples are copied without any gain. Output 2 has no input of the same
    // index, so it must be written as zeros.
    EXPECT_EQ(rig.EngineOutput(0)[i], 0.1f * i - 0.5f) << i;
    EXPECT_EQ(rig.EngineOutput(1)[i], 0.0f) << i;
  }
}

TEST(MissingModule, WritesItsStateBackUnchanged) {
  // The attributes are out of alphabetical order, one parameter has no value and the state mixes
  // text with an element. Rebuilding the XML from interpreted values would be likely to change one
  // of these.
  const char* text =
      "<module-config uid=\"7\" b=\"x\" a=\"2\"><cport-params><p n=\"3\" v=\"0.25\"/><p "
      "n=\"1\"/></cport-params>"
      "<module-state>raw <b>text</b> kept</module-state><clock-state tempo=\"120\"/>"
      "<modgui-config knob=\"1\"/></module-config>";
  TiXmlDocument document;
  document.Parse(text);
  const TiXmlElement* element = document.RootElement();
  ASSERT_NE(element, nullptr);

  // A bare core that serves nothing is enough here, with one audio input, one audio output and no
  // control or note ports.
  const kd::CoreCallback host;
  TModule_MISSING missing(host, 1, 1, 0, 0);
  EXPECT_EQ(missing.SaveXMLState(), nullptr);  // nothing received: no element is written
  EXPECT_EQ(missing.LoadXMLState(*element), 0);
  document.Clear();  // the copy is the placeholder's own
  const std::unique_ptr<TiXmlElement> first = missing.SaveXMLState();
  // A second save shows that the first did not hand over the stored copy: each call returns a new
  // element that the caller owns.
  const std::unique_ptr<TiXmlElement> second = missing.SaveXMLState();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  // Clear has destroyed the tree that element pointed into, so the expected text comes from
  // parsing the same string again.
  TiXmlDocument reread;
  reread.Parse(text);
  EXPECT_EQ(Printed(*first), Printed(*reread.RootElement()));
  EXPECT_EQ(Printed(*second), Printed(*first));
}

}  // namespace
}  // namespace kd::test
