// The noise and sine generators against values worked out apart from them: spectra measured with an FFT,
// bounds, the -24 dB default gain of the decibel table, mute, sine frequencies and phases, the Nyquist limit
// and the frequency glide.
#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "drive_host.h"
#include "modules/control/generators/generators.h"
#include "support/framework/block_rig.h"

namespace {

using kd::ControlValue;
using kd::test::BlockRig;
using kd::test::DriveHost;
using kd::test::Settle;

constexpr double kPi = std::numbers::pi;
// The bare formula 10^(-24 / 20) gives 0.063096, about 0.3 % less, so it could not stand in here:
// the tests that use this value allow an error of 2e-6 or less.
constexpr float kMinus24dB = 0.063266f;  // the gain table's value at the default

// In-place radix-2 FFT.
void Fft(std::vector<std::complex<double>>& x) {
  // The length must be a power of two, since the loops below halve and double it down to single
  // elements.
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    // j counts upwards with its bits in reverse order, the carry running from the top bit down:
    // for n = 8 it takes 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to 7.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j handles a pair once; a second swap would put it back.
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi / static_cast<double>(length));
    for (size_t i = 0; i < n; i += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k, w *= step) {
        // u is a copy because x[i + k] is overwritten before the difference needs its old value.
        const auto u = x[i + k], v = x[i + k + length / 2] * w;
        x[i + k] = u + v;
        x[i + k + length / 2] = u - v;
      }
    }
  }
}

// Welch's averaged power spectrum of Hann-windowed segments of 4096 samples.
std::vector<double> PowerSpectrum(const std::vector<float>& signal) {
  constexpr size_t kSegment = 4096;
  // A real signal has a mirrored upper half, so the lower 2048 bins are enough.
  std::vector<double> power(kSegment / 2, 0.0);
  // Segments overlap by half and an incomplete tail is dropped. A signal of 2^19 samples gives 255
  // segments; one shorter than 4096 leaves all the powers at zero.
  for (size_t start = 0; start + kSegment <= signal.size(); start += kSegment / 2) {
    std::vector<std::complex<double>> x(kSegment);
    for (size_t i = 0; i < kSegment; ++i)
      x[i] = signal[start + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSegment));
    Fft(x);
    // The sum is not divided by the number of segments. That factor adds the same number of dB to
    // every octave, so slopes are unaffected, but the levels are not absolute.
    for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(x[k]);
  }
  return power;
}

// The mean power of the octave from `low` Hz, in dB.
double OctaveDb(const std::vector<double>& power, double rate, double low) {
  const double binWidth = rate / 4096.0;
  double sum = 0.0;
  size_t count = 0;
  // The mean per bin is needed, not the sum: an octave up holds twice the bins, which would add 3
  // dB to each step. At 44100 Hz a bin is 10.77 Hz wide, so the octave from 100 Hz takes bins 10
  // to 18.
  for (auto k = static_cast<size_t>(std::ceil(low / binWidth)); k * binWidth < 2.0 * low; ++k, ++count)
    sum += power[k];
  return 10.0 * std::log10(sum / static_cast<double>(count));
}

// Runs whole blocks and cuts the surplus, so the module may end up further on than the samples
// returned: 48000 frames in blocks of 333 take 145 blocks, 285 frames more. A second call on the
// same module carries on from there.
std::vector<float> Render(TModule& module, uint32_t rate, uint32_t block, uint32_t frames) {
  BlockRig rig(module, rate, block);
  std::vector<float> out;
  while (out.size() < frames) {
    rig.Step();
    out.insert(out.end(), rig.Output(0).begin(), rig.Output(0).end());
  }
  out.resize(frames);
  return out;
}

TEST(NoiseGenerators, SpectraFallByTheirColoursSlope) {
  struct Case {
    const char* colour;
    double slope;  // dB an octave
  };
  DriveHost host;
  TModule_WHITEGEN white(host.callback());
  TModule_PINKGEN pink(host.callback());
  TModule_BROWNGEN brown(host.callback());
  const std::pair<TModule*, Case> cases[] = {
      {&white, {"white", 0.0}}, {&pink, {"pink", -3.01}}, {&brown, {"brown", -6.02}}};
  for (const auto& [module, c] : cases) {
    Settle(*module, 0, 0.0f);
    const auto power = PowerSpectrum(Render(*module, 44100, 512, 1 << 19));
    // Least-squares slope over the five octaves from 100 Hz.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int octave = 0; octave < 5; ++octave) {
      const double y = OctaveDb(power, 44100, 100.0 * (1 << octave));
      sx += octave;
      sy += y;
      sxx += octave * octave;
      sxy += octave * y;
    }
    // With octaves 0 to 4 as x, sx is 10 and sxx is 30, so the divisor is 50 and the result is
    // already in dB an octave.
    const double slope = (5 * sxy - sx * sy) / (5 * sxx - sx * sx);
    EXPECT_NEAR(slope, c.slope, 0.5) << c.colour;
  }
}

