// The gain, mute, mixer and cross-fader modules against values worked out from their laws: decibel factors
// through the conversion unit's tables, the 10 ms RC glide of a gain, the 9 ms mute ramp, the fade law and
// its 5 ms glide from an event's own frame, and the overload readings.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "drive_host.h"
#include "group_feed.h"
#include "modules/control/mixers/cross_faders.h"
#include "modules/control/mixers/vida_mixers.h"
#include "modules/module_catalogue.h"
#include "support/base/rt_guard.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

void Fill(std::vector<float>& buffer, float value) { std::fill(buffer.begin(), buffer.end(), value); }

// The RC weight of the previous output: tau / (T + tau).
double Pole(double tau, double rate) { return tau / (1.0 / rate + tau); }

TEST(VidaGain, DecibelFactorsFollowTheTable) {
  // 0 dB is exactly 1 on the +36 dB table; the table's top is 10^(36/20).
  const struct {
    float db;
    double factor, tolerance;
  } cases[] = {{0.0f, 1.0, 0.0}, {36.0f, 63.0957, 0.05}, {-20.0f, 0.1, 2e-3}, {-150.0f, 0.0, 0.0}};
  for (const auto& c : cases) {
    DriveHost host;
    const auto module = host.Make("CAMOGAIN1");
    Settle(*module, 0, c.db);
    BlockRig rig(*module, 44100, 64);
    for (uint32_t n = 0; n < 8; ++n) Fill(rig.Input(n), 0.01f);
    rig.Step();
    for (uint32_t n = 0; n < 8; ++n) {
      for (const float y : rig.Output(n)) ASSERT_NEAR(y, 0.01f * c.factor, 0.01 * c.tolerance) << c.db;
    }
  }
}

TEST(VidaGain, StepRisesAlongTheRcCurveOnEveryChannelAndSnaps) {
  DriveHost host;
  const auto module = host.Make("CAMOGAIN1");
  Settle(*module, 0, -150.0f);
  BlockRig rig(*module, 44100, 256);
  rig.ShareBuffer(5);  // in place
  const double b = Pole(0.01, 44100);
  rig.Post(*module->controlPorts[0], 10, ControlValue::FromFloat(0.0f));
  for (uint32_t n = 0; n < 8; ++n) Fill(rig.Input(n), 0.5f);
  rig.Step();
  for (uint32_t n = 0; n < 8; ++n) {
    const std::vector<float>& out = n == 5 ? rig.Input(n) : rig.Output(n);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], 0.0f);
    for (uint32_t i = 10; i < 256; ++i)
      ASSERT_NEAR(out[i], 0.5 * (1.0 - std::pow(b, i - 9)), 1e-5) << n << " " << i;
  }
  for (uint32_t block = 0; block < 60; ++block) {
    for (uint32_t n = 0; n < 8; ++n) Fill(rig.Input(n), 0.5f);
    rig.Step();
  }
  EXPECT_EQ(rig.Output(3)[255], 0.5f);  // snapped to exactly 1
}

TEST(VidaGain, OverLedLightsAtFullScaleOnly) {
  // Blocks of 37 frames are taken 32 at a time, then one at a time; of 45, eight at a time in between.
  const struct {
    uint32_t frames, at;
    float peak;
    bool lit;
  } cases[] = {{32, 17, 0.99999f, false},
               {32, 17, 1.0f, true},
               {32, 17, -1.0f, true},
               {32, 17, 0.5f, false},
               {37, 3, 1.0f, true},
               {37, 35, -1.0f, true},
               {37, 36, 0.99999f, false},
               {45, 38, 1.0f, true},
               {45, 44, 1.0f, true},
               {45, 5, std::nanf(""), false},
               {45, 40, std::nanf(""), false},
               {45, 20, INFINITY, true},
               {45, 43, -INFINITY, true}};
  // Each case on separate buffers and once more in place, where 0 dB leaves the buffer as it is.
  for (const bool in_place : {false, true}) {
    for (const auto& c : cases) {
      DriveHost host;
      auto module = host.Make("CAMOGAIN1");
      auto& gain = static_cast<TModule_CAMOGAIN&>(*module);
      BlockRig rig(*module, 48000, c.frames);
      if (in_place) rig.ShareBuffer(6);
      for (uint32_t n = 0; n < 8; ++n) Fill(rig.Input(n), 0.25f);
      rig.Input(6)[c.at] = c.peak;
      rig.Step();
      EXPECT_EQ(gain.OverLit(), c.lit) << c.frames << " " << c.at << " " << c.peak << " " << in_place;
      // At 0 dB the factor is exactly 1: every frame, whichever step took it, is its input.
      const std::vector<float>& six = in_place ? rig.Input(6) : rig.Output(6);
      for (uint32_t i = 0; i < c.frames; ++i) {
        if (i == c.at) continue;
        ASSERT_EQ(six[i], 0.25f) << c.frames << " " << i << " " << in_place;
        ASSERT_EQ(rig.Output(2)[i], 0.25f) << c.frames << " " << i;
      }
    }
  }
}

