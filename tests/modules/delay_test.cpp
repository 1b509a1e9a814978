#include <gmock/gmock.h>

#include <cmath>
#include <vector>

#include "drive_host.h"
#include "modules/processing/delays/delays.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

enum DelayPort : uint32_t { kWetDry, kTime, kFeedback, kHighPass, kLowPass, kSaturation };

// Runs `length` frames of input 0 through the rig in its blocks; answers output 0.
template <typename Input>
std::vector<float> Stream(BlockRig& rig, uint32_t length, Input input, uint64_t start = 0) {
  std::vector<float> out;
  const uint32_t frames = rig.token.frame_size;
  for (uint64_t t = start; t < start + length; t += frames) {
    for (uint32_t i = 0; i < frames; ++i) rig.Input(0)[i] = input(t + i);
    rig.Step();
    out.insert(out.end(), rig.Output(0).begin(), rig.Output(0).end());
  }
  out.resize(length);
  return out;
}

float Impulse(uint64_t t) { return t == 0 ? 1.0f : 0.0f; }
float Silence(uint64_t) { return 0.0f; }

struct Mix {
  float wetDry, dry, wet;
};

// At 48000 Hz, 10 ms is 480 frames; Feedback 50 % feeds 0.495 of each repeat back.
TEST(Delay, RepeatsFallByTheFeedbackAndMixByWetDry) {
  const Mix mixes[] = {{0, 1, 0}, {25, 1, 0.5f}, {50, 1, 1}, {75, 0.5f, 1}, {100, 0, 1}};
  for (const Mix& mix : mixes) {
    DriveHost host;
    TModule_DELAY delay(host.callback(), 10);
    Settle(delay, kWetDry, mix.wetDry);
    Settle(delay, kTime, 10.0f);
    Settle(delay, kFeedback, 50.0f);
    BlockRig rig(delay, 48000, 256);
    const auto out = Stream(rig, 2048, Impulse);
    std::vector<float> expected(2048, 0.0f);
    expected[0] = mix.dry;
    for (int k = 1; k * 480 < 2048; ++k) expected[k * 480] = mix.wet * std::pow(0.495f, k - 1);
    for (uint32_t i = 0; i < 2048; ++i)
      ASSERT_NEAR(out[i], expected[i], 1e-6) << "Wet/Dry " << mix.wetDry << ", " << i;
  }
}

// 10.0104167 ms is 480.5 frames: the all-pass reads between two samples, delaying a low sine exactly so.
TEST(Delay, AFractionalTimeDelaysBetweenSamples) {
  DriveHost host;
  TModule_DELAY delay(host.callback(), 10);
  Settle(delay, kWetDry, 100.0f);
  Settle(delay, kTime, 480.5f / 48.0f);
  BlockRig rig(delay, 48000, 100);
  const double w = 2.0 * M_PI * 200.0 / 48000.0;
  const auto out = Stream(rig, 4000, [w](uint64_t t) { return static_cast<float>(std::sin(w * t)); });
  for (uint32_t i = 1500; i < 4000; ++i) ASSERT_NEAR(out[i], std::sin(w * (i - 480.5)), 1e-4) << i;
}

// A new time glides with a 0.25 s time constant (the repeats bend in pitch on the way).
TEST(Delay, ANewTimeGlides) {
  DriveHost host;
  TModule_DELAY delay(host.callback(), 10);
  Settle(delay, kTime, 10.0f);
  BlockRig rig(delay, 48000, 4800);
  rig.Post(*delay.controlPorts[kTime], 0, ControlValue::FromFloat(20.0f));
  const double b = 0.25f / (1.0 / 48000 + 0.25f);
  for (uint32_t block = 1; block <= 5; ++block) {
    rig.Step();
    const double expected = 20.0 - 10.0 * std::pow(b, 4800.0 * block);
    EXPECT_NEAR(delay.Line(0).DelayMs(), expected, 1e-3) << block;
  }
}

