// The ten concrete masters: what each is made of, the signal from the sound-card inputs through the patch to
// the sound-card outputs with its volumes, balances and mutes, the mute ramps, the glides, the event delays,
// the meters and the running lights.
#include <gmock/gmock.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/clock/clock.h"
#include "modules/masters/master_catalogue.h"
#include "modules/masters/multichannel_masters.h"
#include "support/base/rt_guard.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

using testing::HasSubstr;

// The rig with the master of a catalogue id, at a rate and block size.
class MasterRig : public PatchRig {
 public:
  explicit MasterRig(std::string_view id, uint32_t rate = 48000, uint32_t frames = 64)
      : PatchRig({.frames = frames, .sampleRate = rate}, FindMasterClass(id)->make) {}
};

TChannelMaster& Master(PatchRig& rig) { return static_cast<TChannelMaster&>(*rig.master); }

// Sound-card input c -> a unity scaler -> sound-card output c, for every channel.
void LinkEveryChannel(PatchRig& rig) {
  for (uint32_t c = 0; c < rig.master->outputPorts.size(); ++c) {
    auto& scale = rig.Add<TestScale>(1.0f);
    rig.Link(0, c, PatchRig::Uid(scale), 0);
    rig.Link(PatchRig::Uid(scale), 0, 0, c);
  }
}

// One block with every sound-card input at `level`: the engine fills its inputs afresh for every block, and
// the input stage scales them in place.
int StepFed(PatchRig& rig, float level) {
  for (uint32_t c = 0; c < rig.master->inputPorts.size(); ++c) {
    rig.EngineInput(c).assign(rig.token.frame_size, level);
  }
  return rig.Step();
}

// A port's value, and its envelope's without a ramp: what a loaded file does.
void Set(TMod_CPORT* port, ControlValue value) {
  ASSERT_NE(port, nullptr);
  port->SetValue(value);
  if (port->envelope) port->envelope->SetValue(value);
}

double Gain(double db) { return std::pow(10.0, db / 20.0); }
// The decibel envelopes read their gains from an interpolated table: within 0.035 dB down to -20 dB.
constexpr double kTableTolerance = 4e-3;
// The balance law: the side away from the position goes down, the centre keeps both at unity.
double LeftOf(double b) { return b >= 0.5 ? 1.0 - (b - 0.5) * 2.0 : 1.0; }
double RightOf(double b) { return b >= 0.5 ? 1.0 : 2.0 * b; }

// ---- What each master is made of
// ----------------------------------------------------------------------------

struct Identity {
  const char* id;
  const char* name;
  uint32_t channels, controls, hooks;
  const char* shortName;  // of the bitmaps and the presets type
  const char* alt;
  uint32_t width, height, inputWidth, inputHeight;
  bool clock;
  const char* firstControl;
  const char* lastControl;
  const char* lastOutput;
  const char* lastInput;
  const char* secondHook;
};

