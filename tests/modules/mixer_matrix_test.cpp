// The matrix mixers against their routing: the diagonal default at unity, a cross gain opened along the
// 10 ms RC glide on the -150..0 dB table, silence where nothing feeds an output, and the family's shapes.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drive_host.h"
#include "group_feed.h"
#include "modules/control/mixers/matrix_mixers.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;

using kd::test::FeedGroups;
using kd::test::Level;

TEST(MatrixMixer, SquareDefaultIsTheDiagonalAtUnity) {
  DriveHost host;
  const auto module = host.Make("4X4MATRIX");
  BlockRig rig(*module, 44100, 64);
  FeedGroups(rig, *module);
  rig.Step();
  // Output k belongs to group k / 8 and channel k % 8. Exact equality shows both a diagonal gain
  // of exactly 1 and cross gains that add nothing.
  for (uint32_t k = 0; k < 32; ++k) {
    for (const float y : rig.Output(k)) ASSERT_EQ(y, Level(k / 8, k % 8)) << k;
  }
}

TEST(MatrixMixer, OpeningACrossGainGlidesIntoTheSum) {
  DriveHost host;
  const auto module = host.Make("4X4MATRIX");
  // A square mixer numbers its gains by groups * input + output, counted from 0: 4 * 1 + 2 is port
  // 6, input 2 to output 3.
  TMod_CPORT& port = *module->controlPorts[4 * 1 + 2];
  EXPECT_EQ(port.name, "2 to 3");
  EXPECT_EQ(port.description, "Route input 2 to output 3");
  BlockRig rig(*module, 44100, 256);
  rig.Post(port, 0, ControlValue::FromFloat(0.0f));
  FeedGroups(rig, *module);
  rig.Step();
  // The weight of the previous value, tau / (T + tau), is about 0.99774 here. After 256 frames the
  // gain has reached only about 0.44, so the whole block lies on the curve.
  const double b = 0.01 / (1.0 / 44100 + 0.01);
  for (uint32_t c = 0; c < 8; ++c) {
    for (uint32_t s = 0; s < 256; ++s) {
      // Input 3 is there in full from its diagonal gain, and input 2 is added along the glide. The
      // exponent is s + 1 because the event's own frame already takes the first step.
      const double expected = Level(2, c) + Level(1, c) * (1.0 - std::pow(b, s + 1));
      ASSERT_NEAR(rig.Output(16 + c)[s], expected, 1e-5) << c << " " << s;
    }
    EXPECT_EQ(rig.Output(8 + c)[100], Level(1, c));  // output 2 keeps its own input alone
  }
}

TEST(MatrixMixer, LineCopiesToEveryGroupAndSilencesAnUnlinkedChannel) {
  DriveHost host;
  const auto module = host.Make("1X4MATRIX");
  BlockRig rig(*module, 48000, 64);
  // The single input group feeds each output group, so losing channel 4 silences outputs 3, 11, 19
  // and 27.
  rig.DisconnectInput(3);
  // Filling the outputs with 9 first shows that silence is really written, not left over from a
  // cleared buffer.
  for (uint32_t k = 0; k < 32; ++k) std::fill(rig.Output(k).begin(), rig.Output(k).end(), 9.0f);
  FeedGroups(rig, *module);
  rig.Step();
  for (uint32_t k = 0; k < 32; ++k) {
    const float expected = k % 8 == 3 ? 0.0f : Level(0, k % 8);
    for (const float y : rig.Output(k)) ASSERT_EQ(y, expected) << k;
  }
  // With one input the port index is simply the output's, and the description says Mix where the
  // square mixer says Route.
  EXPECT_EQ(module->controlPorts[2]->name, "1 to 3");
  EXPECT_EQ(module->controlPorts[2]->description, "Mix input 1 to output 3");
}