// Below 1 ms the feedback is lowered by 1 - d: 0.99 at 100 % becomes 0.49 at 0.5 ms and 0.24 at 0.25 ms.
TEST(Delay, ShortTimesFeedBackLess) {
  struct Case {
    float ms;
    uint32_t frames;
    float feedback;
  };
  for (const Case c : {Case{0.5f, 24, 0.49f}, Case{0.25f, 12, 0.24f}}) {
    DriveHost host;
    TModule_DELAY delay(host.callback(), 10);
    Settle(delay, kWetDry, 100.0f);
    Settle(delay, kTime, c.ms);
    Settle(delay, kFeedback, 100.0f);
    BlockRig rig(delay, 48000, 64);
    const auto out = Stream(rig, 128, Impulse);
    for (uint32_t k = 1; k * c.frames < 128; ++k) {
      EXPECT_NEAR(out[k * c.frames], std::pow(c.feedback, k - 1), 1e-5) << c.ms << " ms, repeat " << k;
      EXPECT_NEAR(out[k * c.frames - 1], 0.0f, 1e-6);
    }
  }
}

// The bypass crossfades in 40 ms while the line runs on: repeats of earlier sound return after it.
TEST(Delay, TheLinesRunThroughABypass) {
  DriveHost host;
  TModule_DELAY delay(host.callback(), 10);
  Settle(delay, kWetDry, 100.0f);
  Settle(delay, kTime, 50.0f);
  Settle(delay, kFeedback, 90.0f);
  BlockRig rig(delay, 48000, 256);
  // The wet signal is silent for 2400 frames: the output moves to the steady input in 1920 frames.
  rig.Post(*delay.cutPort, 0, ControlValue::FromUInt(1));
  auto out = Stream(rig, 2048, [](uint64_t) { return 0.25f; });
  EXPECT_NEAR(out[959], 0.25f * 960 / 1920, 1e-5);
  EXPECT_NEAR(out[1535], 0.25f * 1536 / 1920, 1e-5);
  EXPECT_EQ(out[1920], 0.25f);

  TModule_DELAY echo(host.callback(), 10);
  Settle(echo, kWetDry, 100.0f);
  Settle(echo, kTime, 50.0f);
  Settle(echo, kFeedback, 90.0f);
  BlockRig echo_rig(echo, 48000, 256);
  Stream(echo_rig, 256, Impulse);
  echo_rig.Post(*echo.cutPort, 0, ControlValue::FromUInt(1));
  out = Stream(echo_rig, 11520, Silence, 256);
  echo_rig.Post(*echo.cutPort, 0, ControlValue::FromUInt(0));
  out = Stream(echo_rig, 4096, Silence, 11776);
  // The sixth repeat, at 6 x 2400 frames, four earlier repeats having passed unheard.
  const double f = 90.0f * 0.0099f;
  EXPECT_NEAR(out[14400 - 11776], std::pow(f, 5), 1e-5);
  EXPECT_NEAR(out[14401 - 11776], 0.0, 1e-6);
}

// The dub delay keeps the frame's 9 ms bypass fade: sample rate / 111 frames.
TEST(DubDelay, BypassesInNineMilliseconds) {
  DriveHost host;
  TModule_DUBDELAY dub(host.callback());
  Settle(dub, kWetDry, 100.0f);
  BlockRig rig(dub, 44100, 100);
  rig.Post(*dub.cutPort, 0, ControlValue::FromUInt(1));
  const auto out = Stream(rig, 500, [](uint64_t) { return 0.25f; });
  EXPECT_NEAR(out[199], 0.25 * 200 * 111 / 44100, 1e-5);
  EXPECT_EQ(out[400], 0.25f);
}

TEST(Delay, AReconnectionKeepsTheLinesUnlessTheRateChanges) {
  for (const uint32_t rate : {48000u, 44100u}) {
    DriveHost host;
    TModule_DELAY delay(host.callback(), 10);
    Settle(delay, kWetDry, 100.0f);
    Settle(delay, kTime, 100.0f);
    BlockRig rig(delay, 48000, 256);
    Stream(rig, 512, Impulse);
    AUDIO_TOKEN token = rig.token;
    token.sample_rate = rate;
    ASSERT_EQ(delay.Connect(token), 0);
    const auto out = Stream(rig, 5120, Silence, 512);
    EXPECT_NEAR(out[4800 - 512], rate == 48000 ? 1.0f : 0.0f, 1e-6) << rate;
  }
}

