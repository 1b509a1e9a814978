#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "drive_host.h"
#include "modules/module_catalogue.h"
#include "modules/processing/drive/overdrives.h"
#include "modules/processing/drive/waveshapers.h"
#include "support/dsp/rc_reference.h"
#include "support/framework/block_rig.h"

namespace {

using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

struct DriveCase {
  const char* id;
  // The sample for the tone filter from the pre-filtered h and the controls' values.
  std::function<double(float h, float first, float second)> voice;
  bool preFilters = true;
  bool squash = false;
};

// The drive factor: Drive x 0.01 in double precision, rounded once to single precision.
float Factor(float percent) { return static_cast<float>(percent * 0.01); }

double Mix(float h, float d, double s) {
  return static_cast<float>((1.0f - d) * h + d * static_cast<float>(s));
}

const DriveCase kDriveCases[] = {
    {"ODRIVE1", [](float x, float d, float) { return Mix(x, Factor(d), std::tanh(2.0 * x)); }, false},
    {"ODRIVE2",
     [](float h, float d, float) {
       const double k = 2.7411111, u = std::fabs(h);
       return Mix(h, Factor(d), h == 0.0f ? 0.0 : u * std::tanh(k * h) * std::log(k / u));
     }},
    {"RIVIZIDAVU1",
     [](float h, float d, float) {
       const double u = std::min(1.0, std::fabs(double{h}));
       return Mix(h, Factor(d), std::copysign(std::tanh(3.0 * u) * std::acos(u), h));
     }},
    {"ZIZORURU1",
     [](float h, float d, float) {
       const double n = Factor(d) * 0.4 + 1.1, u = std::fabs(h);
       return Mix(h, Factor(d),
                  u == 0.0 ? 0.0 : std::copysign(std::sin(0.52 * u * u) / (std::pow(u, n) * 0.52), h));
     }},
    {"ZIZORURU2",
     [](float h, float d, float) {
       const double k = 2.184848286543548;
       return Mix(h, Factor(d), h == 0.0f ? 0.0 : k * h * std::log10(std::fabs(k / std::tanh(double{h}))));
     }},
    {"BLACKFUZZ1",
     [](float h, float d, float) {
       const double u = std::fabs(h);
       return Mix(h, Factor(d), u == 0.0 ? 0.0 : std::copysign(std::pow(u, 1.38) / (1.46 * std::tanh(u)), h));
     }},
    {"BLACKFUZZ2",
     [](float h, float d, float) {
       const double u = std::fabs(h);
       return Mix(h, Factor(d), std::copysign(std::pow(u, 0.4) - 0.23 * u, h));
     }},
    {"PINKFUZZ1",
     [](float h, float d, float) {
       const double D = Factor(d), q = 0.686306 * (1.0 + 74.0 * D) * h;
       const double k = std::exp(-0.75 * std::sqrt(std::fabs(q))), e = std::exp(q);
       return Mix(h, static_cast<float>(D),
                  (1.0 - 0.70707 * D) * e * (e - std::exp(-q * (1.0 + k))) / (e * e + 1.0));
     }},
    {"SASQUATCH",
     [](float v, float s, float q) {
       const double sv = s * 0.075 + 0.5, qv = q * 0.07 + 1.0;
       return v == 0.0f ? 0.0 : std::tanh(qv * sv * v * std::log10(sv * std::fabs(std::tanh(double{v}))));
     },
     true, true},
};

// Each model at settings away from its defaults against its chain worked out from the formulas: pre-gain,
// pre-filters, curve, mix and tone filter, on a sine and an impulse.
TEST(DriveModules, ChainsFollowTheirFormulas) {
  constexpr uint32_t kRate = 44100, kBlock = 256, kBlocks = 8;
  for (const DriveCase& c : kDriveCases) {
    DriveHost host;
    const auto module = host.Make(c.id);
    const uint32_t tone = c.squash ? 3 : 2;
    const float first = c.squash ? 30.0f : 70.0f, second = 80.0f;
    Settle(*module, 0, 3.0f);
    Settle(*module, 1, first);
    if (c.squash) Settle(*module, 2, second);
    Settle(*module, tone, 3000.0f);
    if (c.preFilters) {
      Settle(*module, tone + 1, 120.0f);
      Settle(*module, tone + 2, 9000.0f);
    }
    BlockRig rig(*module, kRate, kBlock);
    const float gain =
        static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*module->controlPorts[0]->envelope).Current();
    ASSERT_NEAR(gain, std::pow(10.0, 3.0 / 20.0), 2e-3) << c.id;  // the table's steps, not the formula

    kd::test::RcLowPass lowPass(9000.0, kRate), toneFilter(3000.0, kRate);
    kd::test::RcHighPass highPass(120.0, kRate);
    double worst = 0.0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      for (uint32_t i = 0; i < kBlock; ++i) {
        const uint32_t t = b * kBlock + i;
        rig.Input(3)[i] = static_cast<float>(0.7 * std::sin(2.0 * std::numbers::pi * 441.0 * t / kRate)) +
                          (t == 700 ? 0.5f : 0.0f);
      }
      rig.Step();
      for (uint32_t i = 0; i < kBlock; ++i) {
        const float u = rig.Input(3)[i] * gain;
        float h = u;
        if (c.preFilters) h = static_cast<float>(highPass(lowPass(u)));
        const double expected = toneFilter(static_cast<float>(c.voice(h, first, second)));
        worst = std::max(worst, std::fabs(rig.Output(3)[i] - expected));
      }
    }
    EXPECT_LT(worst, 1e-4) << c.id;
  }
}