const Identity kIdentities[] = {
    {"MASTMUSE", "Stereo Multipurpose Master Module", 2, 4, 2, "STMUSE", "MAS_STMUSE_SMALL_BMP_ALT", 4, 2, 4,
     2, true, "Output Volume", "Input Balance", "Output (right)", "Input (right)", "All outputs"},
    {"QUADMUSE", "Dual-Stereo Clear-Path Master Module", 4, 8, 6, "QUADMUSE", "MAS_QUADMUSE_SMALL_BMP_ALT", 4,
     2, 4, 2, true, "Output Volume 1", "Input Balance 2", "Output 2 (right)", "Input 2 (right)", "Input 1"},
    {"OCTOMUSE", "Octo-Channel Clear-Path Master Module", 8, 32, 18, "OCTOMUSE",
     "MAS_OCTOCLKFREE_SMALL_BMP_ALT", 4, 4, 4, 3, true, "Output Volume 1", "Input Mute 8", "Output 8",
     "Input 8", "Input 1"},
    {"16MUSE", "16-Channel Clear-Path Master Module", 16, 64, 34, "16MUSE", "MAS_16CLKFREE_SMALL_BMP_ALT", 4,
     4, 4, 3, true, "Output Volume 1", "Input Mute 16", "Output 16", "Input 16", "Input 1"},
    {"32MUSE", "32-Channel Clear-Path Master Module", 32, 128, 66, "32MUSE", "MAS_32CLKFREE_SMALL_BMP_ALT", 4,
     5, 4, 4, true, "Output Volume 1", "Input Mute 32", "Output 32", "Input 32", "Input 1"},
    {"STCLKFREE", "Dual-Channel Clock-Free Master Module", 2, 4, 6, "STCLKFREE",
     "MAS_STCLKFREE_SMALL_BMP_ALT", 4, 2, 4, 2, false, "Output Volume 1", "Input Volume 2", "Output 2",
     "Input 2", "Input 1"},
    {"QUADCLKFREE", "Quad-Channel Clock-Free Master Module", 4, 8, 10, "QUADCLKFREE",
     "MAS_QUADCLKFREE_SMALL_BMP_ALT", 4, 2, 4, 2, false, "Output Volume 1", "Input Volume 4", "Output 4",
     "Input 4", "Input 1"},
    {"OCTOCLKFREE", "Octo-Channel Clock-Free Master Module", 8, 32, 18, "OCTOCLKFREE",
     "MAS_OCTOCLKFREE_SMALL_BMP_ALT", 4, 3, 4, 3, false, "Output Volume 1", "Input Mute 8", "Output 8",
     "Input 8", "Input 1"},
    {"16CLKFREE", "16-Channel Clock-Free Master Module", 16, 64, 34, "16CLKFREE",
     "MAS_16CLKFREE_SMALL_BMP_ALT", 4, 3, 4, 3, false, "Output Volume 1", "Input Mute 16", "Output 16",
     "Input 16", "Input 1"},
    {"32CLKFREE", "32-Channel Clock-Free Master Module", 32, 128, 66, "32CLKFREE",
     "MAS_32CLKFREE_SMALL_BMP_ALT", 4, 4, 4, 4, false, "Output Volume 1", "Input Mute 32", "Output 32",
     "Input 32", "Input 1"},
};

class MasterIdentity : public testing::TestWithParam<Identity> {};

TEST_P(MasterIdentity, PortsSlotsAndNamesAsTheCatalogueMemberIs) {
  const Identity& row = GetParam();
  MasterRig rig(row.id);
  TChannelMaster& master = Master(rig);
  const TMod_IDC& id = master.identity;
  EXPECT_EQ(id.name, row.name);
  EXPECT_EQ(id.maker, "Ostrel");
  EXPECT_EQ(id.kind, MODULE_MASTER);
  EXPECT_EQ(id.smallBitmap, "MAS_" + std::string(row.shortName) + "_SMALL_BMP");
  EXPECT_EQ(master.GetAltSmallBitmapName(), row.alt);
  EXPECT_EQ(id.audioInputCount, row.channels);
  EXPECT_EQ(id.audioOutputCount, row.channels);
  EXPECT_EQ(id.hasOwnClock, row.clock);
  EXPECT_EQ(master.MasterClock() != nullptr, row.clock);
  EXPECT_EQ(master.TempoPort() != nullptr, row.clock);
  EXPECT_EQ(std::vector<uint32_t>({id.ownPanelWidth, id.ownPanelHeight, id.panelWidth, id.panelHeight}),
            std::vector<uint32_t>({row.width, row.height, row.width, row.height}));
  EXPECT_EQ(master.GetInputPanelWidth(), row.inputWidth);
  EXPECT_EQ(master.GetInputPanelHeight(), row.inputHeight);

  ASSERT_EQ(master.controlPorts.size(), row.controls);
  EXPECT_EQ(master.controlPorts.front()->name, row.firstControl);
  EXPECT_EQ(master.controlPorts.back()->name, row.lastControl);
  ASSERT_TRUE(master.presets);
  EXPECT_EQ(master.presets->typeId, "MAS_" + std::string(row.shortName) + "_PID");
  ASSERT_EQ(master.outputPorts.size(), row.channels);
  ASSERT_EQ(master.patchOutputPorts.size(), row.channels);
  ASSERT_EQ(master.inputPorts.size(), row.channels);
  EXPECT_EQ(master.outputPorts.back()->name, row.lastOutput);
  EXPECT_EQ(master.patchOutputPorts.back()->name, row.lastOutput);
  EXPECT_NE(master.outputPorts.back(), master.patchOutputPorts.back());
  EXPECT_EQ(master.inputPorts.back()->name, row.lastInput);

  ASSERT_EQ(master.hookSlots.size(), row.hooks);
  EXPECT_EQ(master.hookSlots[0]->name, "All inputs");
  EXPECT_EQ(master.hookSlots[1]->name, row.secondHook);
  EXPECT_EQ(master.hookSlots[row.hooks / 2]->name, "All outputs");
  EXPECT_EQ(master.hookSlots[row.hooks / 2]->kind, HOOK_OUTPUTS);
  for (const auto& slot : master.hookSlots) EXPECT_TRUE(slot) << row.id;

  // Every volume reads "-inf" at its bottom and is unity at its default; a file's snapshot holds the
  // defaults.
  TMod_CPORT& volume = master.VolumePort(SIDE_INPUT, 0);
  EXPECT_THAT(volume.Text(ControlValue::FromFloat(-150.0f)), HasSubstr("-inf"));
  EXPECT_EQ(volume.Value().AsFloat(), 0.0f);
  EXPECT_EQ(volume.unit, UNIT_DECIBEL);
  EXPECT_TRUE(master.snapshot);
}

