#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <vector>

#include "drive_host.h"
#include "modules/processing/filters/bit_quantize.h"
#include "modules/processing/filters/crossovers.h"
#include "modules/processing/filters/equalizer.h"
#include "modules/processing/filters/rc_highpass.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

constexpr double kPi = 3.141592653589793;

// Feeds `input` to input 0 for `length` frames; answers each output's samples.
template <typename Input>
std::vector<std::vector<float>> Stream(TModule& module, uint32_t rate, uint32_t length, Input input) {
  BlockRig rig(module, rate, 256);
  std::vector<std::vector<float>> out(module.audioOutputs.size());
  for (uint32_t t = 0; t < length; t += 256) {
    for (uint32_t i = 0; i < 256; ++i) rig.Input(0)[i] = input(t + i);
    rig.Step();
    for (size_t n = 0; n < out.size(); ++n)
      out[n].insert(out[n].end(), rig.Output(n).begin(), rig.Output(n).end());
  }
  return out;
}

float Impulse(uint64_t t) { return t == 0 ? 1.0f : 0.0f; }

// The response of an impulse response at a frequency.
std::complex<double> Response(const std::vector<double>& h, double hertz, double rate) {
  std::complex<double> sum = 0.0;
  for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -2.0 * kPi * hertz * n / rate);
  return sum;
}
double Decibels(std::complex<double> z) { return 20.0 * std::log10(std::abs(z)); }

// The amplitude of a steady sine in a window of whole periods.
double Amplitude(const std::vector<float>& y, size_t from, size_t count, double hertz, double rate) {
  double s = 0.0, c = 0.0;
  for (size_t n = from; n < from + count; ++n) {
    s += y[n] * std::sin(2.0 * kPi * hertz * n / rate);
    c += y[n] * std::cos(2.0 * kPi * hertz * n / rate);
  }
  return 2.0 * std::hypot(s, c) / count;
}

TEST(Equalizer, FlatGainsPassTheInputUnchanged) {
  DriveHost host;
  TModule_EQUALIZER3 eq(host.callback());
  auto input = [](uint64_t t) { return static_cast<float>(std::sin(0.37 * t) * 0.8); };
  const auto out = Stream(eq, 48000, 1024, input);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(out[0][i], input(i)) << i;
}

// The bell peaks at 1280 Hz with its gain there exactly, at every rate.
TEST(Equalizer, TheBellGivesItsGainAt1280Hz) {
  struct Case {
    double rate;
    size_t window;  // whole periods of 1280 Hz
  };
  for (const Case c : {Case{44100, 2205 * 4}, Case{48000, 4800}, Case{96000, 9600}}) {
    for (const float gain : {6.0f, -16.0f}) {
      DriveHost host;
      TModule_EQUALIZER3 eq(host.callback());
      Settle(eq, 1, gain);
      const auto out = Stream(eq, static_cast<uint32_t>(c.rate), 40960, [&](uint64_t t) {
        return static_cast<float>(0.25 * std::sin(2 * kPi * 1280 * t / c.rate));
      });
      EXPECT_NEAR(Amplitude(out[0], 40960 - c.window, c.window, 1280, c.rate) / 0.25,
                  std::pow(10.0, gain / 20.0), 1e-4)
          << c.rate << " Hz, " << gain << " dB";
    }
  }
}

// The low shelf reaches its gain at 0 Hz, the high shelf at half the rate (also where its tuning is held
// below half the rate).
TEST(Equalizer, TheShelvesReachTheirGainsAtTheEnds) {
  struct Case {
    uint32_t band;
    float gain;
    uint32_t rate;
  };
  const Case cases[] = {{0, 16, 48000}, {0, -16, 44100}, {2, 16, 48000}, {2, -16, 96000}, {2, 16, 11025}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_EQUALIZER3 eq(host.callback());
    Settle(eq, c.band, c.gain);
    const bool nyquist = c.band == 2;
    const auto out = Stream(eq, c.rate, 16384, [&](uint64_t t) { return nyquist && t % 2 ? -0.1f : 0.1f; });
    const float last = out[0][16383];
    EXPECT_NEAR(std::fabs(last) / 0.1, std::pow(10.0, c.gain / 20.0), 1e-4)
        << c.band << ", " << c.gain << " dB, " << c.rate << " Hz";
  }
}

