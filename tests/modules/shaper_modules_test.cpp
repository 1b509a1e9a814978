// The shapers' sound against values worked out from their formulas.
#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "drive_host.h"
#include "modules/module_catalogue.h"
#include "modules/processing/shapers/parametric.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

void SetSwitch(TModule& module, uint32_t port, bool on) {
  TMod_CPORT& p = *module.controlPorts[port];
  p.SetValue(ControlValue::FromUInt(on ? 1 : 0));
  if (p.envelope) p.envelope->SetValue(p.Value());
}

// One block of `inputs` on channel 0; answers output 0.
std::vector<float> OneBlock(TModule& module, const std::vector<float>& inputs, uint32_t rate = 44100) {
  BlockRig rig(module, rate, static_cast<uint32_t>(inputs.size()));
  rig.Input(0) = inputs;
  rig.Step();
  return rig.Output(0);
}

double Gain(double db) { return std::pow(10.0, db / 20.0); }

TEST(ShaperModules, HardClipperLevelsAndAutoGain) {
  const double c = Gain(-6.0);
  for (const bool autoGain : {true, false}) {
    DriveHost host;
    auto module = host.Make("HARDCLIP");
    Settle(*module, 0, -6.0f);
    SetSwitch(*module, 1, autoGain);
    const auto y = OneBlock(*module, {0.9f, -0.9f, 0.25f, -0.1f});
    const double g = autoGain ? 1.0 / c : 1.0;
    if (autoGain) {
      EXPECT_FLOAT_EQ(y[0], 1.0f);
    }
    EXPECT_NEAR(y[0], c * g, 2e-3);
    EXPECT_NEAR(y[1], -c * g, 2e-3);
    EXPECT_NEAR(y[2], 0.25 * g, 2e-3);
    EXPECT_NEAR(y[3], -0.1 * g, 2e-3);
  }
  // The asymmetric one cuts each side at its own level and divides by the larger.
  DriveHost host;
  auto module = host.Make("ASYMCLIP");
  Settle(*module, 0, 0.0f);
  Settle(*module, 1, -12.0f);
  const auto y = OneBlock(*module, {0.9f, 1.5f, -0.9f, -0.1f});
  EXPECT_NEAR(y[0], 0.9, 1e-3);
  EXPECT_NEAR(y[1], 1.0, 1e-3);
  EXPECT_NEAR(y[2], -Gain(-12.0), 1e-3);
  EXPECT_NEAR(y[3], -0.1, 1e-3);
}

TEST(ShaperModules, SoftClipperDriveAndAutoGain) {
  for (const bool autoGain : {true, false}) {
    DriveHost host;
    auto module = host.Make("SOFTCLIP1");
    Settle(*module, 0, 100.0f);
    SetSwitch(*module, 1, autoGain);
    const auto y = OneBlock(*module, {0.05f, -0.05f});
    const double expected = autoGain ? std::tanh(0.5) : std::tanh(0.5) / 10.0;
    EXPECT_NEAR(y[0], expected, 1e-5);
    EXPECT_NEAR(y[1], -expected, 1e-5);
  }
}

TEST(ShaperModules, AutoGainRampsOverAHundredAndEleventhOfASecond) {
  DriveHost host;
  auto module = host.Make("HARDCLIP");
  Settle(*module, 0, -6.0f);
  BlockRig rig(*module, 44100, 512);
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 0.9f);
  rig.Step();
  rig.Post(*module->controlPorts[1], 0, ControlValue::FromUInt(0));
  rig.Step();
  const double c = Gain(-6.0);
  // w rises by 111 / 44100 a frame: half-way at frame 198, done by frame 398.
  const auto& y = rig.Output(0);
  EXPECT_NEAR(y[198], c * (0.5 * (1.0 / c) + 0.5), 5e-3);
  EXPECT_NEAR(y[450], c, 2e-3);
}