TEST(VidaMute, SilencesSettledAndRampsOpenIn111thOfASecond) {
  for (const bool inPlace : {false, true}) {
    DriveHost host;
    const auto module = host.Make("CAMOMUTE1");
    ASSERT_EQ(module->controlPorts.size(), 1u);
    EXPECT_EQ(module->controlPorts[0]->name, "Mute");
    BlockRig rig(*module, 44100, 512);
    if (inPlace) rig.ShareBuffer(0);
    rig.Post(*module->cutPort, 0, ControlValue::FromUInt(1));
    for (uint32_t block = 0; block < 3; ++block) {
      Fill(rig.Input(0), 0.25f);
      rig.Step();
    }
    const std::vector<float>& out = inPlace ? rig.Input(0) : rig.Output(0);
    for (const float y : out) ASSERT_EQ(y, 0.0f);
    rig.Post(*module->cutPort, 0, ControlValue::FromUInt(0));
    Fill(rig.Input(0), 0.25f);
    rig.Step();
    // Rising by 111 / rate a frame: 1 / 111 s, 397.3 frames, to unity.
    const double step = 0.01 * 11100.0 / 44100.0;
    for (uint32_t i = 0; i < 397; ++i) ASSERT_NEAR(out[i], 0.25 * (i + 1) * step, 1e-5) << i;
    for (uint32_t i = 398; i < 512; ++i) ASSERT_EQ(out[i], 0.25f);
  }
}

TEST(VidaMixer, FamilyShapes) {
  const struct {
    uint32_t variant, groups, hooks, width, height;
  } cases[] = {{4, 4, 6, 2, 1}, {8, 8, 10, 3, 1}, {16, 16, 18, 4, 1}, {32, 32, 34, 4, 2}, {5, 32, 34, 4, 2}};
  for (const auto& c : cases) {
    DriveHost host;
    TModule_CAMOMIXER mixer(host.callback(), c.variant);
    EXPECT_EQ(mixer.GroupCount(), c.groups);
    EXPECT_EQ(mixer.audioInputs.size(), 8 * c.groups);
    EXPECT_EQ(mixer.controlPorts.size(), c.groups + 1);
    EXPECT_EQ(mixer.hookSlots.size(), c.hooks);
    EXPECT_EQ(mixer.identity.panelWidth, c.width);
    EXPECT_EQ(mixer.identity.panelHeight, c.height);
    EXPECT_EQ(mixer.identity.name, "VidaMixer x" + std::to_string(c.groups));
    EXPECT_EQ(mixer.presets->typeId, "ZN_MOD_CAMOMIXER_" + std::to_string(c.groups));
    EXPECT_EQ(mixer.controlPorts[0]->name, "Master Volume");
    EXPECT_EQ(mixer.controlPorts[c.groups]->name, "Chan " + std::to_string(c.groups) + " Gain");
    EXPECT_EQ(mixer.audioInputs[8 * 2 + 4]->name, "Input 3 (channel 5)");
    EXPECT_EQ(mixer.hookSlots[0]->name, "All inputs");
    EXPECT_EQ(mixer.hookSlots[3]->name, "Input 3");
    EXPECT_EQ(mixer.hookSlots[c.groups + 1]->name, "All outputs");
    EXPECT_FALSE(mixer.identity.inPlace);
  }
}

