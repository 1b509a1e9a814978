/*
 * Builds processing modules from descriptions, plays blocks through them and compares the outputs
 * with samples worked out in the tests. A test fills the inputs, posts control values at chosen
 * frames, calls Step() for each block and reads the outputs; a post counts for the Step() that
 * follows it. Ramps and fades run over several blocks, so the tests carry their own copy of the
 * ramp along and check it frame by frame. Other tests look at the names, ports, snapshot and panel
 * of a module without playing audio.
 */
#include "framework/processing_module.h"

#include <gmock/gmock.h>
#include <tinyxml.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/framework/test_gain.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::HostRig;
using kd::test::TestGain;
using testing::ElementsAre;

class ProcessingFrameTest : public testing::Test {
 protected:
  // Each channel gets the same sine shifted by 7 frames, so a channel that reads or writes the
  // wrong buffer gives different samples. Frame 0 of channel 2, for instance, holds sin(1.4).
  ProcessingFrameTest() : module(host.callback), rig(module, 48000, 64) {
    for (uint32_t n = 0; n < 8; ++n) {
      for (uint32_t i = 0; i < 64; ++i) rig.Input(n)[i] = std::sin(0.1f * static_cast<float>(i + 7 * n));
    }
  }
  // The order of these members matters: the module is built with the host's callback and the rig
  // with the module, and they are destroyed the other way round.
  HostRig host;
  TestGain module;
  BlockRig rig;
};

TEST_F(ProcessingFrameTest, DescriptionBuildsTheModule) {
  const TMod_IDC& id = module.identity;
  EXPECT_EQ(id.name, "Test Gain");
  EXPECT_EQ(id.maker, "Ostrel");
  EXPECT_EQ(id.kind, MODULE_PROCESSOR);
  EXPECT_EQ(id.versionHigh, 1u);
  EXPECT_EQ(id.controlPortCount, 2u);
  EXPECT_EQ(id.hookSlotCount, 2u);
  EXPECT_EQ(id.panelWidth, 1u);
  EXPECT_EQ(id.ownPanelHeight, 1u);
  EXPECT_TRUE(id.hasOwnPanel);
  EXPECT_TRUE(id.inPlace);
  ASSERT_EQ(module.controlPorts.size(), 2u);
  EXPECT_EQ(module.controlPorts[1].get(), module.cutPort);
  EXPECT_EQ(module.cutPort->name, "Bypass");
  EXPECT_EQ(module.audioInputs[0]->name, "Input (channel 1)");
  EXPECT_EQ(module.audioOutputs[7]->name, "Output (channel 8)");
  EXPECT_EQ(module.hookSlots[0]->name, "All inputs");
  EXPECT_EQ(module.hookSlots[1]->name, "All outputs");
  EXPECT_EQ(module.hookSlots[1]->channelCount, 8u);
  ASSERT_NE(module.presets, nullptr);
  EXPECT_EQ(module.presets->typeId, "ZN_MOD_TESTGAIN");
  EXPECT_EQ(module.presets->presetLayout, "AA");
  ASSERT_NE(module.snapshot, nullptr);
  EXPECT_EQ(module.snapshot->cells[0], ControlValue::FromFloat(0.5f));  // the defaults
  EXPECT_EQ(module.snapshot->cells[1], ControlValue::FromUInt(0));
  EXPECT_THAT(host.calls, ElementsAre("register Presets", "register Gain", "register Bypass"));
}

// Stereo and wider groups are named after their channels; a single port plainly.
TEST(ProcessingFrameNames, GroupSizes) {
  const ProcessingModuleDescription sizes[] = {
      {.name = "Mono", .inputs = 1, .outputs = 1},
      {.name = "Stereo", .inputs = 2, .outputs = 2},
      {.name = "Triple", .inputs = 3, .outputs = 3},
  };
  const std::vector<std::vector<std::string>> expected = {
      {"Input"},
      {"Input (left)", "Input (right)"},
      {"Input (channel 1)", "Input (channel 2)", "Input (channel 3)"}};
  HostRig host;
  for (size_t k = 0; k < std::size(sizes); ++k) {
    TProcessingModule module(host.callback, sizes[k]);
    std::vector<std::string> names;
    for (const auto& port : module.audioInputs) names.push_back(port->name);
    EXPECT_EQ(names, expected[k]);
    EXPECT_EQ(module.audioOutputs.back()->name.substr(0, 6), "Output");
  }
}

