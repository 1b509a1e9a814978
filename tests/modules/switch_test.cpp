// The switches against their crossfade: path 1 selected when new, a 5 ms linear crossfade from the event's
// own frame, a position past the last path fading everything out, the per-path gains of the large switches,
// the position shown from 1, and a position restored with no event.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>

#include "drive_host.h"
#include "group_feed.h"
#include "modules/control/routers/switches.h"
#include "modules/module_catalogue.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

using kd::test::FeedGroups;
using kd::test::Level;

// One small and one large switch of each direction are tried without posting an event, so what is
// heard is the position a new module starts with.
TEST(Switch, NewSwitchesSelectPathOne) {
  for (const char* id : {"4TO1SWITCH", "16TO1SWITCH"}) {
    DriveHost host;
    const auto module = host.Make(id);
    BlockRig rig(*module, 44100, 64);
    FeedGroups(rig, *module);
    rig.Step();
    for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(rig.Output(c)[20], Level(0, c)) << id;
  }
  // These switches work the other way round: one group of eight inputs goes to one of several
  // groups of eight outputs. Path 1 is outputs 0 to 7, and the others must be silent.
  for (const char* id : {"4WAYSWITCH", "8WAYSWITCH"}) {
    DriveHost host;
    const auto module = host.Make(id);
    BlockRig rig(*module, 44100, 64);
    FeedGroups(rig, *module);
    rig.Step();
    for (uint32_t k = 0; k < module->audioOutputs.size(); ++k)
      EXPECT_EQ(rig.Output(k)[20], k < 8 ? Level(0, k) : 0.0f) << id << " " << k;
  }
}

TEST(Switch, CrossfadesInFiveMillisecondsFromTheEventsFrame) {
  DriveHost host;
  const auto module = host.Make("2TO1SWITCH");
  TMod_CPORT& position = *module->controlPorts[0];
  BlockRig rig(*module, 44100, 512);
  // The stored position counts from 0, so 1 selects path 2, which the port shows as "2".
  rig.Post(position, 30, ControlValue::FromUInt(1));
  rig.Post(position, 400, ControlValue::FromUInt(1));  // already selected: changes nothing
  FeedGroups(rig, *module);
  rig.Step();
  // The mix grows by about 0.004535 per frame and would reach 1 after 220.5 frames, so the 221st
  // step completes it.
  const double step = 200.0 / 44100.0;  // 221 frames
  for (uint32_t c = 0; c < 8; ++c) {
    const std::vector<float>& out = rig.Output(c);
    for (uint32_t s = 0; s < 30; ++s) ASSERT_EQ(out[s], Level(0, c));
    for (uint32_t m = 0; m < 220; ++m) {
      // The event's own frame takes the first step, hence m + 1: frame 30 is already mixed at
      // 0.0045. The loop ends at a mix of 0.9977, and from frame 251 the new path must be exact.
      const double mix = (m + 1) * step;
      ASSERT_NEAR(out[30 + m], Level(0, c) * (1.0 - mix) + Level(1, c) * mix, 2e-5) << c << " " << m;
    }
    for (uint32_t s = 251; s < 512; ++s) ASSERT_EQ(out[s], Level(1, c));
  }
  EXPECT_EQ(position.Value().AsUInt(), 1u);
  EXPECT_EQ(position.Text(position.Value()), "2");
}

TEST(Switch, PositionPastTheLastPathSilences) {
  DriveHost host;
  const auto module = host.Make("2WAYSWITCH");
  BlockRig rig(*module, 48000, 512);
  // The two paths are positions 0 and 1, so 2 selects neither.
  rig.Post(*module->controlPorts[0], 0, ControlValue::FromUInt(2));
  FeedGroups(rig, *module);
  rig.Step();
  // At 48000 Hz the fade lasts 240 frames, so frame 300 lies after its end.
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(rig.Output(k)[300], 0.0f) << k;
  // The port keeps the position as posted and does not pull it back to the last path.
  EXPECT_EQ(module->controlPorts[0]->Value().AsUInt(), 2u);
}

TEST(Switch, LargeSwitchesGainEachPath) {
  DriveHost host;
  const auto module = host.Make("8TO1SWITCH");
  // Port 0 is the position and ports 1 to 8 are the gains, so port k belongs to path k, which is
  // selected by position k - 1.
  ASSERT_EQ(module->controlPorts.size(), 9u);
  EXPECT_EQ(module->controlPorts[3]->name, "Gain 3");
  Settle(*module, 1, -150.0f);
  BlockRig rig(*module, 44100, 64);
  FeedGroups(rig, *module);
  rig.Step();
  // The bottom of the gain range is true silence, not the tiny factor that -150 dB would work out
  // to.
  EXPECT_EQ(rig.Output(2)[10], 0.0f);
  Settle(*module, 1, 0.0f);
  rig.Step();
  // The exact level at frame 10 shows that Settle leaves no glide behind, even on a module that is
  // already running.
  EXPECT_EQ(rig.Output(2)[10], Level(0, 2));
}