TEST(VidaMixer, DefaultsSumLinkedGroupsUnderMinusThreeDecibels) {
  DriveHost host;
  const auto module = host.Make("CAMOMIXER4");
  BlockRig rig(*module, 44100, 128);
  rig.DisconnectInput(8 * 2 + 1);  // group 3 channel 2
  rig.DisconnectOutput(6);
  for (uint32_t k = 0; k < 32; ++k) Fill(rig.Input(k), 0.1f * (k / 8 + 1));
  Fill(rig.Output(6), 7.0f);
  rig.Step();
  // The +12 dB table gives 0.998783 at 0 dB; the master sits at -3 dB.
  const double unity = 0.998783, master = std::pow(10.0, -3.0 / 20.0);
  for (uint32_t c = 0; c < 8; ++c) {
    if (c == 6) continue;
    const double sum = c == 1 ? 0.1 + 0.2 + 0.4 : 0.1 + 0.2 + 0.3 + 0.4;
    for (const float y : rig.Output(c)) ASSERT_NEAR(y, sum * unity * master, 2e-3 * sum) << c;
  }
  for (const float y : rig.Output(6)) ASSERT_EQ(y, 7.0f);  // unconnected outputs are not written
}

TEST(VidaMixer, OverLedsPerGroupAndMaster) {
  DriveHost host;
  const auto module = host.Make("CAMOMIXER4");
  auto& mixer = static_cast<TModule_CAMOMIXER&>(*module);
  Settle(*module, 0, -20.0f);
  BlockRig rig(*module, 44100, 64);
  for (uint32_t k = 0; k < 32; ++k) Fill(rig.Input(k), 0.0f);
  rig.Input(8 * 1 + 3)[5] = 1.5f;  // group 2: over before the master, not after it
  rig.Step();
  EXPECT_TRUE(mixer.GroupOverLit(1));
  EXPECT_FALSE(mixer.GroupOverLit(0));
  EXPECT_FALSE(mixer.MasterOverLit());
  Settle(*module, 0, 12.0f);
  for (uint32_t k = 0; k < 32; ++k) Fill(rig.Input(k), 0.3f);
  rig.Step();
  EXPECT_TRUE(mixer.MasterOverLit());
  EXPECT_FALSE(mixer.GroupOverLit(1));
}

TEST(VidaMixer, GainMovedWhileUnlinkedHoldsOnceLinked) {
  DriveHost host;
  const auto module = host.Make("CAMOMIXER4");
  BlockRig rig(*module, 44100, 64);
  for (uint32_t c = 0; c < 8; ++c) rig.DisconnectOutput(c);
  rig.Post(*module->controlPorts[1], 3, ControlValue::FromFloat(-150.0f));
  rig.Step();
  EXPECT_EQ(module->controlPorts[1]->Value().AsFloat(), -150.0f);
  // Linked again: the closed fader is silent from the first frame.
  BlockRig linked(*module, 44100, 64);
  for (uint32_t k = 0; k < 32; ++k) Fill(linked.Input(k), k < 8 ? 0.5f : 0.0f);
  linked.Step();
  for (const float y : linked.Output(0)) ASSERT_EQ(y, 0.0f);
}

// The fade law's targets at a position: left, right.
struct Fade {
  float position;
  double left, right;
};
constexpr Fade kFades[] = {
    {0.5f, 1.0, 1.0}, {0.25f, 1.0, 0.5}, {0.75f, 0.5, 1.0}, {0.0f, 1.0, 0.0}, {1.0f, 0.0, 1.0}};

TEST(CrossFader, FadeLawAtRestoredPositions) {
  for (const Fade& fade : kFades) {
    DriveHost host;
    const auto cross = host.Make("CROSSFADER");
    const auto split = host.Make("FADERCROSS");
    // As a loaded file leaves them: the port set, no event.
    cross->controlPorts[0]->SetValue(ControlValue::FromFloat(fade.position));
    split->controlPorts[0]->SetValue(ControlValue::FromFloat(fade.position));
    BlockRig a(*cross, 48000, 64), b(*split, 48000, 64);
    for (uint32_t c = 0; c < 8; ++c) {
      Fill(a.Input(c), 0.25f);
      Fill(a.Input(c + 8), 0.5f);
      Fill(b.Input(c), 0.5f);
    }
    a.Step();
    b.Step();
    for (uint32_t c = 0; c < 8; ++c) {
      EXPECT_FLOAT_EQ(a.Output(c)[40], 0.25 * fade.left + 0.5 * fade.right) << fade.position;
      EXPECT_FLOAT_EQ(b.Output(c)[40], 0.5 * fade.left) << fade.position;
      EXPECT_FLOAT_EQ(b.Output(c + 8)[40], 0.5 * fade.right) << fade.position;
    }
  }
}