TEST(NoiseGenerators, ValuesStayWithinTheirBounds) {
  DriveHost host;
  TModule_WHITEGEN white(host.callback());
  TModule_PINKGEN pink(host.callback());
  TModule_BROWNGEN brown(host.callback());
  const std::tuple<TModule*, float, float> cases[] = {
      {&white, -1.0f, 0.99999994f}, {&pink, -1.125f, 1.1249999f}, {&brown, -1.0f, 1.0f}};
  for (const auto& [module, low, high] : cases) {
    // At 0 dB the gain leaves the samples unscaled, so the bounds are those of the noise itself.
    Settle(*module, 0, 0.0f);
    const auto out = Render(*module, 48000, 1024, 1 << 18);
    const auto [lowest, highest] = std::minmax_element(out.begin(), out.end());
    EXPECT_GE(*lowest, low) << module->identity.name;
    EXPECT_LE(*highest, high) << module->identity.name;
    // low is negative, so this asks for a sample beyond 80 % of the lower bound, such as below
    // -0.9 for pink. It catches noise that is far too quiet.
    EXPECT_LT(*lowest, 0.8f * low) << module->identity.name;  // and reach most of them
  }
}

TEST(NoiseGenerators, WhiteNoiseIsTheGeneratorStepScaledByTheAmplitude) {
  DriveHost host;
  TModule_WHITEGEN white(host.callback());
  white.Block().generator.state = 12345;
  const auto out = Render(white, 44100, 256, 1024);
  uint32_t state = 12345;
  for (uint32_t i = 0; i < out.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which this recurrence relies on. The state moves
    // before it is used, so the first sample comes from the successor of 12345.
    state = state * 196314165u + 907633515u;
    // The top 23 bits become the mantissa of a float in [2, 4), and subtracting 3 brings it to
    // [-1, 1). A state of 0x80000000 gives 3.0 and so 0.
    const float expected = std::bit_cast<float>((state >> 9) | 0x40000000u) - 3.0f;
    ASSERT_NEAR(out[i], kMinus24dB * expected, 2e-6f) << i;
  }
  // The lowest gain must mean true silence: 10^(-150 / 20) would still leave about 3e-8, and the
  // comparison is exact.
  Settle(white, 0, -150.0f);
  EXPECT_EQ(Render(white, 44100, 256, 1024), std::vector<float>(1024, 0.0f));
}

TEST(NoiseGenerators, BrownNoiseRedrawsAStepPastItsBound) {
  TMB_BrownNoise brown(777);
  // Starting just under the bound of 8 makes steps that would cross it likely from the first
  // ticks.
  brown.sum = 7.9f;
  for (int i = 0; i < 10000; ++i) {
    const float before = brown.sum;
    const float y = brown.Tick();
    ASSERT_LE(brown.sum, 8.0f);
    ASSERT_GE(brown.sum, -8.0f);
    // Exact equality is fair here, as multiplying by a power of two does not round. It also maps
    // the bound of 8 to an output of 1.
    ASSERT_EQ(y, brown.sum * 0.125f);
    ASSERT_LT(std::fabs(brown.sum - before), 0.5f);
  }
}

TEST(NoiseGenerators, GeneratorsMadeTogetherSoundDifferent) {
  DriveHost host;
  TModule_PINKGEN a(host.callback()), b(host.callback());
  TModule_BROWNGEN c(host.callback()), d(host.callback());
  // No seed is set here, so two modules of one type must already start from different states.
  EXPECT_NE(Render(a, 44100, 64, 256), Render(b, 44100, 64, 256));
  EXPECT_NE(Render(c, 44100, 64, 256), Render(d, 44100, 64, 256));
}

