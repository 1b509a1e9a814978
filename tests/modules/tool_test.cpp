// The phase inverter's output, the stress tool's stall and its settings kept in the song.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "drive_host.h"
#include "modules/control/tools/utility_tools.h"
#include "support/framework/block_rig.h"
#include "support/modules/patch_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::PatchRig;

TEST(PhaseInverter, InvertsLinkedChannelsAndSilencesUnfedOutputs) {
  DriveHost host;
  TModule_PHASEINVERT inverter(host.callback());
  BlockRig rig(inverter, 44100, 8);
  // The inputs carry 0.25, 0.5 and so on up to 2.0, so an output taken from the wrong channel
  // would show.
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(8, 0.25f * static_cast<float>(n + 1));
  rig.ShareBuffer(4);  // in place
  rig.DisconnectInput(6);
  // Outputs 6 and 7 start with a marker of 0.5. The one without an input must be overwritten with
  // zeros, while the unlinked one must keep its marker.
  rig.Output(6).assign(8, 0.5f);
  rig.DisconnectOutput(7);
  rig.Output(7).assign(8, 0.5f);
  rig.Step();
  EXPECT_EQ(rig.Output(0), std::vector<float>(8, -0.25f));
  // Channel 4 reads and writes the same buffer, so its result of -1.25 is found in the input.
  EXPECT_EQ(rig.Input(4), std::vector<float>(8, -1.25f));
  EXPECT_EQ(rig.Output(6), std::vector<float>(8, 0.0f));
  EXPECT_EQ(rig.Output(7), std::vector<float>(8, 0.5f));  // not written
}

TEST(StressTool, StallsEachBlockWhileASwitchIsOn) {
  struct Case {
    float amount;
    uint32_t constant, burst;
    // 0 differs from -1: an amount of 0.4 ms with a switch on rounds to a stall of 0, while -1
    // means both switches are off. An amount of 2.5 rounds up to 3, and both switches together do
    // not add up to a double stall.
    int32_t stall;  // -1: none
  };
  const Case cases[] = {{10.0f, 1, 0, 10}, {10.0f, 0, 1, 10}, {10.0f, 1, 1, 10}, {10.0f, 0, 0, -1},
                        {2.5f, 1, 0, 3},   {0.4f, 0, 1, 0},   {500.0f, 0, 0, -1}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_STRESS_TOOL tool(host.callback());
    BlockRig rig(tool, 48000, 256);
    rig.Post(*tool.controlPorts[0], 0, ControlValue::FromFloat(c.amount));
    rig.Post(*tool.controlPorts[1], 0, ControlValue::FromUInt(c.constant));
    rig.Post(*tool.controlPorts[2], 0, ControlValue::FromUInt(c.burst));
    const auto start = std::chrono::steady_clock::now();
    rig.Step();
    rig.Step();  // the settings stay without new events
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tool.StallMilliseconds(), c.stall) << c.amount;
    if (c.stall > 0) {
      // Only a lower bound is checked, since the system may make a wait longer. Two blocks at 10
      // ms must take at least 20 ms.
      EXPECT_GE(elapsed, std::chrono::milliseconds(2 * c.stall)) << c.amount;
    }
  }
}

TEST(StressTool, RunsWithoutAnyLink) {
  DriveHost host;
  TModule_STRESS_TOOL tool(host.callback());
  EXPECT_TRUE(tool.identity.selfPowered);
  EXPECT_TRUE(tool.audioInputs.empty());
  EXPECT_TRUE(tool.audioOutputs.empty());
  EXPECT_EQ(tool.controlPorts[0]->curveUpper.AsFloat(), 500.0f);
}

// A song's module-config holding the tool's full state: Stress Amount, Constant Mode, Burst Mode.
TiXmlElement StressConfig(const std::string& amount, const std::string& constant, const std::string& burst) {
  TiXmlDocument document;
  // The values stand in the order of the control ports, which the checks on the saved state also
  // expect.
  document.Parse(("<module-config uid=\"11\"><module-state usize=\"3\"><full-state><pdata value=\"" + amount +
                  "\" /><pdata value=\"" + constant + "\" /><pdata value=\"" + burst +
                  "\" /></full-state></module-state></module-config>")
                     .c_str());
  // Returned as a copy, because the document that owns the element ends with this function.
  return *document.RootElement();
}

TEST(StressTool, TheSettingsAreOpenedFromTheSongAndSavedAgain) {
  struct Case {
    const char *amount, *constant, *burst;
    int32_t stall;
  };
  for (const Case& c : {Case{"500", "1", "0", 500}, Case{"2.5", "0", "1", 3}, Case{"500", "0", "0", -1}}) {
    SCOPED_TRACE(std::string(c.amount) + " " + c.constant + " " + c.burst);
    DriveHost host;
    TModule_STRESS_TOOL tool(host.callback());
    ASSERT_EQ(tool.LoadXMLState(StressConfig(c.amount, c.constant, c.burst)), 0);
    // No block has run yet, so loading alone must put the settings into effect.
    EXPECT_EQ(tool.StallMilliseconds(), c.stall);

    const auto saved = tool.SaveXMLState();
    ASSERT_NE(saved, nullptr);
    const TiXmlElement* state = saved->FirstChildElement("module-state");
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->Attribute("usize"), "3");
    std::vector<double> values;
    for (const TiXmlElement* pdata = state->FirstChildElement("full-state")->FirstChildElement("pdata");
         pdata; pdata = pdata->NextSiblingElement("pdata"))
      values.push_back(std::atof(pdata->Attribute("value")));
    // The amount is saved as it was set and not as the rounded stall: 2.5 comes back as 2.5
    // although the tool stalls for 3 ms.
    EXPECT_EQ(values, (std::vector<double>{std::atof(c.amount), std::atof(c.constant), std::atof(c.burst)}));

    TModule_STRESS_TOOL reopened(host.callback());
    ASSERT_EQ(reopened.LoadXMLState(*saved), 0);
    // A second tool loaded from the saved element must stall the same, which proves the saved form
    // can be read again.
    EXPECT_EQ(reopened.StallMilliseconds(), c.stall);
  }
  // More values than the tool has ports: the state is not taken.
  DriveHost host;
  TModule_STRESS_TOOL tool(host.callback());
  TiXmlElement longer = StressConfig("500", "1", "0");
  // Only the declared count rises to 4 while three values remain, so the refusal depends on this
  // attribute.
  longer.FirstChildElement("module-state")->SetAttribute("usize", "4");
  EXPECT_EQ(tool.LoadXMLState(longer), 1);
  // None of the refused state is applied: with Constant Mode taken over, the tool would report a
  // stall and not -1.
  EXPECT_EQ(tool.StallMilliseconds(), -1);
}

// The tool opened from a song runs in every block of a patch where nothing links it to the master.
TEST(StressTool, StallsThePatchItIsLoadedIntoWithoutALink) {
  PatchRig rig;
  auto& tool = rig.Add<TModule_STRESS_TOOL>();
  ASSERT_EQ(tool.LoadXMLState(StressConfig("20", "1", "0")), 0);
  ASSERT_EQ(rig.Build(), 0u);
  // The clock starts after the build, so only the two steps count, at 20 ms each.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(rig.Step(), 0);
  ASSERT_EQ(rig.Step(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

}  // namespace
