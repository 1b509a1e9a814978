// The phase inverter's output and the stress tool's stall.
#include <gmock/gmock.h>

#include <chrono>
#include <vector>

#include "drive_host.h"
#include "modules/control/tools/utility_tools.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;

TEST(PhaseInverter, InvertsLinkedChannelsAndSilencesUnfedOutputs) {
  DriveHost host;
  TModule_PHASEINVERT inverter(host.callback());
  BlockRig rig(inverter, 44100, 8);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(8, 0.25f * static_cast<float>(n + 1));
  rig.ShareBuffer(4);  // in place
  rig.DisconnectInput(6);
  rig.Output(6).assign(8, 0.5f);
  rig.DisconnectOutput(7);
  rig.Output(7).assign(8, 0.5f);
  rig.Step();
  EXPECT_EQ(rig.Output(0), std::vector<float>(8, -0.25f));
  EXPECT_EQ(rig.Input(4), std::vector<float>(8, -1.25f));
  EXPECT_EQ(rig.Output(6), std::vector<float>(8, 0.0f));
  EXPECT_EQ(rig.Output(7), std::vector<float>(8, 0.5f));  // not written
}

TEST(StressTool, StallsEachBlockWhileASwitchIsOn) {
  struct Case {
    float amount;
    uint32_t constant, burst;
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

}  // namespace