TEST(Generators, MuteFadesOutHoldsTheNoiseAndRunsTheSine) {
  DriveHost host;
  TModule_BROWNGEN brown(host.callback());
  TModule_SINTESTGEN1 mk1(host.callback());
  TModule_SINTESTGEN2 mk2(host.callback());
  for (TModule* module :
       {static_cast<TModule*>(&brown), static_cast<TModule*>(&mk1), static_cast<TModule*>(&mk2)}) {
    Settle(*module, 0, 0.0f);
    BlockRig rig(*module, 48000, 480);
    rig.Step();
    rig.Post(*module->cutPort, 100, ControlValue::FromUInt(1));
    rig.Step();
    // 9 ms (432 frames) of fade from frame 100, then silence.
    EXPECT_NE(rig.Output(0)[200], 0.0f) << module->identity.name;
    rig.Step();
    // The fade starts at frame 100 of the previous block and ends 432 frames later, at frame 52 of
    // this one. Frame 40 must therefore still sound, while frame 60 onwards must be zero.
    EXPECT_NE(rig.Output(0)[40], 0.0f) << module->identity.name;
    EXPECT_EQ(std::vector<float>(rig.Output(0).begin() + 60, rig.Output(0).end()),
              std::vector<float>(420, 0.0f))
        << module->identity.name;
    rig.Step();
    EXPECT_EQ(rig.Output(0), std::vector<float>(480, 0.0f)) << module->identity.name;
  }
  // brown is still muted from the loop, so a further block must leave its sum exactly as it is.
  const float sum = brown.Block().sum;
  BlockRig rig(brown, 48000, 480);
  rig.Step();
  EXPECT_EQ(brown.Block().sum, sum);  // no step while muted
}