// Each section across the band, its gain alone set: the shelves' corners move with the gain (about 10 dB at
// 80 Hz and 10240 Hz for 16 dB), the bell narrows as its gain grows. The figures are the responses of the
// sections designed from the gains at 48000 Hz, worked out in double precision outside the program.
TEST(Equalizer, EachSectionFollowsItsDesignAcrossTheBand) {
  struct Case {
    uint32_t band;
    float gain;
    double hertz;
    double decibels;
  };
  const Case cases[] = {
      {0, 16, 20, 15.1995},   {0, 16, 80, 9.9756},    {0, 16, 320, 2.3372},    {0, 6, 80, 4.6390},
      {2, 16, 2560, 1.8245},  {2, 16, 10240, 9.9756}, {2, 16, 20000, 15.4071}, {2, -16, 10240, -9.9756},
      {1, 16, 640, 6.8375},   {1, 16, 2560, 6.7828},  {1, 16, 5120, 2.0949},   {1, 6, 640, 3.5410},
      {1, -16, 320, -2.2229},
  };
  for (const Case& c : cases) {
    DriveHost host;
    TModule_EQUALIZER3 eq(host.callback());
    Settle(eq, c.band, c.gain);
    const auto out = Stream(eq, 48000, 16384, Impulse);
    const std::vector<double> h(out[0].begin(), out[0].end());
    EXPECT_NEAR(Decibels(Response(h, c.hertz, 48000)), c.decibels, 1e-3)
        << "band " << c.band << ", " << c.gain << " dB, " << c.hertz << " Hz";
  }
}

// Two split points far apart: at one, both its parts are 3.01 dB down; an octave away the other part is
// about 18 dB down.
TEST(Crossover, ASplitHalvesThePowerAtItsFrequency) {
  DriveHost host;
  TModule_CROSSOVER_3LR3 crossover(host.callback());
  Settle(crossover, 0, 1000.0f);
  Settle(crossover, 1, 15000.0f);
  const auto out = Stream(crossover, 44100, 16384, Impulse);
  const std::vector<double> low(out[0].begin(), out[0].end()), mid(out[8].begin(), out[8].end());
  EXPECT_NEAR(Decibels(Response(low, 1000, 44100)), -3.0103, 1e-3);
  EXPECT_NEAR(Decibels(Response(mid, 1000, 44100)), -3.0103, 1e-3);
  EXPECT_NEAR(Decibels(Response(low, 2000, 44100)), -18.3, 0.1);
  EXPECT_NEAR(Decibels(Response(mid, 500, 44100)), -18.2, 0.1);
}

// Whatever the split points, even crossed ones, the bands add up to an all-pass: a flat magnitude.
TEST(Crossover, TheBandsSumToAFlatResponse) {
  struct Case {
    bool four;
    std::vector<float> splits;
  };
  const Case cases[] = {{false, {500, 6000}},       {false, {20, 15000}},      {false, {1000, 2000}},
                        {true, {500, 6000, 12000}}, {true, {600, 8000, 2400}}, {true, {20, 1200, 16000}}};
  for (const Case& c : cases) {
    DriveHost host;
    std::unique_ptr<TModule> module;
    if (c.four) {
      module = std::make_unique<TModule_CROSSOVER_4LR3>(host.callback());
    } else {
      module = std::make_unique<TModule_CROSSOVER_3LR3>(host.callback());
    }
    for (uint32_t j = 0; j < c.splits.size(); ++j) Settle(*module, j, c.splits[j]);
    const auto out = Stream(*module, 44100, 65536, Impulse);
    std::vector<double> sum(65536, 0.0);
    for (size_t band = 0; band < out.size() / 8; ++band) {
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += out[band * 8][i];
    }
    for (double hertz = 15; hertz < 22000; hertz *= 1.25) {
      EXPECT_NEAR(std::abs(Response(sum, hertz, 44100)), 1.0, 1e-4) << c.splits[0] << ", " << hertz << " Hz";
    }
  }
}

// A channel with nothing to split gives silence, not its last block.
TEST(Crossover, AnUnconnectedInputSilencesItsBands) {
  DriveHost host;
  TModule_CROSSOVER_4LR3 crossover(host.callback());
  BlockRig rig(crossover, 48000, 64);
  for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), 0.5f);
  for (uint32_t n = 0; n < 32; ++n) std::fill(rig.Output(n).begin(), rig.Output(n).end(), 7.0f);
  rig.DisconnectInput(2);
  rig.Step();
  for (const uint32_t n : {2u, 10u, 18u, 26u}) EXPECT_THAT(rig.Output(n), testing::Each(0.0f)) << n;
  EXPECT_NE(rig.Output(3)[0], 7.0f);
  EXPECT_EQ(crossover.audioOutputs[26]->name, "High band (channel 3)");
  EXPECT_EQ(crossover.hookSlots.size(), 5u);
}