INSTANTIATE_TEST_SUITE_P(TenMasters, MasterIdentity, testing::ValuesIn(kIdentities),
                         [](const auto& info) { return "M" + std::string(info.param.id); });

TEST(MasterTexts, DescriptionsOfTheControls) {
  MasterRig stereo("MASTMUSE");
  EXPECT_EQ(
      stereo.master->controlPorts[2]->description,
      "This is the global master input volume. Range: [-inf,0dB-FS] (with 0dB-FS being the maximum dynamic "
      "range provided by the actual audio output signal bitdepth)");
  EXPECT_EQ(
      stereo.master->controlPorts[1]->description,
      "Stereo balance between left and right audio output channels. This parameter is effective only when "
      "the module is in Stereo mode.");
  EXPECT_EQ(stereo.master->controlPorts[1]->Text(ControlValue::FromFloat(0.5f)), "Center");
  MasterRig dual("QUADMUSE");
  EXPECT_EQ(dual.master->controlPorts[7]->description,
            "Stereo balance between left and right of channel 2. This parameter is effective only when the "
            "channel is in stereo mode.");
  EXPECT_EQ(dual.master->outputPorts[2]->group, 1u);
  EXPECT_EQ(dual.master->outputPorts[3]->channel, 1u);
  MasterRig quad("QUADCLKFREE");
  EXPECT_EQ(
      quad.master->controlPorts[5]->description,
      "This is the master volume for input channel 2. Range: [-inf,0dB-FS] (with 0dB-FS being the maximum "
      "dynamic range provided by the actual audio input signal bitdepth)");
  EXPECT_EQ(quad.master->inputPorts[3]->group, 3u);
  MasterRig octo("OCTOCLKFREE");
  EXPECT_EQ(octo.master->controlPorts[9]->name, "Output Mute 2");
  EXPECT_EQ(octo.master->controlPorts[9]->description,
            "This control allows to mute channel 2 without changing its gain.");
  EXPECT_EQ(octo.master->controlPorts[9]->type, CPT_MUTE);
  EXPECT_EQ(
      octo.master->identity.description,
      "This Master module has got no internal clock. It is used for audio patches without a centralized "
      "clock source and up to 8 input and 8 output audio channels.");
}

// ---- The signal
// ---------------------------------------------------------------------------------------------

class MasterSignal : public testing::TestWithParam<const char*> {};

