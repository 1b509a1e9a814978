/*
 * Runs the pan, averager and pseudo-stereo modules block by block through a BlockRig and compares
 * their output samples with values the tests compute themselves. A stored setting goes in with
 * Settle before the rig is built, while a posted event carries a frame counted from the start of
 * the next Step. A test that unlinks inputs calls Connect again before stepping. The gliding tests
 * keep a model of the module's state beside it, and both must advance by the same frames to stay
 * comparable.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drive_host.h"
#include "modules/processing/stereo/stereo_modules.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

// The 5 ms RC glide of a gain towards its target, from its formula.
struct Glide {
  double value, a, b;
  Glide(double start, double rate) : value(start) {
    // At 48000 Hz the period is 20.83 us, so a is about 0.00415 and b about 0.99585. They add up
    // to 1, so a value already at its target stays there.
    const double period = 1.0 / rate, tau = 0.005;
    a = period / (period + tau);
    b = tau / (period + tau);
  }
  // Moves first and returns the new value, so it has to be called exactly once per frame. From
  // 0.7071 towards 1.0 the first call at 48000 Hz gives about 0.7083.
  double Step(double target) { return value = b * value + a * target; }
};

TEST(StereoPan, GainsGlideFromEachEventsFrame) {
  DriveHost host;
  TModule_STEREOPAN module(host.callback());
  constexpr uint32_t kRate = 48000, kBlock = 100;
  BlockRig rig(module, kRate, kBlock);
  rig.Input(0).assign(kBlock, 0.5f);
  rig.Input(1).assign(kBlock, -0.25f);
  rig.Post(*module.controlPorts[0], 10, ControlValue::FromFloat(0.0f));
  // Only 50 frames after the first event, about 1 ms, the gains have covered roughly a fifth of
  // their way. The second glide must therefore start from the value reached, not from the first
  // target.
  rig.Post(*module.controlPorts[0], 60, ControlValue::FromFloat(0.8f));
  // A new module's pan is in the middle, where cosine and sine are both 0.7071, so one start value
  // serves both sides.
  const double centre = std::cos(0.25 * std::numbers::pi);
  Glide left(centre, kRate), right(centre, kRate);
  double leftTarget = centre, rightTarget = centre;
  for (int block = 0; block < 4; ++block) {
    rig.Step();
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint32_t t = block * kBlock + i;
      // The target changes before this frame's Step, so frame 10 itself already carries the first
      // part of the glide.
      if (t == 10) leftTarget = 1.0, rightTarget = 0.0;
      if (t == 60) {
        leftTarget = static_cast<float>(std::cos(0.8 * std::numbers::pi / 2));
        rightTarget = static_cast<float>(std::sin(0.8 * std::numbers::pi / 2));
      }
      ASSERT_NEAR(rig.Output(0)[i], 0.5 * left.Step(leftTarget), 1e-6) << t;
      ASSERT_NEAR(rig.Output(1)[i], -0.25 * right.Step(rightTarget), 1e-6) << t;
    }
  }
  EXPECT_EQ(module.controlPorts[0]->Value(), ControlValue::FromFloat(0.8f));
  EXPECT_EQ(module.controlPorts[0]->Text(ControlValue::FromFloat(0.5f)), "Center");
  EXPECT_EQ(module.controlPorts[0]->Text(ControlValue::FromFloat(0.25f)), "50.00% left");
}

// A pan restored from a file is heard from the first block; late events past the block's end are taken at
// its end, without writing past the buffers.
TEST(StereoPan, StoredPanAndLateEvents) {
  DriveHost host;
  TModule_STEREOPAN module(host.callback());
  // Full right: the left gain is cos(pi / 2) and the right gain 1.
  Settle(module, 0, 1.0f);
  BlockRig rig(module, 44100, 32);
  rig.DisconnectInput(0);
  module.Connect(rig.token);  // the patch is rebuilt with input 0 unlinked
  rig.Input(1).assign(32, 0.5f);
  rig.Post(*module.controlPorts[0], 40, ControlValue::FromFloat(0.3f));
  rig.Post(*module.controlPorts[0], 70, ControlValue::FromFloat(0.0f));
  rig.Step();
  EXPECT_FALSE(module.Source().stereo);
  // With input 0 unlinked, the remaining input is the mono source, named by its index.
  EXPECT_EQ(module.Source().mono, 1u);
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_NEAR(rig.Output(0)[i], 0.5 * std::cos(std::numbers::pi / 2), 1e-7) << i;
    EXPECT_EQ(rig.Output(1)[i], 0.5f) << i;  // both sides carry input 1
  }
  // Of the two late events the last one stands, so the port ends at 0.0 and not at 0.3.
  EXPECT_EQ(module.controlPorts[0]->Value(), ControlValue::FromFloat(0.0f));
  // The left gain already aims at cos(0) = 1, although the samples of this block were still played
  // at the restored pan.
  EXPECT_EQ(module.LeftGain().Target(), 1.0f);
}

TEST(Averager, MeanOfTheConnectedInputs) {
  DriveHost host;
  TModule_AVERAGER_NTO1 module(host.callback());
  EXPECT_EQ(module.controlPorts.size(), 0u);
  EXPECT_EQ(module.presets, nullptr);
  EXPECT_EQ(module.audioOutputs[0]->name, "Output");
  BlockRig rig(module, 44100, 16);
  for (uint32_t n = 0; n < 8; ++n) {
    if (n != 2 && n != 5) rig.DisconnectInput(n);
    // The unlinked inputs hold 7.0, so adding one by mistake would show. The expected mean is (1 +
    // 0) / 2 = 0.5, where dividing by all eight would give 0.125.
    rig.Input(n).assign(16, n == 2 ? 1.0f : (n == 5 ? 0.0f : 7.0f));
  }
  module.Connect(rig.token);
  rig.Step();
  EXPECT_EQ(rig.Output(0), std::vector<float>(16, 0.5f));

  for (uint32_t n = 0; n < 8; ++n) {
    module.audioInputs[n]->SetConnected(true);
    rig.Input(n).assign(16, 1.0f);
  }
  module.Connect(rig.token);
  rig.Step();
  EXPECT_EQ(rig.Output(0), std::vector<float>(16, 1.0f));  // the mean of eight full-scale inputs

  // With no input linked there is nothing to divide by, and the result must be plain silence. A
  // NaN would fail the comparison.
  for (uint32_t n = 0; n < 8; ++n) rig.DisconnectInput(n);
  module.Connect(rig.token);
  rig.Step();
  EXPECT_EQ(rig.Output(0), std::vector<float>(16, 0.0f));
}

// Position 0.75 at 48000 Hz delays the left side by 16 ms, 768 frames; the right stays direct.
TEST(PseudoStereo, DelaysTheOppositeSide) {
  DriveHost host;
  TModule_PSEUDOSTEREO module(host.callback());
  Settle(module, 0, 0.75f);
  constexpr uint32_t kBlock = 128;
  BlockRig rig(module, 48000, kBlock);
  std::vector<float> left, right, inLeft, inRight;
  // Ten blocks are 1280 frames. The delay spans six of them, which leaves 512 frames of delayed
  // signal to compare.
  for (uint32_t b = 0; b < 10; ++b) {
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint32_t t = b * kBlock + i;
      rig.Input(0)[i] = static_cast<float>(std::sin(0.01 * t));
      rig.Input(1)[i] = static_cast<float>(std::cos(0.013 * t));
      // Later blocks overwrite the rig's inputs, so a copy is kept for the comparison 768 frames
      // on.
      inLeft.push_back(rig.Input(0)[i]);
      inRight.push_back(rig.Input(1)[i]);
    }
    rig.Step();
    left.insert(left.end(), rig.Output(0).begin(), rig.Output(0).end());
    right.insert(right.end(), rig.Output(1).begin(), rig.Output(1).end());
  }
  for (uint32_t t = 0; t < left.size(); ++t) {
    ASSERT_NEAR(left[t], t < 768 ? 0.0f : inLeft[t - 768], 1e-5) << t;
    ASSERT_NEAR(right[t], inRight[t], 1e-6) << t;
  }
}

// While the position glides, every frame's delay follows it: the 5 ms RC of the position, the delay times of
// both sides from it, and the all-pass read that writes before it reads, from their formulas.
TEST(PseudoStereo, DelaysFollowAGlidingPositionFrameByFrame) {
  DriveHost host;
  TModule_PSEUDOSTEREO module(host.callback());
  constexpr uint32_t kRate = 44100, kBlock = 64, kBlocks = 20;
  BlockRig rig(module, kRate, kBlock);
  // The side whose delay moves, with its history (zeros before the first frame) and last output.
  struct Side {
    std::vector<float> in;
    float previous = 0.0f;
    float Step(float input, float ms) {
      in.push_back(input);
      // The extra 1.0 keeps n at 1 or more, so the newest frame read, i - n + 1, is at most the
      // one just pushed. For 16 ms the offset is 706.6, giving n = 706, t = 0.6 and a = 0.25.
      const auto offset = static_cast<float>(0.001 * ms * kRate + 1.0);
      const auto n = static_cast<int64_t>(offset);
      const float t = offset - static_cast<float>(n);
      const float a = (1.0f - t) / (1.0f + t);
      const auto at = [&](int64_t k) { return k >= 0 ? in[k] : 0.0f; };
      const auto i = static_cast<int64_t>(in.size()) - 1;
      // At 0 ms a is 1 and the formula passes the input through only while the previous output
      // equals the previous input. The side must therefore be stepped in every frame, even without
      // delay.
      return previous = a * at(i - n + 1) + at(i - n) - a * previous;
    }
  } left, right;
  Glide position(0.5, kRate);
  double target = 0.5;
  rig.Post(*module.controlPorts[0], 20, ControlValue::FromFloat(0.2f));
  // By frame 40 the position has only fallen to about 0.474. It then turns and crosses the middle,
  // so first the right side's delay moves and then the left's.
  rig.Post(*module.controlPorts[0], 40, ControlValue::FromFloat(0.9f));
  for (uint32_t b = 0; b < kBlocks; ++b) {
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint32_t t = b * kBlock + i;
      rig.Input(0)[i] = static_cast<float>(0.5 + std::sin(0.05 * t));
      rig.Input(1)[i] = static_cast<float>(std::cos(0.031 * t) - 0.25);
    }
    rig.Step();
    for (uint32_t i = 0; i < kBlock; ++i) {
      const uint32_t t = b * kBlock + i;
      if (t == 20) target = 0.2f;
      if (t == 40) target = 0.9f;
      const auto p = static_cast<float>(position.Step(target));
      // At most one side is delayed at a time. Position 0.9 makes the left 25.6 ms late, and 0.2
      // would make the right 19.2 ms late.
      const float leftMs = p < 0.5f ? 0.0f : (p - 0.5f) * 2.0f * 32.0f;
      const float rightMs = p < 0.5f ? (1.0f - 2.0f * p) * 32.0f : 0.0f;
      ASSERT_NEAR(rig.Output(0)[i], left.Step(rig.Input(0)[i], leftMs), 1e-4) << t;
      ASSERT_NEAR(rig.Output(1)[i], right.Step(rig.Input(1)[i], rightMs), 1e-4) << t;
    }
  }
  EXPECT_EQ(module.controlPorts[0]->Value(), ControlValue::FromFloat(0.9f));
}

TEST(PseudoStereo, MonoSourceFeedsBothSides) {
  DriveHost host;
  TModule_PSEUDOSTEREO module(host.callback());
  Settle(module, 0, 0.0f);  // the right side 32 ms late
  BlockRig rig(module, 44100, 2000);
  rig.DisconnectInput(1);
  module.Connect(rig.token);
  for (uint32_t i = 0; i < 2000; ++i) rig.Input(0)[i] = i == 3 ? 1.0f : 0.0f;
  rig.Step();
  // 1411.2 rounds to 1411, so the peak is due at frame 1414. By the all-pass formula with a =
  // 0.667 the impulse gives about 0.667 there and 0.556 one frame later.
  const uint32_t late = 3 + static_cast<uint32_t>(std::lround(0.032 * 44100));  // 1411.2 frames
  EXPECT_EQ(rig.Output(0)[3], 1.0f);
  float peak = 0.0f;
  uint32_t at = 0;
  for (uint32_t i = 0; i < 2000; ++i) {
    if (std::fabs(rig.Output(1)[i]) > peak) peak = std::fabs(rig.Output(1)[i]), at = i;
  }
  EXPECT_EQ(at, late);
  EXPECT_GT(peak, 0.5f);  // the all-pass spreads a fractional delay over two frames
}

}  // namespace
