/*
 * Compares two modulators and a limiter, sample by sample, with reference formulas worked out in
 * double precision. The modulator tests go through ModulatorRun, which holds one module on one rig
 * and keeps a running sample position, so a second Run continues the timeline of the first and the
 * built-in sine can be predicted from the position alone. The limiter tests drive a BlockRig
 * directly and look at chosen samples of a block.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <vector>

#include "drive_host.h"
#include "modules/processing/modulation/limiter.h"
#include "modules/processing/modulation/modulators.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

constexpr double kTwoPi = 6.283185307179586;

double Ring(double s, double c, double leakage_percent) {
  const double l = leakage_percent * 0.0003;
  return (s + l * c) * std::tanh(0.9 * (c + l * s)) + l * s + l * c;
}
// Only the carrier is saturated; the signal stays linear, and a depth of 0 returns it unchanged.
double Amplitude(double s, double c, double depth_percent) {
  return s * (1.0 + depth_percent * 0.01 * std::tanh(0.9 * c));
}

struct LawCase {
  bool ring;
  float amount;
  float input;
};
// The ring case with full leakage and silent input leaves nothing but the carrier's own leak,
// which a plain product would miss.
const LawCase kLawCases[] = {{true, 0, 0.5f},  {true, 100, 0},     {true, 100, 0.5f}, {true, 37, -0.8f},
                             {false, 0, 0.5f}, {false, 100, 0.5f}, {false, 60, -0.3f}};

// A modulator with its settings, on a rig at 48000 Hz that feeds `input` to every signal input and `carrier`
// (when given) to the "Carrier" input; without a carrier the input stays unconnected and the sine is used.
template <typename Module>
struct ModulatorRun {
  // The comma expression settles both ports before the rig receives the module.
  ModulatorRun(float amount, float hertz, bool external)
      : rig((Settle(module, 0, amount), Settle(module, 1, hertz), module), 48000, 128) {
    // The carrier is chosen in Connect, so after the input is disconnected the module must be
    // connected again to take up its sine.
    if (!external) {
      rig.DisconnectInput(Module::kCarrierInput);
      EXPECT_EQ(module.Connect(rig.token), 0);
    }
  }
  // Renders whole blocks, so a length that is no multiple of 128 is rounded up: 1000 gives 1024
  // samples. Only output 5 is collected.
  std::vector<float> Run(uint32_t length, const std::function<float(uint64_t)>& input,
                         const std::function<float(uint64_t)>& carrier = nullptr) {
    std::vector<float> out;
    for (uint32_t t = 0; t < length; t += 128) {
      for (uint32_t i = 0; i < 128; ++i) {
        for (uint32_t n = 0; n < 8; ++n) rig.Input(n)[i] = input(position + i);
        rig.Input(Module::kCarrierInput)[i] = carrier ? carrier(position + i) : 0.0f;
      }
      rig.Step();
      position += 128;
      out.insert(out.end(), rig.Output(5).begin(), rig.Output(5).end());
    }
    return out;
  }
  // Declaration order matters: the module is built on the host and the rig on the module, and they
  // are destroyed in reverse.
  DriveHost host;
  Module module{host.callback()};
  BlockRig rig;
  // Index of the next sample to feed; Run never resets it.
  uint64_t position = 0;
};

// Holds only for 1000 Hz at 48000 Hz, a period of 48 samples, so sample 12 is the peak of 1.
float InternalSine(uint64_t t) { return static_cast<float>(std::sin(kTwoPi * 1000.0 * t / 48000.0)); }

TEST(Modulators, TheInternalCarrierFollowsTheLaws) {
  for (const LawCase& c : kLawCases) {
    std::vector<float> out;
    if (c.ring) {
      // A new module for each case starts the sine at phase zero, which lets frame i be compared
      // with InternalSine(i).
      ModulatorRun<TModule_RINGMODULATOR> run(c.amount, 1000.0f, false);
      EXPECT_TRUE(run.module.UsesInternalCarrier());
      out = run.Run(1024, [&](uint64_t) { return c.input; });
    } else {
      ModulatorRun<TModule_AMPMODULATOR> run(c.amount, 1000.0f, false);
      out = run.Run(1024, [&](uint64_t) { return c.input; });
    }
    for (uint32_t i = 0; i < 1024; ++i) {
      const double carrier = InternalSine(i);
      const double expected =
          c.ring ? Ring(c.input, carrier, c.amount) : Amplitude(c.input, carrier, c.amount);
      ASSERT_NEAR(out[i], expected, 1e-5) << (c.ring ? "ring " : "amplitude ") << c.amount << ", frame " << i;
    }
  }
}

TEST(Modulators, AWiredCarrierReplacesTheSine) {
  auto carrier = [](uint64_t t) { return static_cast<float>(0.7 * std::sin(0.05 * t)); };
  auto input = [](uint64_t t) { return static_cast<float>(0.6 * std::cos(0.011 * t)); };
  ModulatorRun<TModule_RINGMODULATOR> ring(50.0f, 1000.0f, true);
  EXPECT_FALSE(ring.module.UsesInternalCarrier());
  ModulatorRun<TModule_AMPMODULATOR> amplitude(100.0f, 1000.0f, true);
  const auto ring_out = ring.Run(512, input, carrier);
  const auto amplitude_out = amplitude.Run(512, input, carrier);
  for (uint32_t i = 0; i < 512; ++i) {
    ASSERT_NEAR(ring_out[i], Ring(input(i), carrier(i), 50.0), 1e-5) << i;
    ASSERT_NEAR(amplitude_out[i], Amplitude(input(i), carrier(i), 100.0), 1e-5) << i;
  }
  // Full depth swings the gain between 1 - tanh(0.9) and 1 + tanh(0.9).
  const auto swing = amplitude.Run(
      2048, [](uint64_t) { return 1.0f; }, [](uint64_t t) { return t % 2 ? 1.0f : -1.0f; });
  // This run starts at position 512, which is even, so index and position have the same parity:
  // even samples get carrier -1 and gain 0.284, odd ones +1 and 1.716.
  EXPECT_NEAR(swing[1000], 1.0 - std::tanh(0.9), 1e-5);
  EXPECT_NEAR(swing[1001], 1.0 + std::tanh(0.9), 1e-5);
}

// Wiring the carrier input changes nothing until the module is connected again.
TEST(Modulators, TheCarrierIsChosenAtConnect) {
  ModulatorRun<TModule_RINGMODULATOR> run(0.0f, 1000.0f, false);
  run.module.audioInputs[TModule_RINGMODULATOR::kCarrierInput]->SetConnected(true);
  auto out = run.Run(
      256, [](uint64_t) { return 0.5f; }, [](uint64_t) { return 0.0f; });
  // At sample 12 the sine gives 0.5 * tanh(0.9), about 0.358, whereas the silent wired carrier
  // would give 0, so the two sources cannot be confused.
  EXPECT_NEAR(out[12], Ring(0.5, InternalSine(12), 0.0), 1e-5);
  ASSERT_EQ(run.module.Connect(run.rig.token), 0);
  EXPECT_FALSE(run.module.UsesInternalCarrier());
  out = run.Run(
      256, [](uint64_t) { return 0.5f; }, [](uint64_t) { return 0.0f; });
  EXPECT_EQ(out[12], 0.0f);
}

// The sine runs on unheard while bypassed, so it comes back in phase.
TEST(Modulators, TheSineRunsThroughABypass) {
  ModulatorRun<TModule_RINGMODULATOR> run(0.0f, 1000.0f, false);
  run.rig.Post(*run.module.cutPort, 0, ControlValue::FromUInt(1));
  auto out = run.Run(1280, [](uint64_t) { return 0.5f; });
  EXPECT_EQ(out[1279], 0.5f);
  run.rig.Post(*run.module.cutPort, 0, ControlValue::FromUInt(0));
  out = run.Run(1280, [](uint64_t) { return 0.5f; });
  // The second run starts at position 1280, 32 samples into a 48-sample period, so a sine that had
  // stopped or restarted would be out of phase here. The first 640 samples after the bypass ends
  // are left unchecked.
  for (uint32_t i = 640; i < 1280; ++i)
    ASSERT_NEAR(out[i], Ring(0.5, InternalSine(1280 + i), 0.0), 1e-5) << i;
}

// The -150 to 0 dB taper of the conversion unit meets 10^(dB / 20) within half a percent (0.010045 at
// -40 dB), and within 2 parts in 10^4 near 0 dB.
double Gain(double db) { return db <= -150.0 ? 0.0 : std::pow(10.0, db / 20.0); }
// The absolute part keeps the tolerance above zero for a silent gain. At -40 dB the sum is 6e-5,
// enough for the taper's deviation of 4.5e-5.
double GainTolerance(double gain) { return 1e-5 + 5e-3 * gain; }

TEST(InfiniteLimiter, EverySampleTakesTheAmplitudeBySign) {
  struct Case {
    float db;
    float input;
    // Expected sign of the output; 0 stands for silence, whether from a zero input of either sign
    // or from an amplitude of -150 dB.
    double sign;
  };
  const Case cases[] = {{-40, 1e-9f, 1}, {-40, -0.7f, -1},  {-40, 0.0f, 0},  {-40, -0.0f, 0},
                        {0, 0.3f, 1},    {-6, -1e-20f, -1}, {-150, 0.5f, 0}, {-150, -1.0f, 0}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_INFLIMITER limiter(host.callback());
    Settle(limiter, 0, c.db);
    BlockRig rig(limiter, 44100, 64);
    for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), c.input);
    rig.Step();
    EXPECT_NEAR(rig.Output(3)[17], c.sign * Gain(c.db), GainTolerance(Gain(c.db)))
        << c.db << " dB, " << c.input;
    // Silence must be exact, since the tolerance above would let a residue of 1e-5 pass.
    if (c.sign == 0) {
      EXPECT_EQ(rig.Output(3)[17], 0.0f);
    }
  }
}

// A move of Amplitude is smoothed on the gain with the envelope's 10 ms: the gain, not the decibels, falls
// exponentially towards its target.
TEST(InfiniteLimiter, AmplitudeGlidesAsAGain) {
  DriveHost host;
  TModule_INFLIMITER limiter(host.callback());
  // One block of 2048 samples holds the whole observed glide. Amplitude is not settled first, so
  // the glide starts from -40 dB, a gain of 0.01.
  BlockRig rig(limiter, 48000, 2048);
  for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), 0.25f);
  rig.Post(*limiter.controlPorts[0], 0, ControlValue::FromFloat(0.0f));
  rig.Step();
  const double period = 1.0 / 48000.0, tau = 0.01f;
  // One-pole coefficient, about 0.99792. The first sample has already taken one step, hence the
  // power i + 1. At i = 479 the remainder is about 0.368, so the gain is near 0.635; a glide in
  // decibels would be near 0.18 there.
  const double b = tau / (period + tau);
  for (const uint32_t i : {0u, 100u, 479u, 1000u, 2047u}) {
    const double expected = 1.0 + (Gain(-40) - 1.0) * std::pow(b, i + 1);
    EXPECT_NEAR(rig.Output(0)[i], expected, 2e-4) << i;
  }
}

}  // namespace
