// The matrix routers against their routing: the defaults of each shape, a route's linear ramp over the
// Transition Time from its event's own frame, a new Transition Time from the next block, and a route switched
// while nothing was linked.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>

#include "drive_host.h"
#include "group_feed.h"
#include "modules/control/routers/matrix_routers.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;

using kd::test::FeedGroups;
using kd::test::Level;

TEST(MatrixRouter, DefaultsOfEachShape) {
  // Channels run in groups of eight, so 4X4 has 32 inputs and 32 outputs. Its ports are 16 routes
  // plus the Transition Time, and its hooks one for each input group and each output group, 4 + 4
  // = 8.
  const struct {
    const char* id;
    uint32_t ports, inputs, outputs, hooks;
  } cases[] = {{"1X4ROUTER", 5, 8, 32, 5}, {"8X1ROUTER", 9, 64, 8, 9}, {"4X4ROUTER", 17, 32, 32, 8}};
  for (const auto& c : cases) {
    DriveHost host;
    const auto module = host.Make(c.id);
    ASSERT_EQ(module->controlPorts.size(), c.ports) << c.id;
    EXPECT_EQ(module->audioInputs.size(), c.inputs) << c.id;
    EXPECT_EQ(module->audioOutputs.size(), c.outputs) << c.id;
    EXPECT_EQ(module->hookSlots.size(), c.hooks) << c.id;
    EXPECT_EQ(module->controlPorts.back()->name, "Transition Time");
    EXPECT_EQ(module->controlPorts.back()->Value().AsFloat(), 5.0f);
    BlockRig rig(*module, 44100, 64);
    FeedGroups(rig, *module);
    rig.Step();
    const std::string id(c.id);
    for (uint32_t k = 0; k < module->audioOutputs.size(); ++k) {
      // Output k is channel k % 8 of group k / 8. In the 4X4, output 13 is channel 5 of the second
      // group and expects Level(1, 5), since by default each input feeds the output of the same
      // number.
      const uint32_t ch = k % 8;
      float expected = 0.0f;
      if (id == "1X4ROUTER") expected = Level(0, ch);
      if (id == "4X4ROUTER") expected = Level(k / 8, ch);
      if (id == "8X1ROUTER") {
        // All eight routes start switched on, so each output channel is the sum of that channel
        // over every input group.
        for (uint32_t g = 0; g < 8; ++g) expected += Level(g, ch);
      }
      EXPECT_FLOAT_EQ(rig.Output(k)[30], expected) << c.id << " " << k;
    }
  }
  DriveHost host;
  const auto square = host.Make("4X4ROUTER");
  // Routes are stored input by input: the index is 4 * input + output from zero, while the names
  // count from one. Index 6 is therefore "2 to 3".
  EXPECT_EQ(square->controlPorts[4 * 1 + 2]->name, "2 to 3");
  EXPECT_EQ(square->controlPorts[4 * 1 + 2]->description, "Route input 2 to output 3");
  EXPECT_TRUE(square->controlPorts[4 * 2 + 2]->Value().IsOn());
  EXPECT_FALSE(square->controlPorts[4 * 2 + 1]->Value().IsOn());
}

TEST(MatrixRouter, RouteRampsOverTheTransitionTimeFromItsFrame) {
  DriveHost host;
  const auto module = host.Make("4X4ROUTER");
  BlockRig rig(*module, 44100, 512);
  rig.Post(*module->controlPorts[4 * 0 + 1], 40, ControlValue::FromUInt(1));  // input 1 to output 2
  FeedGroups(rig, *module);
  rig.Step();
  // The inverse, 220.5 frames, is not whole, so the ramp reaches its end on the 221st frame.
  const double step = 1000.0 / (5.0 * 44100.0);  // 221 frames to the full swing
  for (uint32_t c = 0; c < 8; ++c) {
    // Output 2 already carries input 2 by default, so the new route adds input 1 on top of it.
    const std::vector<float>& out = rig.Output(8 + c);
    for (uint32_t s = 0; s < 40; ++s) ASSERT_FLOAT_EQ(out[s], Level(1, c));
    // The event's own frame already takes one step, hence m + 1. The last frame checked has 220
    // steps, about 0.998 of the swing, so no clamping enters the formula.
    for (uint32_t m = 0; m < 220; ++m)
      ASSERT_NEAR(out[40 + m], Level(1, c) + Level(0, c) * (m + 1) * step, 2e-5) << c << " " << m;
    // 40 + 221 = 261, and from there the route must sit exactly at full level.
    for (uint32_t s = 261; s < 512; ++s) ASSERT_FLOAT_EQ(out[s], Level(1, c) + Level(0, c));
  }
  EXPECT_TRUE(module->controlPorts[1]->Value().IsOn());
}