TEST(Delay, TheLongVariantHoldsSixtySeconds) {
  DriveHost host;
  struct Case {
    uint32_t seconds;
    const char* name;
    float time;
  };
  for (const Case c : {Case{10, "Delay", 2500.0f}, Case{60, "Long Delay", 15000.0f}}) {
    TModule_DELAY delay(host.callback(), c.seconds);
    EXPECT_EQ(delay.identity.name, c.name);
    const TMod_CPORT& time = *delay.controlPorts[kTime];
    EXPECT_EQ(time.Value().AsFloat(), c.time);
    EXPECT_EQ(time.curveLower.AsFloat(), 0.05f);
    EXPECT_EQ(time.curveUpper.AsFloat(), c.seconds * 1000.0f);
    BlockRig rig(delay, 44100, 64);
    EXPECT_EQ(delay.Line(7).Length(), c.seconds * 44100u + 1);
    EXPECT_EQ(delay.presets->typeId, "ZN_MOD_DELAY");
  }
}

// The one-pole low-pass and high-pass of the dub delay's input, from their formulas.
std::vector<double> FilteredImpulse(double low_hz, double high_hz, double rate, uint32_t length) {
  const double t = std::atan(M_PI * low_hz / rate);
  const double c = (1 - t) / (1 + t), g = (1 - c) / 2, a = std::exp(-2 * M_PI * high_hz / rate);
  std::vector<double> h(length);
  double lp = 0, lp_x1 = 0, hp = 0, hp_x1 = 0;
  for (uint32_t n = 0; n < length; ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    lp = c * lp + g * (x + lp_x1);
    lp_x1 = x;
    hp = (hp + lp - hp_x1) * a;
    hp_x1 = lp;
    h[n] = hp;
  }
  return h;
}

// Only the input is filtered: each repeat is the filtered impulse again, 0.4975 times the one before.
TEST(DubDelay, FiltersTheInputOnlyAndFeedsBackItsRepeats) {
  DriveHost host;
  TModule_DUBDELAY dub(host.callback());
  Settle(dub, kWetDry, 100.0f);
  Settle(dub, kTime, 10.0f);
  Settle(dub, kFeedback, 50.0f);
  Settle(dub, kLowPass, 1000.0f);
  Settle(dub, kHighPass, 100.0f);
  BlockRig rig(dub, 48000, 128);
  const auto out = Stream(rig, 2400, Impulse);
  const auto h = FilteredImpulse(1000.0, 100.0, 48000.0, 2400);
  for (uint32_t n = 0; n < 2400; ++n) {
    double expected = 0.0;
    for (uint32_t k = 1; k * 480 <= n; ++k) expected += std::pow(0.4975, k - 1) * h[n - k * 480];
    ASSERT_NEAR(out[n], expected, 1e-5) << n;
  }
}

// A steady 3.0 enters the line as tanh(3 h) / h, h = Saturation / 100 + 0.0001; the dry signal is unfiltered.
TEST(DubDelay, SaturatesWhatEntersTheLine) {
  for (const float saturation : {0.0f, 50.0f, 100.0f}) {
    DriveHost host;
    TModule_DUBDELAY dub(host.callback());
    Settle(dub, kWetDry, 100.0f);
    Settle(dub, kTime, 10.0f);
    Settle(dub, kSaturation, saturation);
    BlockRig rig(dub, 48000, 128);
    const auto out = Stream(rig, 1024, [](uint64_t) { return 3.0f; });
    const double h = saturation * 0.01 + 0.0001;
    EXPECT_NEAR(out[1000], std::tanh(3.0 * h) / h, 1e-4) << saturation;
  }
  DriveHost host;
  TModule_DUBDELAY dub(host.callback());
  Settle(dub, kWetDry, 0.0f);
  Settle(dub, kLowPass, 50.0f);
  Settle(dub, kHighPass, 15000.0f);
  BlockRig rig(dub, 48000, 128);
  auto input = [](uint64_t t) { return static_cast<float>(std::sin(0.3 * t)); };
  const auto out = Stream(rig, 1024, input);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(out[i], input(i)) << i;
}

}  // namespace