TEST(MatrixMixer, UnfedOutputsAreSilentAndUnlinkedOnesUntouched) {
  DriveHost host;
  const auto module = host.Make("8X8MATRIX");
  BlockRig rig(*module, 44100, 64);
  // Input 42 reaches output 42 over the diagonal. The cross gains are closed by default, so no
  // other group can stand in for it.
  rig.DisconnectInput(8 * 5 + 2);  // nothing feeds output group 6, channel 3
  rig.DisconnectOutput(8 * 1 + 4);
  for (uint32_t k = 0; k < 64; ++k) std::fill(rig.Output(k).begin(), rig.Output(k).end(), 9.0f);
  FeedGroups(rig, *module);
  rig.Step();
  for (const float y : rig.Output(8 * 5 + 2)) ASSERT_EQ(y, 0.0f);
  for (const float y : rig.Output(8 * 1 + 4)) ASSERT_EQ(y, 9.0f);
}

TEST(MatrixMixer, CrossGainMovedWhileUnlinkedHoldsOnceLinked) {
  DriveHost host;
  const auto module = host.Make("4X4MATRIX");
  {
    // The first rig ends with this scope, so the module passes to a second rig with the gain it
    // was left with.
    BlockRig rig(*module, 44100, 64);
    for (uint32_t k = 0; k < 32; ++k) rig.DisconnectOutput(k);
    // Port 1 is input 1 to output 2. The event arrives while no output is linked, so there is
    // nothing to mix, yet it must still move the gain.
    rig.Post(*module->controlPorts[4 * 0 + 1], 7, ControlValue::FromFloat(0.0f));
    rig.Step();
  }
  BlockRig rig(*module, 44100, 64);
  FeedGroups(rig, *module);
  rig.Step();
  // The sum is exact from the first frame. A glide starting only now would have covered about
  // 0.135 of the way by frame 64.
  for (const float y : rig.Output(8)) ASSERT_EQ(y, Level(0, 0) + Level(1, 0));
}

// The variant is not always the group count: square variants 2 and 32 mean 4 and 16 groups. A
// square mixer has groups squared gains and 2 * groups hooks; a line mixer has one gain per group
// and groups + 1 hooks.
TEST(MatrixMixer, FamilyShapes) {
  const struct {
    bool square;
    uint32_t variant, groups, ports, hooks, width, height;
    const char* name;
    const char* presets;
  } cases[] = {
      {false, 4, 4, 4, 5, 1, 2, "1x4 Matrix Mixer", "ZN_MOD_MATRIX_1TO4"},
      {false, 16, 16, 16, 17, 2, 2, "1x16 Matrix Mixer", "ZN_MOD_MATRIX_1TO16"},
      {true, 2, 4, 16, 8, 1, 5, "4x4 Matrix Mixer", "ZN_MOD_MATRIX_4TO4"},
      {true, 8, 8, 64, 16, 2, 9, "8x8 Matrix Mixer", "ZN_MOD_MATRIX_8TO8"},
      {true, 32, 16, 256, 32, 2, 9, "16x16 Matrix Mixer", "ZN_MOD_MATRIX_16TO16"},
  };
  for (const auto& c : cases) {
    DriveHost host;
    // The cast gives both branches a common type, since pointers to the two module classes do not
    // convert to each other.
    const std::unique_ptr<TModule> module =
        c.square ? std::unique_ptr<TModule>(std::make_unique<TModule_MATRIX_NTON>(host.callback(), c.variant))
                 : std::make_unique<TModule_MATRIX_1TON>(host.callback(), c.variant);
    EXPECT_EQ(module->identity.name, c.name);
    EXPECT_EQ(module->presets->typeId, c.presets);
    EXPECT_EQ(module->controlPorts.size(), c.ports);
    EXPECT_EQ(module->audioOutputs.size(), 8 * c.groups);
    EXPECT_EQ(module->audioInputs.size(), c.square ? 8 * c.groups : 8);
    EXPECT_EQ(module->hookSlots.size(), c.hooks);
    EXPECT_EQ(module->identity.panelWidth, c.width);
    EXPECT_EQ(module->identity.panelHeight, c.height);
    // Index 8 * 2 + 6 is the third group's seventh channel; names count from 1.
    EXPECT_EQ(module->audioOutputs[8 * 2 + 6]->name, "Output 3 (channel 7)");
    EXPECT_EQ(module->hookSlots.back()->name, "Output " + std::to_string(c.groups));
    EXPECT_EQ(module->hookSlots[0]->name, c.square ? "Input 1" : "All inputs");
  }
}

}  // namespace