// Gain first, then two RC sections of y = c (y + u - u1), c = exp(-2 pi f / rate).
TEST(RcHighPass, TwoSectionsAfterTheGain) {
  for (const float gain : {6.0f, -12.0f, 0.0f}) {
    DriveHost host;
    TModule_RCHIPASS12 filter(host.callback());
    Settle(filter, 0, 1000.0f);
    Settle(filter, 1, gain);
    const auto out = Stream(filter, 44100, 512, Impulse);
    const double c = std::exp(-2.0 * kPi * 1000.0 / 44100.0), g = std::pow(10.0, gain / 20.0);
    double y1 = 0, u1 = 0, y2 = 0, v1 = 0;
    for (uint32_t n = 0; n < 512; ++n) {
      const double u = n == 0 ? 1.0 : 0.0;
      y1 = c * (y1 + u - u1);
      u1 = u;
      y2 = c * (y2 + y1 - v1);
      v1 = y1;
      // The +-12 dB taper of the conversion unit meets 10^(dB / 20) within 0.1 %.
      ASSERT_NEAR(out[0][n], g * y2, 1e-6 + 1e-3 * std::fabs(g * y2)) << gain << " dB, " << n;
    }
  }
}

// While its input is unplugged a channel gives silence and its sections hold: plugged in again, it goes on
// from where it stopped, as a channel that never stopped went on from the same block.
TEST(RcHighPass, AnUnpluggedInputHoldsItsSections) {
  DriveHost host;
  TModule_RCHIPASS12 filter(host.callback());
  Settle(filter, 0, 200.0f);
  BlockRig rig(filter, 44100, 64);
  for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), 0.5f);
  rig.Step();
  rig.DisconnectInput(2);
  std::fill(rig.Output(2).begin(), rig.Output(2).end(), 7.0f);
  rig.Step();
  EXPECT_THAT(rig.Output(2), testing::Each(0.0f));
  const std::vector<float> secondBlock = rig.Output(3);
  filter.audioInputs[2]->SetConnected(true);
  rig.Step();
  EXPECT_EQ(rig.Output(2), secondBlock);
}

double Quantized(float x, double bits) {
  const double steps = std::pow(2.0, bits - 1.0) - 1.0;
  return std::trunc(static_cast<double>(x) * steps) / steps;
}

TEST(BitQuantization, TruncatesTowardZeroOnTheGrid) {
  struct Case {
    float bits;
    float input;
    double expected;
  };
  const Case cases[] = {{4, 0.99f, 6.0 / 7},
                        {4, 0.14f, 0.0},
                        {4, -0.5f, -3.0 / 7},
                        {4, -0.99f, -6.0 / 7},
                        {8, -0.99f, -125.0 / 127},
                        {16, 0.123456f, Quantized(0.123456f, 16)},
                        {32, 1.0f, 1.0},
                        {32, -0.5f, -0.5},
                        {32, 1.5f, 1.5},
                        {24, -300.0f, -300.0},
                        {12.5f, 0.3f, Quantized(0.3f, 12.5)}};
  for (const Case& c : cases) {
    DriveHost host;
    TModule_BITQUANTIZE quantize(host.callback());
    Settle(quantize, 0, c.bits);
    BlockRig rig(quantize, 48000, 32);
    for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), c.input);
    rig.Step();
    EXPECT_NEAR(rig.Output(6)[9], c.expected, 1e-7 * std::fabs(c.expected) + 1e-9)
        << c.bits << " bits, " << c.input;
  }
}

// A move from 32 to 4 bits glides with a 2.5 ms time constant, the grid fractional on the way.
TEST(BitQuantization, TheDepthGlides) {
  DriveHost host;
  TModule_BITQUANTIZE quantize(host.callback());
  BlockRig rig(quantize, 48000, 2048);
  const float x = 0.3f;
  for (uint32_t n = 0; n < 8; ++n) std::fill(rig.Input(n).begin(), rig.Input(n).end(), x);
  rig.Post(*quantize.controlPorts[0], 0, ControlValue::FromFloat(4.0f));
  rig.Step();
  const double period = 1.0 / 48000.0, tau = 0.0025f;
  const double b = tau / (period + tau);
  uint32_t checked = 0;
  for (uint32_t i = 0; i < 2048; ++i) {
    const double bits = static_cast<float>(4.0 + 28.0 * std::pow(b, i + 1));
    const double scaled = x * (std::pow(2.0, bits - 1.0) - 1.0);
    if (std::fabs(scaled - std::round(scaled)) < 1e-3) continue;  // too near a step of the grid to tell
    ASSERT_NEAR(rig.Output(0)[i], Quantized(x, bits), 1e-6) << i;
    ++checked;
  }
  EXPECT_GT(checked, 2000u);
  EXPECT_NEAR(rig.Output(0)[2047], 2.0 / 7, 1e-6);
}

}  // namespace