// A path's gain glides with its 10 ms RC while another path is selected, so that selecting the path later
// plays it at the gain reached: at 44.1 kHz the gain falls to (tau / (T + tau))^n after n frames.
TEST(Switch, GainOfAnUnselectedPathGlidesMeanwhile) {
  for (const bool toOne : {true, false}) {
    const char* id = toOne ? "8TO1SWITCH" : "8WAYSWITCH";
    DriveHost host;
    const auto module = host.Make(id);
    BlockRig rig(*module, 44100, 64);
    FeedGroups(rig, *module);
    rig.Post(*module->controlPorts[2], 0, ControlValue::FromFloat(-150.0f));  // Gain 2, path 2 unselected
    for (int block = 0; block < 40; ++block) {
      // Path 2 is selected 640 frames after its gain began to fall. The 221-frame crossfade is
      // long over when the last block is compared.
      if (block == 10) rig.Post(*module->controlPorts[0], 0, ControlValue::FromUInt(1));
      ASSERT_EQ(rig.Step(), 0);
    }
    const double tau = 0.01, b = tau / (1.0 / 44100 + tau);
    // All 2560 frames count, which leaves a gain of about 0.003. A glide that began only at the
    // selection would have run 1920 frames and stand at about 0.013.
    const double gain = std::pow(b, 40 * 64);
    for (uint32_t c = 0; c < 8; ++c) {
      // An eight-to-one switch brings path 2 to the shared outputs with the second group's levels.
      // An eight-way switch sends the single input group to outputs 8 to 15.
      const uint32_t out = toOne ? c : 8 + c;
      const double level = toOne ? Level(1, c) : Level(0, c);
      // The tolerance is a thousandth of the expected value, because a fixed one could hide an
      // error in so small a level.
      EXPECT_NEAR(rig.Output(out)[63], level * gain, 1e-3 * level * gain) << id << " " << c;
    }
  }
}

TEST(Switch, RestoredPositionPlaysFromConnect) {
  DriveHost host;
  const auto module = host.Make("4TO1SWITCH");
  module->controlPorts[0]->SetValue(ControlValue::FromUInt(2));  // as a loaded file leaves it
  BlockRig rig(*module, 44100, 64);
  FeedGroups(rig, *module);
  rig.Step();
  // Frame 0 is compared, so the restored path must play at once and not fade in from path 1.
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(rig.Output(c)[0], Level(2, c));
}

TEST(Switch, FamilyShapes) {
  const struct {
    const char* id;
    // The port count also serves as the expected number of presets. It is 1 for the small switches
    // and 17 for those with sixteen paths, one position and sixteen gains.
    uint32_t ports, inputs, outputs, hooks, width, height;
    const char* firstHook;
  } cases[] = {{"2TO1SWITCH", 1, 16, 8, 3, 1, 1, "Input 1"},
               {"4WAYSWITCH", 1, 8, 32, 5, 2, 1, "All inputs"},
               {"16TO1SWITCH", 17, 128, 8, 17, 4, 2, "Input 1"},
               {"16WAYSWITCH", 17, 8, 128, 17, 4, 2, "All inputs"}};
  for (const auto& c : cases) {
    DriveHost host;
    const auto module = host.Make(c.id);
    EXPECT_EQ(module->controlPorts.size(), c.ports) << c.id;
    EXPECT_EQ(module->controlPorts[0]->name, "Position");
    EXPECT_EQ(module->presets->presetCount, c.ports) << c.id;
    EXPECT_EQ(module->audioInputs.size(), c.inputs) << c.id;
    EXPECT_EQ(module->audioOutputs.size(), c.outputs) << c.id;
    EXPECT_EQ(module->hookSlots.size(), c.hooks) << c.id;
    EXPECT_EQ(module->hookSlots[0]->name, c.firstHook) << c.id;
    EXPECT_EQ(module->identity.panelWidth, c.width) << c.id;
    EXPECT_EQ(module->identity.panelHeight, c.height) << c.id;
  }
}

}  // namespace

namespace {

TEST(Switch, FullStateRecallSelectsAtOnce) {
  DriveHost host;
  const auto stored = host.Make("8WAYSWITCH");
  stored->controlPorts[0]->SetValue(ControlValue::FromUInt(5));
  // Position 5 is path 6, and port 6 is that path's gain, so the record holds the selected path
  // silenced.
  Settle(*stored, 6, -150.0f);
  const auto record = stored->StorePreset(STORE_FULL_STATE, ZN_NONE);
  ASSERT_NE(record, nullptr);
  const auto recalled = host.Make("8WAYSWITCH");
  ASSERT_EQ(recalled->RecallPreset(RECALL_FULL_STATE, *record, ZN_NONE, kPostNow), 0);
  EXPECT_EQ(recalled->controlPorts[0]->Value().AsUInt(), 5u);
  BlockRig rig(*recalled, 44100, 64);
  FeedGroups(rig, *recalled);
  rig.Step();
  EXPECT_EQ(rig.Output(8 * 5 + 1)[0], 0.0f);  // path 6 at -150 dB
  // A crossfade from the new module's path 1 would still be heard here at frame 0, with over 99 %
  // of its level.
  EXPECT_EQ(rig.Output(1)[0], 0.0f);
}

}  // namespace