TEST(CrossFader, JumpGlidesFromTheEventsFrameAndLastEventIsTheValue) {
  DriveHost host;
  const auto module = host.Make("CROSSFADER");
  TMod_CPORT& position = *module->controlPorts[0];
  BlockRig rig(*module, 44100, 512);
  rig.Post(position, 0, ControlValue::FromFloat(0.0f));
  for (uint32_t k = 0; k < 16; ++k) Fill(rig.Input(k), k < 8 ? 1.0f : 0.0f);
  for (uint32_t block = 0; block < 8; ++block) rig.Step();  // settled at the left
  rig.Post(position, 100, ControlValue::FromFloat(1.0f));
  rig.Post(position, 300, ControlValue::FromFloat(0.75f));
  for (uint32_t k = 0; k < 16; ++k) Fill(rig.Input(k), k < 8 ? 1.0f : 2.0f);
  rig.Step();
  const double b = Pole(0.005, 44100);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(rig.Output(4)[i], 1.0f) << i;
  for (uint32_t i = 100; i < 300; ++i) {
    const double left = std::pow(b, i - 99), right = 1.0 - left;
    ASSERT_NEAR(rig.Output(4)[i], left * 1.0 + right * 2.0, 1e-5) << i;
  }
  EXPECT_EQ(position.Value().AsFloat(), 0.75f);
}

TEST(CrossFader, FaderCrossSilencesOutputsOfAnUnlinkedInput) {
  DriveHost host;
  const auto module = host.Make("FADERCROSS");
  BlockRig rig(*module, 44100, 64);
  rig.DisconnectInput(3);
  rig.DisconnectOutput(1);  // only "Output 2" of channel 2 is linked
  for (uint32_t c = 0; c < 8; ++c) Fill(rig.Input(c), 0.5f);
  Fill(rig.Output(3), 9.0f);
  Fill(rig.Output(11), 9.0f);
  rig.Step();
  for (uint32_t i = 0; i < 64; ++i) {
    ASSERT_EQ(rig.Output(3)[i], 0.0f);
    ASSERT_EQ(rig.Output(11)[i], 0.0f);
    ASSERT_EQ(rig.Output(9)[i], 0.5f);
  }
  EXPECT_EQ(module->audioOutputs[9]->name, "Output 2 (channel 2)");
  EXPECT_EQ(module->hookSlots[2]->name, "Output 2");
}

}  // namespace

namespace {

// An event value of a port at three quarters of its range: a real value, or the second state or index.
ControlValue Moved(const TMod_CPORT& port) {
  if (!port.IsReal()) return ControlValue::FromUInt(1);
  const float low = port.curveLower.AsFloat(), high = port.curveUpper.AsFloat();
  return ControlValue::FromFloat(low + 0.75f * (high - low));
}

// Every output of `length` frames in blocks of `frames`, each input group fed its own level of one signal,
// every control moved at frame 700; a block allocates nothing and takes no lock.
std::vector<std::vector<float>> Stream(TModule& module, uint32_t frames, uint32_t length) {
  BlockRig rig(module, 48000, frames);
  std::vector<std::vector<float>> result(module.audioOutputs.size());
  for (uint32_t start = 0; start < length; start += frames) {
    for (uint32_t n = 0; n < module.audioInputs.size(); ++n) {
      for (uint32_t i = 0; i < frames; ++i)
        rig.Input(n)[i] = (0.1f + 0.05f * (n / 8)) * std::sin(0.01f * static_cast<float>(start + i));
    }
    if (start <= 700 && 700 < start + frames) {
      for (const auto& port : module.controlPorts) rig.Post(*port, 700 - start, Moved(*port));
    }
    {
      kd::test::RtGuard guard;
      EXPECT_EQ(rig.Step(), 0);
    }
    for (uint32_t n = 0; n < result.size(); ++n)
      result[n].insert(result[n].end(), rig.Output(n).begin(), rig.Output(n).end());
  }
  for (auto& output : result) output.resize(length);
  return result;
}

TEST(SummingModules, SameSamplesInAnyBlockSizeWithNoAllocation) {
  for (const char* id :
       {"CAMOMIXER4", "CAMOMIXER32", "CROSSFADER", "16X16MATRIX", "4X1ROUTER", "8X8ROUTER", "2TO1SWITCH"}) {
    DriveHost host;
    const auto reference = Stream(*host.Make(id), 1024, 3072);
    const auto cut = Stream(*host.Make(id), 37, 3072);
    EXPECT_EQ(cut, reference) << id;
    bool sound = false;
    for (const auto& output : reference) sound = sound || output[3000] != 0.0f;
    EXPECT_TRUE(sound) << id;
  }
}

}  // namespace