// A steady input settles on the mix itself, the tone filter passing a constant at unity: (1 - D) x + D s of
// the gained input x and its shaped s = 1 - 2 / (exp(4 x) + 1), to the last bit of single precision.
TEST(DriveModules, ASteadyInputSettlesOnTheMix) {
  const struct {
    float drive, input;
  } cases[] = {{10.0f, 0.25f}, {30.0f, 0.4f}, {30.0f, 0.75f}, {33.0f, 0.75f}, {0.0f, 0.6f}, {100.0f, 0.6f}};
  for (const auto& c : cases) {
    DriveHost host;
    const auto module = host.Make("ODRIVE1");
    Settle(*module, 1, c.drive);
    Settle(*module, 2, 22000.0f);
    BlockRig rig(*module, 44100, 64);
    for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(64, c.input);
    for (int b = 0; b < 4; ++b) rig.Step();
    const float gain =
        static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*module->controlPorts[0]->envelope).Current();
    const float x = c.input * gain;
    const auto s = static_cast<float>(1.0 - 2.0 / (std::exp(4.0 * double{x}) + 1.0));
    const float d = Factor(c.drive);
    const float m = (1.0f - d) * x + d * s;
    EXPECT_EQ(rig.Output(5).back(), m) << c.drive << " % of " << c.input;
  }
}

// A rested bypass clears every connected channel's filters, and a cut-off moved meanwhile reaches all
// channels at once; a channel whose output is not connected keeps its memories.
TEST(DriveModules, BypassClearsTheFiltersAndAppliesCutOffs) {
  DriveHost host;
  TModule_OVERDRIVE2 module(host.callback());
  BlockRig rig(module, 48000, 64);
  rig.DisconnectOutput(6);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(64, 0.5f);
  rig.Step();
  module.audioOutputs[6]->SetConnected(true);
  rig.Step();  // channel 6 gains memories too
  rig.DisconnectOutput(6);
  EXPECT_NE(module.Channel(6).tone.output, 0.0);

  rig.Post(*module.cutPort, 0, kd::ControlValue::FromUInt(1));
  for (int k = 0; k < 10; ++k) rig.Step();
  rig.Post(*module.controlPorts[2], 10, kd::ControlValue::FromFloat(2000.0f));
  rig.Post(*module.controlPorts[3], 20, kd::ControlValue::FromFloat(500.0f));
  rig.Step();
  EXPECT_EQ(rig.Output(0), rig.Input(0));
  const double k = std::atan(std::numbers::pi * 2000.0 / 48000.0);
  for (uint32_t n = 0; n < 8; ++n) {
    EXPECT_DOUBLE_EQ(module.Channel(n).tone.c, (1.0 - k) / (1.0 + k)) << n;
    EXPECT_DOUBLE_EQ(module.Channel(n).highPass.a, std::exp(-2.0 * std::numbers::pi * 500.0 / 48000.0)) << n;
    if (n == 6) {
      EXPECT_NE(module.Channel(n).tone.output, 0.0);
    } else {
      EXPECT_EQ(module.Channel(n).tone.output, 0.0) << n;
      EXPECT_EQ(module.Channel(n).lowPass.previous_input, 0.0) << n;
      EXPECT_EQ(module.Channel(n).highPass.state, 0.0) << n;
    }
  }
}