// Each channel's input volume, balance and mute, then its output ones, multiply the signal, whatever the
// master's grouping; the block allocates nothing.
TEST_P(MasterSignal, CarriesEachChannelWithItsVolumesBalancesAndMutes) {
  MasterRig rig(GetParam());
  TChannelMaster& master = Master(rig);
  const MASTER_LAYOUT& layout = master.Layout();
  LinkEveryChannel(rig);
  const uint32_t channels = master.Channels();
  const auto group = [&](uint32_t c) { return layout.pairs ? c / 2 : c; };
  const auto outDb = [](uint32_t g) { return -1.0 - 1.5 * (g % 8); };
  const auto inDb = [](uint32_t g) { return -2.0 * (g % 5); };
  for (uint32_t g = 0; g < layout.groups; ++g) {
    Set(&master.VolumePort(SIDE_OUTPUT, g), ControlValue::FromFloat(static_cast<float>(outDb(g))));
    Set(&master.VolumePort(SIDE_INPUT, g), ControlValue::FromFloat(static_cast<float>(inDb(g))));
    if (layout.pairs) {
      Set(master.BalancePort(SIDE_OUTPUT, g), ControlValue::FromFloat(0.25f));
      Set(master.BalancePort(SIDE_INPUT, g), ControlValue::FromFloat(0.75f));
    }
  }
  const uint32_t outMuted = 1, inMuted = channels - 1;
  if (layout.mutes) {
    Set(master.MutePort(SIDE_OUTPUT, outMuted), ControlValue::FromUInt(1));
    Set(master.MutePort(SIDE_INPUT, inMuted), ControlValue::FromUInt(1));
  }
  ASSERT_EQ(rig.Build(), 0u);
  // The engine fills its inputs afresh for every block; the input stage scales them in place.
  const auto step = [&] {
    for (uint32_t c = 0; c < channels; ++c) rig.EngineInput(c).assign(64, 0.5f + 0.01f * c);
    return rig.Step();
  };

  // The balances glide in with 5 ms; after 0.4 s every gain rests.
  for (int block = 0; block < 300; ++block) ASSERT_EQ(step(), 0);
  for (uint32_t c = 0; c < channels; ++c) rig.EngineInput(c).assign(64, 0.5f + 0.01f * c);
  {
    RtGuard guard;
    ASSERT_EQ(rig.Step(), 0);
  }
  for (uint32_t c = 0; c < channels; ++c) {
    double expected = (0.5 + 0.01 * c) * Gain(inDb(group(c))) * Gain(outDb(group(c)));
    if (layout.pairs) expected *= (c % 2 ? RightOf(0.75) * RightOf(0.25) : LeftOf(0.75) * LeftOf(0.25));
    if (layout.mutes && (c == outMuted || c == inMuted)) expected = 0.0;
    for (uint32_t i = 0; i < 64; i += 21) {
      EXPECT_NEAR(rig.EngineOutput(c)[i], expected, kTableTolerance * expected + 1e-9)
          << "channel " << c << " frame " << i;
    }
  }
  EXPECT_EQ(
      master.BalancePort(SIDE_OUTPUT, 0) ? master.BalancePort(SIDE_OUTPUT, 0)->Value().AsFloat() : 0.25f,
      0.25f);
}

INSTANTIATE_TEST_SUITE_P(TenMasters, MasterSignal,
                         testing::Values("MASTMUSE", "QUADMUSE", "OCTOMUSE", "16MUSE", "32MUSE", "STCLKFREE",
                                         "QUADCLKFREE", "OCTOCLKFREE", "16CLKFREE", "32CLKFREE"),
                         [](const auto& info) { return "M" + std::string(info.param); });

// One patch output wired to both sides of a pair: each side gets its own balance gain, once.
TEST(MasterSignal, OneOutputOnBothSidesOfAPairIsBalancedOncePerSide) {
  for (const char* id : {"MASTMUSE", "QUADMUSE"}) {
    MasterRig rig(id);
    TChannelMaster& master = Master(rig);
    auto& scale = rig.Add<TestScale>(1.0f);
    rig.Link(0, 0, PatchRig::Uid(scale), 0);
    rig.Link(PatchRig::Uid(scale), 0, 0, 0);
    rig.Link(PatchRig::Uid(scale), 0, 0, 1);
    Set(master.BalancePort(SIDE_OUTPUT, 0), ControlValue::FromFloat(0.25f));
    ASSERT_EQ(rig.Build(), 0u);
    EXPECT_EQ(master.patchOutputPorts[0]->Buffer(), master.patchOutputPorts[1]->Buffer()) << id;
    for (int block = 0; block < 300; ++block) ASSERT_EQ(StepFed(rig, 0.8f), 0);
    EXPECT_NEAR(rig.EngineOutput(0)[63], 0.8, 1e-6) << id;
    EXPECT_NEAR(rig.EngineOutput(1)[63], 0.4, 1e-6) << id;
  }
}