TEST(MatrixRouter, NewTransitionTimeTakesEffectNextBlock) {
  DriveHost host;
  const auto module = host.Make("1X4ROUTER");
  TMod_CPORT& time = *module->controlPorts[4];
  BlockRig rig(*module, 48000, 256);
  rig.Post(time, 0, ControlValue::FromFloat(100.0f));
  // Port 2 routes the input to output 3, whose channels start at output 16.
  rig.Post(*module->controlPorts[2], 10, ControlValue::FromUInt(0));
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 1.0f);
  rig.Step();
  // 100 ms at 48 kHz: a step of 1 / 4800 a frame.
  EXPECT_EQ(time.Value().AsFloat(), 100.0f);
  // A hundred steps have been taken by frame 109, giving about 0.979. The default 5 ms would
  // already have brought it down to 0.583.
  EXPECT_NEAR(rig.Output(16)[10 + 99], 1.0 - 100.0 / 4800.0, 1e-5);
  // The second output's route was not touched, so it must stay at exactly 1.
  EXPECT_EQ(rig.Output(8)[200], 1.0f);
}

TEST(MatrixRouter, RouteSwitchedWhileUnlinkedHoldsOnceLinked) {
  DriveHost host;
  const auto module = host.Make("4X1ROUTER");
  {
    // The inner scope ends this rig before the next one is built on the same module, so only the
    // module's own state carries the switch over.
    BlockRig rig(*module, 44100, 64);
    for (uint32_t k = 0; k < 8; ++k) rig.DisconnectOutput(k);
    rig.Post(*module->controlPorts[0], 5, ControlValue::FromUInt(0));
    rig.Step();
  }
  BlockRig rig(*module, 44100, 64);
  FeedGroups(rig, *module);
  rig.Step();
  // Reading frame 0 shows that no ramp is left to run: input 1 is missing from the very first
  // frame.
  EXPECT_FLOAT_EQ(rig.Output(0)[0], Level(1, 0) + Level(2, 0) + Level(3, 0));
}

}  // namespace

namespace {

TEST(MatrixRouter, FullStateRecallSoundsAtOnce) {
  DriveHost host;
  const auto stored = host.Make("4X4ROUTER");
  stored->controlPorts[4 * 0 + 1]->SetValue(ControlValue::FromUInt(1));
  // Together the two changes replace input 2 by input 1 on output 2, so a recall that misses
  // either one alters the sum.
  stored->controlPorts[4 * 1 + 1]->SetValue(ControlValue::FromUInt(0));
  const auto record = stored->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(record, nullptr);
  const auto recalled = host.Make("4X4ROUTER");
  // The recall comes before the module has run a block.
  ASSERT_EQ(recalled->RecallPreset(RECALL_FULL_STATE, *record, ZN_NONE, kPostNow), 0);
  BlockRig rig(*recalled, 44100, 64);
  FeedGroups(rig, *recalled);
  rig.Step();
  // At frame 0 a 5 ms ramp would have moved less than half a percent, leaving almost pure input 2.
  EXPECT_EQ(rig.Output(8 + 2)[0], Level(0, 2));  // output 2 carries input 1 alone
}

}  // namespace

namespace {

// The event sequencer gives a port its kind of track when it registers: routes event by event, the
// Transition Time one value a block.
TEST(MatrixRouter, PortsRegisterWithTheirTiming) {
  DriveHost host;
  std::vector<std::pair<std::string, uint32_t>> registered;
  // The handler must be in place before Make, because the ports register while the module is being
  // made.
  host.tables.callback.Serve(kd::CCB_REGISTER_CONTROL_PORT,
                             [&](TMod_CPORT& port) { registered.emplace_back(port.name, port.timing); });
  const auto module = host.Make("4X1ROUTER");
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"1 to 1", TIMING_SAMPLE},
                                                                  {"2 to 1", TIMING_SAMPLE},
                                                                  {"3 to 1", TIMING_SAMPLE},
                                                                  {"4 to 1", TIMING_SAMPLE},
                                                                  {"Transition Time", TIMING_BLOCK}};
  // Other ports register too. Erasing them keeps the order of the rest, which the comparison also
  // checks.
  std::erase_if(registered, [](const auto& entry) {
    return entry.first.find(" to ") == std::string::npos && entry.first != "Transition Time";
  });
  EXPECT_EQ(registered, expected);
}

}  // namespace