// The sine's frequency from its interpolated rising zero crossings.
double MeasuredFrequency(const std::vector<float>& y, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < y.size(); ++i) {
    if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
      // Linear interpolation between the two samples: -0.25 followed by 0.75 crosses a quarter of
      // a frame after the first.
      const double t = static_cast<double>(i - 1) + y[i - 1] / (double{y[i - 1]} - y[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  // N crossings enclose N - 1 periods. The signal must contain at least two, or the divisor is
  // zero.
  return (crossings - 1) * rate / (last - first);
}

TEST(SineGenerators, FrequencyAndAmplitudeOfTheDefaults) {
  DriveHost host;
  TModule_SINTESTGEN1 mk1(host.callback());
  TModule_SINTESTGEN2 mk2(host.callback());
  for (TModule* module : {static_cast<TModule*>(&mk1), static_cast<TModule*>(&mk2)}) {
    const auto y = Render(*module, 48000, 333, 48000);
    EXPECT_NEAR(MeasuredFrequency(y, 48000), 444.0, 1e-3) << module->identity.name;
    // 444 / 48000 is 37 / 4000, so the samples fall on 4000 evenly spaced phases and the highest
    // lies within pi / 4000 of the crest, some 2e-8 below the amplitude.
    EXPECT_NEAR(*std::max_element(y.begin(), y.end()), kMinus24dB, 2e-6) << module->identity.name;
  }
  // Mk1 starts at sin(2w), Mk2 at sin(0).
  TModule_SINTESTGEN1 first1(host.callback());
  // Fresh modules are needed, since the ones above have already advanced their phases.
  TModule_SINTESTGEN2 first2(host.callback());
  // This constant is 2 pi rounded to a float.
  const double w = 444.0 * 6.2831854820251465 / 48000.0;
  EXPECT_NEAR(Render(first1, 48000, 64, 64)[0], std::sin(2.0 * w) * kMinus24dB, 1e-7);
  EXPECT_EQ(Render(first2, 48000, 64, 64)[0], 0.0f);
}

TEST(SineGenerators, FrequenciesAboveHalfTheRateAreHeldThere) {
  DriveHost host;
  TModule_SINTESTGEN1 mk1(host.callback());
  TModule_SINTESTGEN2 mk2(host.callback());
  for (TModule* module : {static_cast<TModule*>(&mk1), static_cast<TModule*>(&mk2)}) {
    // The frequency is set before the rig brings in the 32000 Hz rate, so a value already held
    // must be lowered to 16000.
    Settle(*module, 1, 20000.0f);
    BlockRig rig(*module, 32000, 256);
    EXPECT_EQ(module->controlPorts[1]->Value().AsFloat(), 16000.0f) << module->identity.name;
    // A value posted afterwards does not take the tone past the limit either.
    rig.Post(*module->controlPorts[1], 0, ControlValue::FromFloat(20000.0f));
    for (int block = 0; block < 4; ++block) rig.Step();
    // At half the rate the sine of phi + k pi repeats with every other sample the same magnitude.
    const auto& y = rig.Output(0);
    // A tone left at 20000 Hz would advance 2.5 pi over two samples instead of 2 pi, and would
    // fail this.
    for (size_t i = 2; i < y.size(); ++i)
      ASSERT_NEAR(y[i], y[i - 2], 1e-4) << module->identity.name << " " << i;
  }
}

TEST(SineGenerators, Mk1ChangesFrequencyAtTheNextBlockWithoutAJump) {
  DriveHost host;
  TModule_SINTESTGEN1 mk1(host.callback());
  Settle(mk1, 0, 0.0f);
  BlockRig rig(mk1, 48000, 400);
  rig.Step();
  const double phase = mk1.Oscillator().phi;
  // Although the event sits at frame 200, the whole block is expected at the new frequency, from
  // its first sample.
  rig.Post(*mk1.controlPorts[1], 200, ControlValue::FromFloat(1000.0f));
  rig.Step();
  // From phase phi the first sample at the new w is sin(phi + 2w), then w a sample.
  const double w = 1000.0 * 6.2831854820251465 / 48000.0;
  for (uint32_t i = 0; i < 400; ++i) ASSERT_NEAR(rig.Output(0)[i], std::sin(phase + (i + 2) * w), 1e-5) << i;
}

TEST(SineGenerators, Mk2GlidesToANewFrequency) {
  DriveHost host;
  TModule_SINTESTGEN2 mk2(host.callback());
  Settle(mk2, 0, 0.0f);
  BlockRig rig(mk2, 48000, 480);
  rig.Step();
  rig.Post(*mk2.controlPorts[1], 100, ControlValue::FromFloat(1000.0f));
  // The starting phase has to be read before the block runs, as the step moves it on.
  const double before = mk2.Oscillator().phase;
  rig.Step();
  // The phase advance is the sum of the frequency's glide: 444 Hz, then from frame 100 1000 - 556 e^(-t/2.5
  // ms).
  const double c = 6.283185307179586 / 48000.0;
  // 2.5 ms is 120 frames at 48000 Hz, so the factor is 120 / 121, about 0.9917. The first glided
  // value, at frame 100, is 1000 - 556 * 0.9917, or about 448.6 Hz.
  const double decay = 0.0025 / (1.0 / 48000 + 0.0025);
  double hertz = 444.0, phase = before;
  for (uint32_t i = 0; i < 480; ++i) {
    if (i >= 100) hertz = 1000.0 + (hertz - 1000.0) * decay;
    ASSERT_NEAR(rig.Output(0)[i], std::sin(phase), 1e-4) << i;
    phase += hertz * c;
  }
  // Ten blocks are 100 ms, or 40 time constants, so the glide has died out before the measurement.
  // The last block then holds ten periods.
  for (int block = 0; block < 10; ++block) rig.Step();
  EXPECT_NEAR(MeasuredFrequency(rig.Output(0), 48000), 1000.0, 0.01);
}

TEST(SineGenerators, UnmutingResumesAtTheRunningPhase) {
  DriveHost host;
  TModule_SINTESTGEN1 mk1(host.callback()), reference1(host.callback());
  TModule_SINTESTGEN2 mk2(host.callback()), reference2(host.callback());
  const std::pair<TModule*, TModule*> pairs[] = {{&mk1, &reference1}, {&mk2, &reference2}};
  for (const auto& [module, reference] : pairs) {
    BlockRig rig(*module, 44100, 512), plain(*reference, 44100, 512);
    rig.Post(*module->cutPort, 0, ControlValue::FromUInt(1));
    // Five blocks last about 58 ms, well past the 9 ms fade, so the module is silent while the
    // reference plays on.
    for (int block = 0; block < 5; ++block) {
      rig.Step();
      plain.Step();
    }
    rig.Post(*module->cutPort, 0, ControlValue::FromUInt(0));
    // The first block after unmuting leaves time for the level to return; the second is compared,
    // and matches only if the phase kept running during the mute.
    for (int block = 0; block < 2; ++block) {
      rig.Step();
      plain.Step();
    }
    for (uint32_t i = 0; i < 512; ++i)
      ASSERT_NEAR(rig.Output(0)[i], plain.Output(0)[i], 1e-6) << module->identity.name;
  }
}

}  // namespace