TEST_F(ProcessingFrameTest, AtRestTheOutputIsTheWetSignalAlone) {
  // A NaN survives any addition and even a multiplication by zero, and it never compares equal. An
  // output that mixes in its old contents, at whatever weight, therefore fails below.
  for (uint32_t n = 0; n < 8; ++n) rig.Output(n).assign(64, std::nanf(""));  // left over in the buffers
  rig.Step();
  for (uint32_t n = 0; n < 8; ++n) {
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(rig.Output(n)[i], rig.Input(n)[i] * 0.5f) << n << " " << i;
  }
}

TEST_F(ProcessingFrameTest, BypassCrossfadesEveryChannelIn9ms) {
  // With equal inputs one expected sample serves all eight channels, and the channels can be
  // compared with each other bit for bit.
  for (uint32_t n = 1; n < 8; ++n) rig.Input(n) = rig.Input(0);  // the same input everywhere
  const uint32_t k = 5;
  const float step = static_cast<float>(0.01 * 11100.0 / 48000.0);
  rig.Post(*module.cutPort, k, ControlValue::FromUInt(1));
  std::vector<int> bypassed_blocks;
  float b = 0.0f;
  for (uint32_t block = 0; block < 10; ++block) {
    rig.Step();
    for (uint32_t i = 0; i < 64; ++i) {
      const uint32_t frame = block * 64 + i;
      // The ramp steps before the frame is mixed. At 0.0023125 a frame the fade takes 433 steps:
      // frame 5 already plays with b = 0.0023, and b reaches 1 at frame 437, which is frame 53 of
      // block 6.
      if (frame >= k) b = std::min(1.0f, b + step);
      const float x = rig.Input(0)[i];
      const float expected = b * x + (1.0f - b) * (x * 0.5f);
      for (uint32_t n = 0; n < 8; ++n) {
        ASSERT_NEAR(rig.Output(n)[i], expected, 1e-5f) << "channel " << n << " frame " << frame;
        ASSERT_EQ(rig.Output(n)[i], rig.Output(0)[i]);
      }
    }
  }
  // 432.4 frames: the fade ends in block 6; afterwards the outputs are the inputs.
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(rig.Output(n), rig.Input(n));
}

// All channels must hear the same gain at the same frame. If the ramp ran on from one channel to
// the next, channel 1 would begin a block with the gain that channel 0 had at its end.
TEST_F(ProcessingFrameTest, EveryChannelReplaysAMovingParameter) {
  for (uint32_t n = 1; n < 8; ++n) rig.Input(n) = rig.Input(0);
  // The gain's range of 2 in 10 ms: a step of 0.01 x 10000 x 2 / 48000 a frame, from its event's frame on.
  const float step = static_cast<float>(0.01 * 10000.0 * 2.0 / 48000.0);
  rig.Post(*module.controlPorts[0], 10, ControlValue::FromFloat(1.5f));
  float gain = 0.5f;
  // The way from 0.5 to 1.5 takes 240 steps. Three blocks end at frame 191, after 182 steps and
  // with the gain near 1.26, so the ramp is still moving in the last block.
  for (uint32_t block = 0; block < 3; ++block) {
    rig.Step();
    for (uint32_t i = 0; i < 64; ++i) {
      if (block * 64 + i >= 10) gain = std::min(1.5f, gain + step);
      for (uint32_t n = 0; n < 8; ++n) {
        ASSERT_NEAR(rig.Output(n)[i], rig.Input(0)[i] * gain, 1e-5f) << n << " " << block * 64 + i;
      }
    }
  }
}

TEST_F(ProcessingFrameTest, ParametersFollowWhileBypassedAndDoNotRampAfterwards) {
  rig.Post(*module.cutPort, 0, ControlValue::FromUInt(1));
  // Ten blocks are 640 frames and the fade needs 433, so the gain change below reaches a module
  // that is fully bypassed.
  for (int block = 0; block < 10; ++block) rig.Step();
  rig.Post(*module.controlPorts[0], 3, ControlValue::FromFloat(2.0f));
  rig.Step();
  EXPECT_EQ(module.controlPorts[0]->Value(), ControlValue::FromFloat(2.0f));
  EXPECT_EQ(rig.Output(2), rig.Input(2));

  rig.Post(*module.cutPort, 0, ControlValue::FromUInt(0));
  for (int block = 0; block < 10; ++block) rig.Step();
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(rig.Output(3)[i], rig.Input(3)[i] * 2.0f);
  EXPECT_TRUE(module.gain().IsSettled());
}