// A balance of 0 or 1 silences one side once its gain has glided there with the 5 ms RC; one side linked
// alone is not balanced.
TEST(MasterSignal, BalanceGlidesAndNeedsBothSides) {
  MasterRig rig("MASTMUSE", 48000, 48);
  TChannelMaster& master = Master(rig);
  LinkEveryChannel(rig);
  ASSERT_EQ(rig.Build(), 0u);
  ASSERT_EQ(StepFed(rig, 1.0f), 0);
  rig.Post(*master.BalancePort(SIDE_OUTPUT, 0), 0, ControlValue::FromFloat(1.0f));
  const double period = 1.0 / 48000, tau = 0.005, b = tau / (period + tau);
  double left = 1.0;
  for (int block = 0; block < 4; ++block) {
    ASSERT_EQ(StepFed(rig, 1.0f), 0);
    for (uint32_t i = 0; i < 48; ++i) {
      left = b * left;  // towards 0
      ASSERT_NEAR(rig.EngineOutput(0)[i], left, 1e-6) << block << " " << i;
      ASSERT_EQ(rig.EngineOutput(1)[i], 1.0f);
    }
  }
  EXPECT_EQ(master.BalancePort(SIDE_OUTPUT, 0)->Value().AsFloat(), 1.0f);

  MasterRig single("MASTMUSE");
  auto& scale = single.Add<TestScale>(1.0f);
  single.Link(0, 0, PatchRig::Uid(scale), 0);
  single.Link(PatchRig::Uid(scale), 0, 0, 0);
  Set(Master(single).BalancePort(SIDE_OUTPUT, 0), ControlValue::FromFloat(1.0f));
  ASSERT_EQ(single.Build(), 0u);
  for (int block = 0; block < 100; ++block) ASSERT_EQ(StepFed(single, 0.5f), 0);
  EXPECT_EQ(single.EngineOutput(0)[10], 0.5f);
}

// A volume event glides the gain with the 10 ms RC from its own frame; both channels of a pair follow it.
TEST(MasterSignal, VolumeGlidesFromItsEventsFrame) {
  struct Case {
    const char* id;
    uint32_t group;
    std::vector<uint32_t> channels;
  };
  for (const Case& c :
       {Case{"OCTOCLKFREE", 3, {3}}, Case{"MASTMUSE", 0, {0, 1}}, Case{"QUADMUSE", 1, {2, 3}}}) {
    MasterRig rig(c.id, 44100, 100);
    TChannelMaster& master = Master(rig);
    LinkEveryChannel(rig);
    ASSERT_EQ(rig.Build(), 0u);
    rig.Post(master.VolumePort(SIDE_OUTPUT, c.group), 30, ControlValue::FromFloat(-6.0f));
    const double period = 1.0 / 44100, tau = 0.01, a = period / (period + tau), b = tau / (period + tau);
    const double target = Gain(-6.0);
    double g = 1.0;
    for (int block = 0; block < 3; ++block) {
      ASSERT_EQ(StepFed(rig, 0.5f), 0);
      for (uint32_t i = 0; i < 100; ++i) {
        if (block > 0 || i >= 30) g = b * g + a * target;
        for (uint32_t ch : c.channels)
          ASSERT_NEAR(rig.EngineOutput(ch)[i], 0.5 * g, kTableTolerance) << c.id << " " << i;
      }
    }
    for (uint32_t ch = 0; ch < master.Channels(); ++ch) {
      if (std::find(c.channels.begin(), c.channels.end(), ch) != c.channels.end()) continue;
      EXPECT_NEAR(rig.EngineOutput(ch)[99], 0.5, 1e-6) << c.id << " " << ch;
    }
    EXPECT_EQ(master.VolumePort(SIDE_OUTPUT, c.group).Value().AsFloat(), -6.0f);
  }
}

// ---- The mutes
// ----------------------------------------------------------------------------------------------

struct MuteCase {
  const char* id;
  MasterSide side;
};

class MasterMute : public testing::TestWithParam<MuteCase> {};

