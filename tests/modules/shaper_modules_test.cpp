// The shapers' sound against values worked out from their formulas.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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
  // The asymmetric one cuts each side at its own level and, with Auto-Gain on, divides by the larger.
  struct Asym {
    float clip1, clip2;
  };
  for (const Asym& a : {Asym{0.0f, -12.0f}, Asym{-12.0f, -6.0f}, Asym{-6.0f, -12.0f}}) {
    DriveHost host;
    auto module = host.Make("ASYMCLIP");
    Settle(*module, 0, a.clip1);
    Settle(*module, 1, a.clip2);
    const auto y = OneBlock(*module, {0.9f, 1.5f, -0.9f, -0.01f});
    const double c1 = Gain(a.clip1), c2 = Gain(a.clip2), g = 1.0 / std::max(c1, c2);
    EXPECT_NEAR(y[0], std::min(0.9, c1) * g, 2e-3) << a.clip1 << " " << a.clip2;
    EXPECT_NEAR(y[1], c1 * g, 2e-3) << a.clip1 << " " << a.clip2;
    EXPECT_NEAR(y[2], -c2 * g, 2e-3) << a.clip1 << " " << a.clip2;
    EXPECT_NEAR(y[3], -0.01 * g, 2e-4) << a.clip1 << " " << a.clip2;
  }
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
  // The drive k = 1 + 0.09 x Clip grows linearly: 5.5 at 50 %, 1 at 0 %, where Auto-Gain changes nothing.
  for (const float clip : {50.0f, 0.0f}) {
    for (const bool autoGain : {true, false}) {
      DriveHost host;
      auto module = host.Make("SOFTCLIP1");
      Settle(*module, 0, clip);
      SetSwitch(*module, 1, autoGain);
      const double k = 1.0 + 0.09 * clip;
      const double expected = std::tanh(k * 0.3) / (autoGain ? 1.0 : k);
      EXPECT_NEAR(OneBlock(*module, {0.3f})[0], expected, 1e-6) << clip << " " << autoGain;
    }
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
  // Every order of both kinds, frame by frame: the weighted polynomial less its constant, through the four
  // blockers at 20 Hz. The polynomials come from their definitions: T_k(x) = cos(k acos x), and Legendre's
  // by Bonnet's recursion (k + 1) P_k+1 = (2k + 1) x P_k - k P_k-1.
  const auto chebyshev = [](uint32_t k, double x) { return std::cos(k * std::acos(x)); };
  const auto legendre = [](uint32_t k, double x) {
    double previous = 1.0, p = x;
    for (uint32_t j = 1; j < k; ++j) {
      const double next = ((2.0 * j + 1.0) * x * p - j * previous) / (j + 1.0);
      previous = p;
      p = next;
    }
    return p;
  };
  struct Kind {
    const char* id;
    std::function<double(uint32_t, double)> polynomial;
    double doubledOrder;  // the order whose weight counts twice
  };
  const Kind kinds[] = {{"RADIDORIDU1", chebyshev, 0}, {"RADIDORIDU2", legendre, 2}};
  constexpr uint32_t kRate = 48000, kFrames = 200;
  const double r = 1.0 - 2.0 * std::numbers::pi * 20.0 / kRate;
  for (const Kind& kind : kinds) {
    for (uint32_t k = 1; k <= 8; ++k) {
      DriveHost host;
      auto module = host.Make(kind.id);
      for (uint32_t j = 1; j <= 8; ++j) Settle(*module, j, j == k ? -60.0f : 0.0f);
      Settle(*module, 0, -3.0f);
      Settle(*module, 9, -6.0f);
      BlockRig rig(*module, kRate, kFrames);
      // The gains as the tables give them, not the formula.
      const auto gain = [&](uint32_t port) {
        return static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*module->controlPorts[port]->envelope).Current();
      };
      const float pre = gain(0), post = gain(9);
      for (uint32_t i = 0; i < kFrames; ++i) rig.Input(2)[i] = -1.0f + 2.0f * i / (kFrames - 1);
      rig.Step();
      const double scale = k == kind.doubledOrder ? 0.02 : 0.01;
      double x1[4] = {}, y1[4] = {};
      for (uint32_t i = 0; i < kFrames; ++i) {
        const double x = static_cast<float>(pre * rig.Input(2)[i]);
        double s = -60.0 * scale * (kind.polynomial(k, x) - kind.polynomial(k, 0.0));
        for (int stage = 0; stage < 4; ++stage) {
          const double y = (s - x1[stage]) + r * y1[stage];
          x1[stage] = s;
          y1[stage] = y;
          s = y;
        }
        ASSERT_NEAR(rig.Output(2)[i], post * s, 2e-5) << kind.id << " order " << k << " frame " << i;
      }
    }
  }
  // Mk2 doubles order 2: 1.5 x 0.02 x 100 = 3 for x = 1, which the blockers' first output passes.
  DriveHost host;
  auto mk2 = host.Make("RADIDORIDU2");
  Settle(*mk2, 2, 100.0f);
  // The gain table's 0 dB lies within 0.2 % of 1.
  EXPECT_NEAR(OneBlock(*mk2, {1.0f})[0], 3.0, 1e-2);
}