TEST_F(ProcessingFrameTest, UnconnectedOutputsAreSkippedButValuesStayCurrent) {
  for (uint32_t n = 0; n < 8; ++n) {
    rig.DisconnectOutput(n);
    rig.Output(n).assign(64, 9.0f);
  }
  rig.Post(*module.controlPorts[0], 0, ControlValue::FromFloat(1.5f));
  rig.Step();
  // With no output to compute, the event must still be applied, or the port would keep its old
  // 0.5.
  EXPECT_EQ(module.controlPorts[0]->Value(), ControlValue::FromFloat(1.5f));
  for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(rig.Output(n), std::vector<float>(64, 9.0f));
}

// Between two blocks an output leaves the patch, another gets a new buffer and an input goes; then the
// output and the input come back. Each block plays through the ports as they stand, with up to eight linked outputs and
// with more.
TEST(ProcessingFrameLinks, EachBlockFollowsThePortsAsTheyStand) {
  for (const uint32_t channels : {2u, 8u, 12u}) {
    SCOPED_TRACE(channels);
    HostRig host;
    TestGain module(host.callback, channels);
    BlockRig rig(module, 48000, 64);
    // Each input holds its own constant (1, 2, 3 and so on), so half of it tells which input an
    // output was computed from.
    for (uint32_t n = 0; n < channels; ++n) rig.Input(n).assign(64, 1.0f + static_cast<float>(n));
    rig.Step();
    for (uint32_t n = 0; n < channels; ++n)
      EXPECT_EQ(rig.Output(n), std::vector<float>(64, 0.5f * (1.0f + static_cast<float>(n))));

    const uint32_t last = channels - 1;
    rig.DisconnectOutput(last);
    rig.Output(last).assign(64, 9.0f);
    std::vector<float> moved(64, 7.0f);
    rig.Output(0).assign(64, 9.0f);
    // The port writes through this raw pointer in the steps that follow, so the vector must not be
    // resized or destroyed before the last of them.
    module.audioOutputs[0]->SetBuffer(moved.data());
    rig.DisconnectInput(1);
    rig.Step();
    EXPECT_EQ(moved, std::vector<float>(64, 0.5f));
    EXPECT_EQ(rig.Output(0), std::vector<float>(64, 9.0f)) << "the old buffer is no longer written";
    EXPECT_EQ(rig.Output(last), std::vector<float>(64, 9.0f)) << "an output off the patch is left alone";
    // With two channels output 1 is also the last one: it is off the patch and still holds the 9.0
    // marker.
    if (last != 1) {
      EXPECT_EQ(rig.Output(1), std::vector<float>(64, 0.0f)) << "an unlinked input is silence";
    }

    // Only the connection flag is set, with no new buffer, so the port must go on with the one it
    // had. In the run with two channels this also checks the returned input, since output 1 has to
    // be 0.5 x 2.
    module.audioOutputs[last]->SetConnected(true);
    module.audioInputs[1]->SetConnected(true);
    rig.Step();
    EXPECT_EQ(rig.Output(last), std::vector<float>(64, 0.5f * (1.0f + static_cast<float>(last))));
  }
}

TEST_F(ProcessingFrameTest, InPlaceBuffersAndMissingInputs) {
  rig.ShareBuffer(0);
  rig.DisconnectInput(1);
  const std::vector<float> in = rig.Input(0);
  rig.Step();
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(rig.Input(0)[i], in[i] * 0.5f);
    EXPECT_EQ(rig.Output(1)[i], 0.0f);
  }
}

// A panel that the GUI would build; it records what the module tells it.
class RecordingPanel : public ModulePanel {
 public:
  explicit RecordingPanel(std::vector<std::string>& log) : log_(log) {}
  void PowerOn() override { log_.push_back("power on"); }
  void PowerOff() override { log_.push_back("power off"); }
  void EnterPerformanceMode() override { log_.push_back("perform"); }
  void ExitPerformanceMode() override { log_.push_back("edit"); }
  int LoadXMLState(const TiXmlElement&) override { return 0; }
  std::unique_ptr<TiXmlElement> SaveXMLState() override { return nullptr; }
  void RefreshTick(uint64_t) override {}

 private:
  std::vector<std::string>& log_;
};