TEST(ShaperModules, RectifiersAndOffset) {
  struct Case {
    const char* id;
    bool polarity;
    std::vector<float> expected;  // of -0.5, 0.3, 0
  };
  const Case cases[] = {
      {"FULLRECTIFIER", false, {0.5f, 0.3f, 0.0f}},
      {"FULLRECTIFIER", true, {-0.5f, -0.3f, 0.0f}},
      {"HALFRECTIFIER", false, {0.0f, 0.3f, 0.0f}},
      {"HALFRECTIFIER", true, {-0.5f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    DriveHost host;
    auto module = host.Make(c.id);
    SetSwitch(*module, 0, c.polarity);
    const auto y = OneBlock(*module, {-0.5f, 0.3f, 0.0f});
    for (size_t i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(std::fabs(y[i]), std::fabs(c.expected[i])) << c.id << " " << i;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(y[i] < 0.0f, c.expected[i] < 0.0f) << c.id << " " << i;
  }
  // The offset glides with 5 ms towards 0.5, then stays there exactly, unclipped.
  DriveHost host;
  auto module = host.Make("DCOFFSET");
  BlockRig rig(*module, 44100, 256);
  rig.Post(*module->controlPorts[0], 0, ControlValue::FromFloat(0.5f));
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 0.0f);
  rig.Step();
  const double step = 1.0 - std::exp(-1.0 / (0.005 * 44100.0));
  EXPECT_NEAR(rig.Output(0)[0], 0.5 * step, 1e-3);
  EXPECT_NEAR(rig.Output(0)[220], 0.5 * (1.0 - std::exp(-221.0 / (0.005 * 44100.0))), 2e-2);
  for (uint32_t b = 0; b < 20; ++b) rig.Step();
  std::fill(rig.Input(0).begin(), rig.Input(0).end(), 1.0f);
  rig.Step();
  EXPECT_FLOAT_EQ(rig.Output(0)[0], 1.5f);
}

TEST(ShaperModules, PolynomialOrders) {
  // Mk1, one order alone at 100 % on a full-scale cosine gives cos(k w t) plus a constant the blockers
  // remove.
  for (uint32_t k = 1; k <= 8; ++k) {
    DriveHost host;
    auto module = host.Make("RADIDORIDU1");
    for (uint32_t j = 1; j <= 8; ++j) Settle(*module, j, j == k ? 100.0f : 0.0f);
    constexpr uint32_t kFrames = 8192;
    BlockRig rig(*module, 44100, kFrames);
    const double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < kFrames; ++i)
        rig.Input(0)[i] = static_cast<float>(std::cos(w * (pass * kFrames + i)));
      rig.Step();
    }
    // The k-th harmonic's level, by correlation over the last block (a whole number of its periods).
    const uint32_t periods = 4410;  // frames of a hundred 1 kHz periods
    double re = 0.0, im = 0.0;
    for (uint32_t i = 0; i < periods; ++i) {
      const double phase = k * w * (kFrames + i);
      re += rig.Output(0)[i] * std::cos(phase);
      im += rig.Output(0)[i] * std::sin(phase);
    }
    EXPECT_NEAR(2.0 * std::hypot(re, im) / periods, 1.0, 0.01) << "order " << k;
  }
  // Mk2 doubles order 2: 1.5 x 0.02 x 100 = 3 for x = 1, which the blockers' first output passes.
  DriveHost host;
  auto mk2 = host.Make("RADIDORIDU2");
  Settle(*mk2, 2, 100.0f);
  // The gain table's 0 dB lies within 0.2 % of 1.
  EXPECT_NEAR(OneBlock(*mk2, {1.0f})[0], 3.0, 1e-2);
}

TEST(ShaperModules, ParametricCurves) {
  // At the DuroVuvaze defaults: a1 = a2 = -1, a3 = 0.5, a4 = a5 = 0.1.
  const auto vuvaze = [](double x) {
    const double c = 2.21 * (0.61 + std::fabs(x)) * (-2.0 * std::fabs(-1.0 - std::fabs(x)));
    const double l = std::log10(0.1 * std::fabs(std::tanh(0.1 * x)));
    return std::tanh(2.0 * 0.5 * x * l * c);
  };
  for (const float x : {0.5f, 0.01f, -0.3f, 2.0f})
    EXPECT_NEAR(kd::shapers::VuvazeShape(x, 0, 0, 0, 0, 0), vuvaze(x), 1e-6);
  EXPECT_NEAR(kd::shapers::VuvazeShape(0.01f, 0, 0, 0, 0, 0), 0.110262, 1e-5);
  EXPECT_EQ(kd::shapers::VuvazeShape(0.0f, 30, 40, 50, 60, 70), 0.0f);
  const std::pair<float, double> ziz[] = {{0.01f, 0.0511131}, {0.1f, 0.292959}, {0.5f, 0.737025},
                                          {1.0f, 1.0},        {2.0f, 1.552692}, {-0.5f, -0.737025}};
  for (const auto& [w, y] : ziz) EXPECT_NEAR(kd::shapers::ZizLogShape(w), y, 1e-5) << w;
}

TEST(ShaperModules, DuroVuvazeToneFilter) {
  // Amp 0 dB, defaults, Tone at 22000 Hz: the filter's first output is g x shape(x).
  DriveHost host;
  auto module = host.Make("DUROVUVAZE1");
  Settle(*module, 1, 22000.0f);
  const double k = std::atan(std::numbers::pi * 22000.0 / 44100.0);
  const double p = (1.0 - k) / (1.0 + k), g = (1.0 - p) * 0.5;
  const double s0 = kd::shapers::VuvazeShape(0.5f, 0, 0, 0, 0, 0);
  const double s1 = kd::shapers::VuvazeShape(0.01f, 0, 0, 0, 0, 0);
  const auto y = OneBlock(*module, {0.5f, 0.01f});
  EXPECT_NEAR(y[0], g * s0, 1e-4);
  EXPECT_NEAR(y[1], g * (s1 + s0) + p * g * s0, 1e-4);
}

}  // namespace