// At 44.1 kHz 9 ms is 396.9 samples: the gain falls by 1/396.9 a sample and is exactly 0 from the 396th
// sample on, counting the event's frame as the first, on every channel; unmuting ramps back, and the volume
// is not touched.
TEST_P(MasterMute, RampsEveryChannelOverNineMilliseconds) {
  const MuteCase m = GetParam();
  MasterRig rig(m.id, 44100, 512);
  TChannelMaster& master = Master(rig);
  LinkEveryChannel(rig);
  ASSERT_EQ(rig.Build(), 0u);
  const uint32_t channels = master.Channels();
  ASSERT_EQ(StepFed(rig, 1.0f), 0);
  constexpr uint32_t kEvent = 10;
  const double step = 1.0 / (44100 * 0.009);
  for (uint32_t c = 0; c < channels; ++c)
    rig.Post(*master.MutePort(m.side, c), kEvent, ControlValue::FromUInt(1));
  ASSERT_EQ(StepFed(rig, 1.0f), 0);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t i = 0; i < 512; ++i) {
      const uint32_t k = i - kEvent;  // 0 at the event's frame
      const double expected = i < kEvent ? 1.0 : k + 1 >= 396 ? 0.0 : 1.0 - (k + 1) * step;
      ASSERT_NEAR(rig.EngineOutput(c)[i], expected, 2e-5) << "channel " << c << " frame " << i;
      if (i >= kEvent + 395) {
        ASSERT_EQ(rig.EngineOutput(c)[i], 0.0f) << "channel " << c << " frame " << i;
      }
    }
    EXPECT_TRUE(master.MutePort(m.side, c)->Value().IsOn());
    EXPECT_EQ(master.VolumePort(m.side, c).Value().AsFloat(), 0.0f);
  }
  for (uint32_t c = 0; c < channels; ++c) rig.Post(*master.MutePort(m.side, c), 0, ControlValue::FromUInt(0));
  ASSERT_EQ(StepFed(rig, 1.0f), 0);
  for (uint32_t c = 0; c < channels; ++c) {
    EXPECT_NEAR(rig.EngineOutput(c)[99], 100 * step, 2e-5);
    EXPECT_EQ(rig.EngineOutput(c)[400], 1.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SixMasters, MasterMute,
    testing::Values(MuteCase{"OCTOMUSE", SIDE_OUTPUT}, MuteCase{"16MUSE", SIDE_INPUT},
                    MuteCase{"32MUSE", SIDE_OUTPUT}, MuteCase{"OCTOCLKFREE", SIDE_INPUT},
                    MuteCase{"16CLKFREE", SIDE_OUTPUT}, MuteCase{"32CLKFREE", SIDE_INPUT},
                    MuteCase{"OCTOCLKFREE", SIDE_OUTPUT}, MuteCase{"32MUSE", SIDE_INPUT}),
    [](const auto& info) {
      return "M" + std::string(info.param.id) + (info.param.side == SIDE_INPUT ? "_input" : "_output");
    });

// ---- Connect
// ------------------------------------------------------------------------------------------------

// The output side's controls keep the patch delay as their event delay, in step with the audio; the input
// side's act at once.
TEST(MasterConnect, InputControlsActAtOnceOutputControlsThePatchDelayLater) {
  for (const Identity& row : kIdentities) {
    MasterRig rig(row.id);
    auto& late = rig.Add<TestScale>(1.0f, 256);
    rig.Link(0, 0, PatchRig::Uid(late), 0);
    rig.Link(PatchRig::Uid(late), 0, 0, 0);
    ASSERT_EQ(rig.Build(), 0u);
    ASSERT_EQ(rig.master->PatchDelay(), 256u);
    const auto& ports = rig.master->controlPorts;
    for (uint32_t n = 0; n < ports.size(); ++n) {
      EXPECT_EQ(ports[n]->eventDelay, n < ports.size() / 2 ? 256 : 0) << row.id << " " << ports[n]->name;
    }
    EXPECT_TRUE(Master(rig).ChannelLinked(SIDE_OUTPUT, 0));
    EXPECT_FALSE(Master(rig).ChannelLinked(SIDE_OUTPUT, 1));
    EXPECT_TRUE(Master(rig).ChannelLinked(SIDE_INPUT, 0));
  }
}

// ---- Panels, meters and lights
// ------------------------------------------------------------------------------

class QuietPanel : public ModulePanel {
 public:
  void PowerOn() override {}
  void PowerOff() override {}
  void EnterPerformanceMode() override {}
  void ExitPerformanceMode() override {}
  int LoadXMLState(const TiXmlElement&) override { return 0; }
  std::unique_ptr<TiXmlElement> SaveXMLState() override { return nullptr; }
  void RefreshTick(uint64_t) override {}
};

class MasterPanels : public testing::Test {
 protected:
  void SetUp() override {
    SetPanelMaker([](TModule&) { return std::make_unique<QuietPanel>(); });
    SetMasterInputPanelMaker([](TMaster&) { return std::make_unique<QuietPanel>(); });
  }
  void TearDown() override {
    SetPanelMaker(nullptr);
    SetMasterInputPanelMaker(nullptr);
  }
};

// With two device buffers the input panel lights the light after the output panel's next one.
TEST_F(MasterPanels, ClockFreeRunningLightsOnBothPanels) {
  struct Case {
    const char* id;
    uint32_t count;
    std::vector<uint32_t> input, output;  // the lit light after each block
  };
  for (const Case& c :
       {Case{"STCLKFREE", 8, {0, 1, 2}, {7, 0, 1}}, Case{"QUADCLKFREE", 6, {0, 1, 2}, {5, 0, 1}}}) {
    MasterRig rig(c.id);
    TChannelMaster& master = Master(rig);
    rig.token.frame_count = 2;
    LinkEveryChannel(rig);
    ModulePanel* panel = master.GetGUI();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(master.GetGUI(), panel);
    ModulePanel* input = master.GetInputGUI();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(master.GetInputGUI(), input);
    ASSERT_EQ(rig.Build(), 0u);
    for (size_t block = 0; block < c.input.size(); ++block) {
      ASSERT_EQ(rig.Step(), 0);
      EXPECT_EQ(master.LitLights(SIDE_INPUT), 1u << c.input[block]) << c.id << " " << block;
      EXPECT_EQ(master.LitLights(SIDE_OUTPUT), 1u << c.output[block]) << c.id << " " << block;
    }
  }
}

// The pair masters' input light moves one on from 6 a block while the input panel shows and inputs are used.
TEST_F(MasterPanels, InputLightAndMetersNeedThePanelAndUsedInputs) {
  MasterRig rig("MASTMUSE");
  TChannelMaster& master = Master(rig);
  auto& left = rig.Add<TestScale>(1.0f);
  rig.Link(0, 0, PatchRig::Uid(left), 0);
  rig.Link(PatchRig::Uid(left), 0, 0, 0);
  ASSERT_EQ(rig.Build(), 0u);
  ASSERT_EQ(StepFed(rig, 0.5f), 0);
  EXPECT_EQ(master.LitLights(SIDE_INPUT), 0u);  // no panels yet: nothing is metered
  EXPECT_FLOAT_EQ(master.MeterLevel(SIDE_OUTPUT, 0), -140.0f);

  ASSERT_NE(master.GetGUI(), nullptr);
  ASSERT_NE(master.GetInputGUI(), nullptr);
  for (uint32_t expected : {7u, 0u, 1u}) {
    ASSERT_EQ(StepFed(rig, 0.5f), 0);
    EXPECT_EQ(master.LitLights(SIDE_INPUT), 1u << expected);
  }
  EXPECT_EQ(master.LitLights(SIDE_OUTPUT), 0u);  // the output panel of this master has no running light
  EXPECT_NEAR(master.MeterLevel(SIDE_OUTPUT, 0), 20.0 * std::log10(0.5), 1e-4);
  EXPECT_NEAR(master.MeterLevel(SIDE_INPUT, 0), 20.0 * std::log10(0.5), 1e-4);
  ASSERT_EQ(StepFed(rig, 0.0f), 0);
  EXPECT_FLOAT_EQ(master.MeterLevel(SIDE_OUTPUT, 0), -140.0f);  // the floor of a silent block
  EXPECT_FLOAT_EQ(master.MeterLevel(SIDE_INPUT, 1), -140.0f);   // never linked: never metered

  master.DestroyGUI();
  ASSERT_EQ(StepFed(rig, 0.25f), 0);
  EXPECT_FLOAT_EQ(master.MeterLevel(SIDE_OUTPUT, 0), -140.0f);  // kept while no output panel shows

  // A patch that uses no sound-card input leaves the input panel's light and meters alone.
  MasterRig silent("MASTMUSE");
  auto& source = silent.Add<TestSource>(3);
  silent.Link(PatchRig::Uid(source), 0, 0, 0);
  ASSERT_NE(Master(silent).GetInputGUI(), nullptr);
  ASSERT_EQ(silent.Build(), 0u);
  ASSERT_EQ(silent.Step(), 0);
  EXPECT_EQ(Master(silent).LitLights(SIDE_INPUT), 0u);
}

TEST_F(MasterPanels, PanelFailuresAreLoggedAndAnswerNull) {
  SetPanelMaker([](TModule&) -> std::unique_ptr<ModulePanel> { throw std::runtime_error("no skin"); });
  SetMasterInputPanelMaker(nullptr);
  MasterRig rig("OCTOMUSE");
  EXPECT_EQ(rig.master->GetGUI(), nullptr);
  EXPECT_EQ(rig.master->GetInputGUI(), nullptr);
  EXPECT_FALSE(rig.master->panel);
  EXPECT_FALSE(rig.master->inputPanel);
}

TEST(MasterMeters, ThreeLightsOfTheWidestPanels) {
  for (const auto& [level, lit] :
       {std::pair{0.0f, 3u}, {2.0f, 3u}, {-3.0f, 2u}, {-6.0f, 2u}, {-6.1f, 1u}, {-140.0f, 1u}}) {
    EXPECT_EQ(TChannelMaster::LitCountOf(level), lit) << level;
  }
}

// The power button powers the document on when it showed on, off otherwise, for the left button only.
TEST(MasterButtons, PowerButtonAsksTheMainWindow) {
  MasterRig rig("STCLKFREE");
  std::vector<std::string> asked;
  rig.masterCallback.Serve(MCB_POWER_ON, [&] {
    asked.push_back("on");
    return 0;
  });
  rig.masterCallback.Serve(MCB_POWER_OFF, [&](bool quiet) {
    asked.push_back(quiet ? "off quietly" : "off");
    return 0;
  });
  TChannelMaster& master = Master(rig);
  master.PowerButtonReleased(true, true);
  master.PowerButtonReleased(false, true);
  master.PowerButtonReleased(true, false);
  EXPECT_EQ(asked, (std::vector<std::string>{"on", "off"}));
}

// The clock's transport can only be set to stop or play through its bounds; its curve keeps all four values.
// The step buttons move only a powered master's clock, with the left button, when not forced.
TEST(MasterButtons, ClockTransportBoundsAndStepButtons) {
  for (const char* id : {"MASTMUSE", "QUADMUSE", "OCTOMUSE", "16MUSE", "32MUSE"}) {
    MasterRig rig(id);
    TChannelMaster& master = Master(rig);
    TMod_CPORT* transport = master.TransportPort();
    ASSERT_NE(transport, nullptr) << id;
    EXPECT_EQ(transport->name, "Transport");
    EXPECT_EQ(transport->upper.AsUInt(), 1u);
    EXPECT_EQ(transport->UserUpper().AsUInt(), 1u);
    EXPECT_EQ(transport->curveUpper.AsUInt(), 3u);
    EXPECT_EQ(master.TempoPort()->name, "Tempo");

    std::vector<std::string> steps;
    rig.masterCallback.Serve(MCB_TRANSPORT_STEP_BACK, [&](TMod_CLOCK& clock, std::optional<uint32_t> mode) {
      steps.push_back(&clock == master.MasterClock() && !mode ? "back" : "wrong");
      return 0;
    });
    rig.masterCallback.Serve(MCB_TRANSPORT_STEP_FORWARD,
                             [&](TMod_CLOCK& clock, std::optional<uint32_t> mode) {
                               steps.push_back(&clock == master.MasterClock() && !mode ? "forward" : "wrong");
                               return 0;
                             });
    master.RewindPressed(true, false);  // not powered
    LinkEveryChannel(rig);
    ASSERT_EQ(rig.Build(), 0u);
    master.RewindPressed(false, false);  // right button
    master.RewindPressed(true, true);    // forced
    master.RewindPressed(true, false);
    master.FastForwardPressed(true, false);
    EXPECT_EQ(steps, (std::vector<std::string>{"back", "forward"})) << id;
  }
}

}  // namespace
}  // namespace kd::test