TEST_F(ProcessingFrameTest, PanelIsBuiltOnceAndRebuiltAfterDestruction) {
  std::vector<std::string> log;
  int built = 0;
  // The maker is not tied to one module and refers to locals of this test, so it has to be
  // replaced before the test ends.
  SetPanelMaker([&](TModule&) {
    ++built;
    return std::make_unique<RecordingPanel>(log);
  });
  ModulePanel* first = module.GetGUI();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(module.GetGUI(), first);
  module.PowerOn();
  module.EnterPerformanceMode();
  EXPECT_TRUE(module.performanceMode);
  module.DestroyGUI();
  EXPECT_EQ(module.panel, nullptr);
  EXPECT_NE(module.GetGUI(), nullptr);
  EXPECT_EQ(built, 2);
  // DestroyGUI() adds no entry, and neither does the second panel: one built after PowerOn() and
  // EnterPerformanceMode() is not sent those calls again.
  EXPECT_THAT(log, ElementsAre("power on", "perform"));

  module.DestroyGUI();
  SetPanelMaker([](TModule&) -> std::unique_ptr<ModulePanel> { throw std::runtime_error("no skin"); });
  EXPECT_EQ(module.GetGUI(), nullptr);  // logged as "MOD TESTGAIN GET GUI"; the module works on
  SetPanelMaker(nullptr);
}

}  // namespace

namespace {

constexpr ParameterDescription kShapedParameters[] = {
    {.name = "Volume",
     .description = "",
     .value = -6.0f,
     .lower = -150.0f,
     .upper = 0.0f,
     .unit = UNIT_DECIBEL,
     .law = ParameterLaw::Fader,
     .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>},
    {.name = "Cutoff",
     .description = "",
     .value = 1000.0f,
     .lower = 20.0f,
     .upper = 20000.0f,
     .unit = UNIT_HERTZ,
     .law = ParameterLaw::Log},
    {.name = "Pan",
     .description = "",
     .value = 0.5f,
     .lower = 0.0f,
     .upper = 1.0f,
     .law = ParameterLaw::Pan,
     .detent = ParameterDetent{0.5f, 0.009f, 10}},
    {.name = "Drive",
     .description = "",
     .value = 2.0f,
     .lower = 1.0f,
     .upper = 9.0f,
     .adjust = [](TMod_CPORT& port) { port.displayUpper = ControlValue::FromFloat(90.0f); }},
};

TEST(ProcessingFrameLaws, ShapeThePortsAndTheSnapshot) {
  HostRig host;
  TProcessingModule module(host.callback,
                           {.name = "Shaped", .bypass = false, .parameters = kShapedParameters});
  ASSERT_EQ(module.controlPorts.size(), 4u);
  EXPECT_EQ(module.cutPort, nullptr);
  const TMod_CPORT& volume = *module.controlPorts[0];
  EXPECT_EQ(volume.lower, ControlValue::FromFloat(0));
  EXPECT_EQ(volume.UserUpper(), ControlValue::FromFloat(1));
  EXPECT_EQ(volume.curveLower, ControlValue::FromFloat(-150));
  EXPECT_EQ(volume.displayLower, ControlValue::FromFloat(-150));
  ASSERT_NE(volume.envelope, nullptr);
  // The envelope works in decibels, so it starts at -6 and not at the control position.
  EXPECT_EQ(volume.envelope->Value(), ControlValue::FromFloat(-6));
  // Pan text counts from the centre: 0.25 lies half way from 0.5 to 0, hence 50 percent left.
  EXPECT_EQ(module.controlPorts[2]->Text(ControlValue::FromFloat(0.25f)), "50.00% left");
  EXPECT_EQ(module.controlPorts[2]->displayUpper, ControlValue::FromFloat(100));
  EXPECT_TRUE(module.controlPorts[2]->flags & CPF_DETENT);
  EXPECT_EQ(module.controlPorts[3]->displayUpper, ControlValue::FromFloat(90));

  // The snapshot holds control positions: -6 dB lies at 0.96 of the range, on the fader's top segment.
  ASSERT_NE(module.snapshot, nullptr);
  // -6 dB is (150 - 6) / 150 = 0.96 of the range. The range's top quarter takes the upper half of
  // the control's travel, which puts the position at 0.92.
  EXPECT_NEAR(module.snapshot->cells[0].AsFloat(), 0.5f + (0.96f - 0.75f) * 2.0f, 1e-6f);
  // The law maps 20 Hz to log10(1) = 0 and 20000 Hz to log10(10) = 1; 1000 Hz lands near 0.159.
  EXPECT_NEAR(module.snapshot->cells[1].AsFloat(), std::log10(9.0 * (1000.0 - 20.0) / 19980.0 + 1.0), 1e-6);
  EXPECT_EQ(module.snapshot->cells[2], ControlValue::FromFloat(0.5f));
}

}  // namespace