TEST(ShaperModules, ParametricCurves) {
  // The DuroVuvaze curve from its parameters a1 = 0.02 P1 - 1, a2 = 0.02 P2 - 1, a3 = 0.08 P3 + 0.5,
  // a4 = 0.04 P4 + 0.1 and a5 = 0.04 P5 + 0.1.
  const auto vuvaze = [](double x, std::array<double, 5> p) {
    const double a1 = 0.02 * p[0] - 1.0, a2 = 0.02 * p[1] - 1.0, a3 = 0.08 * p[2] + 0.5;
    const double a4 = 0.04 * p[3] + 0.1, a5 = 0.04 * p[4] + 0.1;
    const double c = 2.21 * (0.61 - a2 * std::fabs(x)) * (-2.0 * std::fabs(a1 - std::fabs(x)));
    const double l = std::log10(a4 * std::fabs(std::tanh(a5 * x)));
    return std::tanh(2.0 * a3 * x * l * c);
  };
  const std::array<double, 5> settings[] = {
      {0, 0, 0, 0, 0}, {30, 40, 50, 60, 70}, {100, 0, 25, 100, 10}, {75, 90, 10, 5, 100}};
  for (const auto& p : settings) {
    for (const float x : {0.5f, 0.01f, -0.3f, 2.0f, 0.8f}) {
      EXPECT_NEAR(kd::shapers::VuvazeShape(x, p[0], p[1], p[2], p[3], p[4]), vuvaze(x, p), 1e-6)
          << x << " at " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " " << p[4];
    }
  }
  // Worked out apart from the test (python3).
  EXPECT_NEAR(kd::shapers::VuvazeShape(0.01f, 0, 0, 0, 0, 0), 0.110262, 1e-5);
  EXPECT_NEAR(kd::shapers::VuvazeShape(0.3f, 30, 40, 50, 60, 70), -0.8775620, 1e-6);
  EXPECT_NEAR(kd::shapers::VuvazeShape(0.8f, 75, 90, 10, 5, 100), -0.0433389, 1e-6);
  EXPECT_EQ(kd::shapers::VuvazeShape(0.0f, 30, 40, 50, 60, 70), 0.0f);
  const std::pair<float, double> ziz[] = {{0.01f, 0.0511131}, {0.1f, 0.292959}, {0.5f, 0.737025},
                                          {1.0f, 1.0},        {2.0f, 1.552692}, {-0.5f, -0.737025}};
  for (const auto& [w, y] : ziz) EXPECT_NEAR(kd::shapers::ZizLogShape(w), y, 1e-5) << w;
}

TEST(ShaperModules, DuroVuvazeToneFilter) {
  // Amp 0 dB, Tone at 22000 Hz, the five parameters away from their defaults: the filter's first outputs
  // are g shape(x0) and g (shape(x1) + shape(x0)) + p g shape(x0).
  DriveHost host;
  auto module = host.Make("DUROVUVAZE1");
  Settle(*module, 1, 22000.0f);
  const float params[] = {30.0f, 40.0f, 50.0f, 60.0f, 70.0f};
  for (uint32_t n = 0; n < 5; ++n) Settle(*module, 2 + n, params[n]);
  const double k = std::atan(std::numbers::pi * 22000.0 / 44100.0);
  const double p = (1.0 - k) / (1.0 + k), g = (1.0 - p) * 0.5;
  BlockRig rig(*module, 44100, 2);
  const float gain = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*module->controlPorts[0]->envelope).Current();
  rig.Input(0) = {0.5f, 0.01f};
  rig.Step();
  const double s0 = kd::shapers::VuvazeShape(gain * 0.5f, 30, 40, 50, 60, 70);
  const double s1 = kd::shapers::VuvazeShape(gain * 0.01f, 30, 40, 50, 60, 70);
  EXPECT_NEAR(rig.Output(0)[0], g * s0, 1e-6);
  EXPECT_NEAR(rig.Output(0)[1], g * (s1 + s0) + p * g * s0, 1e-6);
}

// Bypassed at rest the tone filters are cleared, so that lifting the bypass starts from silence, and a Tone
// moved meanwhile reaches them.
TEST(ShaperModules, BypassedDuroVuvazeClearsItsToneFilters) {
  DriveHost host;
  auto module = host.Make("DUROVUVAZE1");
  Settle(*module, 1, 3000.0f);
  BlockRig rig(*module, 44100, 128);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(128, 0.5f);
  rig.Step();
  rig.Post(*module->cutPort, 0, ControlValue::FromUInt(1));
  for (uint32_t b = 0; b < 10; ++b) rig.Step();
  rig.Post(*module->controlPorts[1], 30, ControlValue::FromFloat(22000.0f));
  rig.Step();
  EXPECT_EQ(rig.Output(0), rig.Input(0));
  // Silence in while the bypass lifts: a filter that kept its memory would ring out.
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(128, 0.0f);
  rig.Post(*module->cutPort, 0, ControlValue::FromUInt(0));
  for (uint32_t b = 0; b < 10; ++b) {
    rig.Step();
    for (const float y : rig.Output(0)) ASSERT_EQ(y, 0.0f) << b;
  }
  const float gain = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*module->controlPorts[0]->envelope).Current();
  rig.Input(0)[0] = 0.5f;
  rig.Step();
  const double k = std::atan(std::numbers::pi * 22000.0 / 44100.0);
  const double p = (1.0 - k) / (1.0 + k), g = (1.0 - p) * 0.5;
  const double s0 = kd::shapers::VuvazeShape(gain * 0.5f, 0, 0, 0, 0, 0);
  EXPECT_NEAR(rig.Output(0)[0], g * s0, 1e-6);
  EXPECT_NEAR(rig.Output(0)[1], g * s0 + p * g * s0, 1e-6);
}

}  // namespace