// The small shapers at settings where the descriptions give their values.
TEST(DriveModules, WaveshapersAtTheirNamedSettings) {
  struct Case {
    const char* id;
    std::vector<float> settings;
    std::vector<float> input, expected;
  };
  const Case cases[] = {
      {"AMPINVERT", {0.0f}, {0.9f, -0.25f, 0.0f, 1.0f}, {0.1f, -0.75f, 0.0f, 0.0f}},
      {"AMPINVERT", {-150.0f}, {0.9f, -0.25f, 0.5f}, {0.0f, 0.0f, 0.0f}},
      {"ASYMGAIN", {0.0f, -150.0f}, {0.5f, -0.5f, 1.0f, -1.0f}, {0.5f, 0.0f, 1.0f, 0.0f}},
      {"ASYMSAT", {100.0f, 0.0f}, {1.0f, -1.0f, -0.5f}, {0.5f, -0.99f, -0.5f}},
      {"ASYMSAT", {0.0f, 0.0f}, {0.98f, -0.98f, 1.0f, 0.3f}, {0.98f, -0.98f, 0.99f, 0.3f}},
      {"SPECINVERT", {0.0f}, {0.3f, 0.4f, -0.2f}, {0.3f, 0.4f, -0.2f}},
      {"SPECINVERT", {100.0f}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f, -0.5f, 0.5f}},
      {"SPECINVERT", {75.0f}, {0.5f, 0.5f}, {0.5f, -0.25f}},
      {"SOFTCLIP2", {75.0f}, {0.4f, 1.0f, -1.0f}, {0.4f, 0.8807971f, -0.8807971f}},
      {"SOFTCLIP2", {100.0f}, {0.5f, 2.0f, -1.5f}, {0.5f, 1.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    DriveHost host;
    const auto module = host.Make(c.id);
    for (uint32_t k = 0; k < c.settings.size(); ++k) Settle(*module, k, c.settings[k]);
    const auto frames = static_cast<uint32_t>(c.input.size());
    BlockRig rig(*module, 44100, frames);
    for (uint32_t n = 0; n < 8; ++n) rig.Input(n) = c.input;
    rig.Step();
    for (uint32_t n = 0; n < 8; ++n) {
      for (uint32_t i = 0; i < frames; ++i) {
        EXPECT_NEAR(rig.Output(n)[i], c.expected[i], 1e-6) << c.id << " channel " << n << " frame " << i;
      }
    }
  }
}

// Each half-wave takes its own gain, bit for bit, on every frame of a long odd block and in place: the
// gains are read from the answer to +1 and -1, near 10^(dB/20), and every other frame is that gain times it.
TEST(DriveModules, AsymmetricalGainIsOneGainTimesTheSampleOnEitherSide) {
  DriveHost host;
  const auto module = host.Make("ASYMGAIN");
  Settle(*module, 0, -3.0f);
  Settle(*module, 1, -9.5f);
  constexpr uint32_t kFrames = 259;
  std::vector<float> input(kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) input[i] = static_cast<float>(0.93 * std::sin(0.37 * i + 0.1 * i * i));
  input[0] = 1.0f;
  input[1] = -1.0f;
  input[2] = 0.0f;
  input[3] = -0.0f;
  input[4] = 1e-30f;
  input[5] = -1e-30f;
  input[kFrames - 1] = -3.5f;
  BlockRig rig(*module, 48000, kFrames);
  rig.ShareBuffer(3);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n) = input;
  rig.Step();
  const float g1 = rig.Output(0)[0], g2 = -rig.Output(0)[1];
  EXPECT_NEAR(g1, std::pow(10.0, -3.0 / 20.0), 1e-3);
  EXPECT_NEAR(g2, std::pow(10.0, -9.5 / 20.0), 1e-3);
  for (uint32_t n = 0; n < 8; ++n) {
    const std::vector<float>& output = n == 3 ? rig.Input(3) : rig.Output(n);
    for (uint32_t i = 0; i < kFrames; ++i) {
      const float u = input[i];
      const float expected = u > 0.0f ? g1 * u : g2 * u;
      EXPECT_EQ(output[i], expected) << "channel " << n << " frame " << i;
      EXPECT_EQ(std::signbit(output[i]), std::signbit(expected)) << "channel " << n << " frame " << i;
    }
  }
}

// The sign runs on across blocks: an odd block leaves it inverted for the next.
TEST(DriveModules, SpectrumInverterSignCarriesAcrossBlocks) {
  DriveHost host;
  TModule_SPECINVERT module(host.callback());
  Settle(module, 0, 100.0f);
  BlockRig rig(module, 44100, 3);
  rig.DisconnectOutput(5);
  for (uint32_t n = 0; n < 8; ++n) rig.Input(n).assign(3, 1.0f);
  rig.Step();
  EXPECT_EQ(module.Sign(), -1.0f);
  rig.Step();
  for (uint32_t n = 0; n < 8; ++n) {
    if (n == 5) continue;
    EXPECT_THAT(rig.Output(n), testing::ElementsAre(-1.0f, 1.0f, -1.0f)) << n;
  }
}

}  // namespace
