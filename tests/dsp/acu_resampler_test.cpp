// The resamplers: creation and naming, the kernels against their interpolation formulas, the same stream
// however it is cut, and a sine's pitch and level across 44100 and 48000 Hz.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <random>

#include "base/config.h"
#include "dsp/acu/acu.h"

namespace {

using Kernel = AUDIO_RESAMPLER::Kernel;

// Builds resamplers from requests, feeds them signals block by block and compares the output with
// formulas worked out here, with the same signal cut differently, or with the measured pitch and
// level of a sine. Stream keeps to the call order a resampler expects: Prepare takes a block and
// announces a count, then Process writes that many samples. The first and last blocks carry flags
// that open and close the stream. Each kernel case pairs a type and quality with the kernel they
// must select, and the tests loop over these cases.
struct KernelCase {
  int32_t type;
  int32_t quality;
  Kernel kernel;
};
// For types 2 and 3 the quality picks the kernel length: 16 gives the four-point form, while 17
// already gives type 3 its six-point form.
constexpr KernelCase kKernels[] = {
    {0, 16, Kernel::DropSample}, {1, 16, Kernel::Linear},   {2, 16, Kernel::Lagrange4},
    {2, 32, Kernel::Lagrange6},  {3, 16, Kernel::BSpline4}, {3, 17, Kernel::BSpline6},
};

// The request is local, so a quality clamped by the factory is lost here; tests that check the
// written-back value call GetAudioResampler themselves. A refused request comes back as null.
std::unique_ptr<AUDIO_RESAMPLER> Make(uint32_t from, uint32_t to, int32_t type, int32_t quality,
                                      int32_t mode = kResampleBlockMode) {
  RESAMPLER_REQUEST request{from, to, type, quality, mode};
  return TZN_ACU::GetAudioResampler(request);
}

// A fixed seed repeats the same samples on each run, so a failure can be reproduced.
std::vector<float> Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> signal(n);
  for (float& x : signal) x = sample(random);
  return signal;
}

// Feeds the signal in blocks of the given sizes (cycled), as a caller would; buffer mode points every block
// at the start of the signal.
std::vector<float> Stream(AUDIO_RESAMPLER& resampler, const std::vector<float>& signal,
                          std::vector<uint32_t> sizes) {
  std::vector<float> out;
  size_t taken = 0;
  // The sizes must hold at least one nonzero entry, or the loop would never advance. An empty
  // signal sends no block at all, and so no flags.
  for (size_t b = 0; taken < signal.size(); ++b) {
    const uint32_t count =
        std::min<uint32_t>(sizes[b % sizes.size()], static_cast<uint32_t>(signal.size() - taken));
    RESAMPLER_BLOCK block;
    // In buffer mode the pointer never moves, so the resampler has to remember by itself how much
    // it has consumed.
    block.input = resampler.mode == kResampleBufferMode ? signal.data() : signal.data() + taken;
    block.count = count;
    // A signal that fits in one block gets both flags at once.
    block.flags = (taken == 0 ? kResampleFirst : 0) | (taken + count == signal.size() ? kResampleLast : 0);
    taken += count;
    const uint32_t n = resampler.Prepare(block);
    // A short block may complete no output, either because the kernel still waits for later
    // samples or because the next output position lies beyond it.
    if (n == 0) continue;
    const size_t at = out.size();
    // The guard value lies far outside the signal's range, so a sample written past the announced
    // count shows up. It is popped again so that the next block's output follows without a gap.
    out.resize(at + n + 1, 12345.0f);  // one guard sample
    resampler.Process(out.data() + at);
    EXPECT_EQ(out.back(), 12345.0f) << "wrote more than it announced";
    out.pop_back();
  }
  return out;
}

// One block with both flags set is the reference that the cut streams are compared with.
std::vector<float> Whole(AUDIO_RESAMPLER& resampler, const std::vector<float>& signal) {
  return Stream(resampler, signal, {static_cast<uint32_t>(signal.size())});
}

TEST(AcuResamplers, Creation) {
  // Equal rates pass through whatever the type, even one that is not built.
  for (int32_t type : {0, 3, 15, 20, 99}) {
    auto same = Make(48000, 48000, type, 16);
    ASSERT_NE(same, nullptr) << type;
    EXPECT_EQ(same->kernel, Kernel::PassThrough);
    EXPECT_EQ(same->ratio, 1.0);
  }
  RESAMPLER_REQUEST request{44100, 48000, 2, 40, 0};
  auto lagrange = TZN_ACU::GetAudioResampler(request);
  EXPECT_EQ(request.quality, 32);  // clamped and written back
  EXPECT_EQ(lagrange->quality, 32);
  EXPECT_EQ(lagrange->kernel, Kernel::Lagrange6);
  // The ratio is output rate over input rate, about 1.088 here.
  EXPECT_EQ(lagrange->ratio, 48000.0 / 44100.0);
  request = {44100, 48000, 0, 5, 0};
  // Type 0 has the range 16 to 16, so a quality of 5 is raised to 16.
  EXPECT_EQ(TZN_ACU::GetAudioResampler(request)->quality, 16);
  for (const KernelCase& c : kKernels) EXPECT_EQ(Make(44100, 48000, c.type, c.quality)->kernel, c.kernel);

  EXPECT_EQ(Make(44100, 48000, 18, 0), nullptr);  // not built
  EXPECT_EQ(Make(44100, 48000, 4, 16), nullptr);
  EXPECT_EQ(Make(44100, 48000, 21, 16), nullptr);
  EXPECT_EQ(Make(44100, 48000, -1, 16), nullptr);
  // An unlisted rate has no ratio.
  EXPECT_EQ(Make(44100, 0, 1, 16), nullptr);
  EXPECT_EQ(Make(12345, 48000, 1, 16), nullptr);
  // The rates are checked before the pass-through shortcut applies: equal rates that are not
  // listed are still refused.
  EXPECT_EQ(Make(12345, 12345, 1, 16), nullptr);
}

TEST(AcuResamplers, NamesAndRanges) {
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(0), "Drop-sample / Zero order hold (no filtering)");
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(3), "Simple B-spline interpolation (no filtering)");
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(11), "Hybrid 32x FIR + optimal interpolation");
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(20), "Multi-stage resampling (IIR Allpass filter)");
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(21), "unknown resampler type");
  EXPECT_EQ(TZN_ACU::GetResamplerTypeName(-1), "unknown resampler type");
  // The minimum is packed into the upper half and the maximum into the lower, so type 2 below
  // reads as 16 to 32, the range that clamps 40 to 32 in the creation test.
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(0), (16u << 16) + 16);
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(2), (16u << 16) + 32);
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(9), (48u << 16) + 150);
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(16), (64u << 16) + 150);
  // Zero stands for no range and is also the answer for an unknown type; only the name tells types
  // 20 and 21 apart.
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(17), 0u);
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(20), 0u);
  EXPECT_EQ(TZN_ACU::GetResamplerParamRange(21), 0u);
}

TEST(AcuResamplers, AnnouncedCounts) {
  std::vector<float> block(480, 0.0f);
  auto down = Make(48000, 44100, 1, 16);
  // 480 * 44100 / 48000 is exactly 441. The last output lies at input position 478.9 and needs
  // samples 478 and 479, so the linear kernel holds nothing back although the stream stays open.
  EXPECT_EQ(down->Prepare({block.data(), 480, 0, kResampleFirst}), 441u);
  auto up = Make(44100, 48000, 0, 16);
  EXPECT_EQ(up->Prepare({block.data(), 441, 0, kResampleFirst}), 480u);
  // A whole stream yields every output whose position lies within it.
  for (const KernelCase& c : kKernels) {
    auto single = Make(44100, 48000, c.type, c.quality);
    // With the last flag set, the longer kernels take silence for the samples beyond the end, so
    // the count no longer depends on the kernel.
    EXPECT_EQ(single->Prepare({block.data(), 441, 0, kResampleFirst | kResampleLast}), 480u) << c.type;
    auto odd = Make(48000, 24000, c.type, c.quality);
    EXPECT_EQ(odd->Prepare({block.data(), 7, 0, kResampleFirst | kResampleLast}), 4u) << c.type;  // 0 2 4 6
  }
}

// Every kernel at every output position against its formula over the stream extended by silence.
TEST(AcuResamplers, KernelsFollowTheirFormulas) {
  const std::vector<float> signal = Noise(200, 1);
  auto x = [&](int64_t i) -> double { return i >= 0 && i < int64_t(signal.size()) ? signal[i] : 0.0; };
  // Sums the samples at offsets first to first + count - 1, each weighted by a polynomial that is
  // 1 at its own offset and 0 at the others. At t = 0 the result is therefore x(i) itself.
  auto lagrange = [&](int64_t i, double t, int first, int count) {
    double sum = 0;
    for (int j = first; j < first + count; ++j) {
      double basis = 1;
      for (int m = first; m < first + count; ++m) {
        if (m != j) basis *= (t - m) / (j - m);
      }
      sum += basis * x(i + j);
    }
    return sum;
  };
  // The samples are used directly as B-spline coefficients, so the curve smooths instead of
  // passing through them: at t = 0 the cubic mixes three samples by 1/6, 4/6 and 1/6.
  auto bspline = [&](int64_t i, double t, int degree) {
    // The centred cardinal B-spline.
    auto beta = [degree](double v) {
      double sum = 0, binomial = 1, factorial = 1;
      for (int k = 1; k <= degree; ++k) factorial *= k;
      for (int k = 0; k <= degree + 1; ++k) {
        // Builds the spline from truncated powers, one per knot. For degree 3 at v = 0, u runs 2,
        // 1, 0 and below, giving 8 - 4 * 1 = 4, and 4 / 3! = 2/3, the centre weight.
        const double u = v + (degree + 1) / 2.0 - k;
        if (u > 0) sum += (k % 2 ? -1 : 1) * binomial * std::pow(u, degree);
        // Steps from one binomial coefficient of degree + 1 to the next without computing
        // factorials.
        binomial = binomial * (degree + 1 - k) / (k + 1);
      }
      return sum / factorial;
    };
    double sum = 0;
    // Degree 5 reaches less than 3 samples to each side of t, so offsets -3 to 4 cover both
    // degrees; the surplus terms come out as zero, apart from rounding.
    for (int j = -3; j <= 4; ++j) sum += x(i + j) * beta(t - j);
    return sum;
  };
  using Formula = std::function<double(int64_t, double)>;
  // The node ranges fix how the kernels are centred: four points span offsets -1 to 2 and six span
  // -2 to 3, so the output position lies in the middle interval.
  const std::pair<Kernel, Formula> formulas[] = {
      {Kernel::DropSample, [&](int64_t i, double) { return x(i); }},
      {Kernel::Linear, [&](int64_t i, double t) { return x(i) + (x(i + 1) - x(i)) * t; }},
      {Kernel::Lagrange4, [&](int64_t i, double t) { return lagrange(i, t, -1, 4); }},
      {Kernel::Lagrange6, [&](int64_t i, double t) { return lagrange(i, t, -2, 6); }},
      {Kernel::BSpline4, [&](int64_t i, double t) { return bspline(i, t, 3); }},
      {Kernel::BSpline6, [&](int64_t i, double t) { return bspline(i, t, 5); }},
  };
  const std::pair<uint32_t, uint32_t> rates[] = {
      {44100, 48000}, {48000, 44100}, {11025, 192000}, {96000, 22050}};
  for (const KernelCase& c : kKernels) {
    for (auto [from, to] : rates) {
      const std::vector<float> out = Stream(*Make(from, to, c.type, c.quality), signal, {37});
      // This is the stream length times the ratio, rounded up: 200 samples from 44100 to 48000 Hz
      // give 217.7, so 218 outputs at positions 0 to 199.4.
      ASSERT_EQ(out.size(), (signal.size() * to + from - 1) / from);
      for (const auto& [kernel, formula] : formulas) {
        if (kernel != c.kernel) continue;
        for (size_t k = 0; k < out.size(); ++k) {
          // Whole-number arithmetic keeps the position exact however long the stream is. From
          // 44100 to 48000, output 2 lies at 88200 / 48000, which is sample 1 and a fraction of
          // 0.8375.
          const auto i = static_cast<int64_t>(k * from / to);
          const double t = double(k * from % to) / to;
          ASSERT_NEAR(out[k], formula(i, t), 2e-6)
              << c.type << "/" << c.quality << ", " << from << " to " << to << ", output " << k;
        }
      }
    }
  }
}

TEST(AcuResamplers, SameStreamHoweverItIsCut) {
  const std::vector<float> signal = Noise(5000, 2);
  // Blocks of one sample force the history to be carried across each boundary, while 1000 followed
  // by 1 mixes long and minimal blocks.
  const std::vector<std::vector<uint32_t>> cuts = {{1}, {2}, {3, 1, 4, 1, 5}, {7, 333, 13}, {64}, {1000, 1}};
  const std::pair<uint32_t, uint32_t> rates[] = {{44100, 48000},  {48000, 44100}, {11025, 192000},
                                                 {192000, 11025}, {88200, 33075}, {24000, 24000}};
  for (const KernelCase& c : kKernels) {
    for (auto [from, to] : rates) {
      const std::vector<float> whole = Whole(*Make(from, to, c.type, c.quality), signal);
      for (const auto& cut : cuts) {
        for (int32_t mode : {kResampleBlockMode, kResampleBufferMode}) {
          const std::vector<float> pieces = Stream(*Make(from, to, c.type, c.quality, mode), signal, cut);
          // The comparison is exact, not near: neither the cutting nor the mode may change even
          // the rounding of a sample.
          ASSERT_EQ(pieces, whole) << c.type << "/" << c.quality << ", " << from << " to " << to << ", cut "
                                   << testing::PrintToString(cut) << ", mode " << mode;
        }
      }
    }
  }
}

TEST(AcuResamplers, ANewStreamStartsAfresh) {
  const std::vector<float> first = Noise(300, 3);
  const std::vector<float> second = Noise(400, 4);
  for (const KernelCase& c : kKernels) {
    auto reused = Make(44100, 48000, c.type, c.quality);
    // The output is discarded; this run only leaves history and a position behind, which the first
    // flag of the next stream must clear.
    Stream(*reused, first, {50});
    EXPECT_EQ(Stream(*reused, second, {50}), Whole(*Make(44100, 48000, c.type, c.quality), second)) << c.type;
  }
}

// Amplitude and phase of the 1 kHz component over a stretch, by least squares against sine and cosine.
std::pair<double, double> Component(const std::vector<float>& s, size_t from, size_t count, double rate) {
  double re = 0, im = 0;
  for (size_t n = from; n < from + count; ++n) {
    const double phase = 2 * std::numbers::pi * 1000.0 * n / rate;
    re += s[n] * std::cos(phase);
    im += s[n] * std::sin(phase);
  }
  // The scaling holds for whole periods, over which sine and cosine are orthogonal. Phase is
  // measured against the absolute index n, so a steady 1 kHz tone gives the same phase for any
  // such stretch.
  return {2 * std::hypot(re, im) / count, std::atan2(im, re)};
}

TEST(AcuResamplers, SineKeepsPitchAndLevel) {
  const std::pair<double, double> rates[] = {{44100, 48000}, {48000, 44100}};
  for (const KernelCase& c : kKernels) {
    for (auto [from, to] : rates) {
      std::vector<float> sine(static_cast<size_t>(from));  // one second
      for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = 0.5f * std::sin(2 * std::numbers::pi * 1000.0 * n / from);
      const std::vector<float> out =
          Stream(*Make(uint32_t(from), uint32_t(to), c.type, c.quality), sine, {256});
      ASSERT_EQ(out.size(), size_t(to));
      // Two stretches of 200 periods, a quarter second apart, away from the stream's ends.
      const size_t stretch = size_t(to) / 5;
      const auto [level1, phase1] = Component(out, size_t(to) / 10, stretch, to);
      const auto [level2, phase2] = Component(out, size_t(to) / 10 + size_t(to) / 4, stretch, to);
      // Folding into half a turn either way keeps a small difference small when the two phases
      // fall on opposite sides of the wrap at pi.
      const double drift = std::remainder(phase2 - phase1, 2 * std::numbers::pi);  // 250 whole periods
      // Turns gained in a quarter second, divided by that time, give hertz; the 0.01 Hz limit
      // below allows a drift of about 0.016 radians.
      const double hz_error = drift / (2 * std::numbers::pi) / 0.25;
      SCOPED_TRACE(testing::Message() << c.type << "/" << c.quality << ", " << from << " to " << to);
      EXPECT_LT(std::abs(hz_error), 0.01);
      // A tenth of a decibel allows about 1.2 percent of level error.
      EXPECT_NEAR(20 * std::log10(level1 / 0.5), 0.0, 0.1);
      EXPECT_NEAR(20 * std::log10(level2 / 0.5), 0.0, 0.1);
    }
  }
}

TEST(AcuResamplers, PassThroughCopies) {
  const std::vector<float> signal = Noise(100, 5);
  for (int32_t mode : {kResampleBlockMode, kResampleBufferMode}) {
    auto same = Make(96000, 96000, 15, 0, mode);
    EXPECT_EQ(Stream(*same, signal, {7, 30}), signal) << mode;
  }
}

// Empty blocks may open and close a stream; the empty last block flushes what the kernel kept back.
TEST(AcuResamplers, EmptyBlocks) {
  const std::vector<float> signal = {1.0f, -0.5f};
  for (const KernelCase& c : kKernels) {
    auto resampler = Make(22050, 44100, c.type, c.quality);
    std::vector<float> out;
    auto feed = [&](const float* input, uint32_t count, uint32_t flags) {
      const uint32_t n = resampler->Prepare({input, count, 0, flags});
      // The output grows before the tail pointer is taken, because resizing may move the samples.
      out.resize(out.size() + n);
      if (n > 0) resampler->Process(out.data() + out.size() - n);
    };
    feed(nullptr, 0, kResampleFirst);
    feed(signal.data(), 2, 0);
    feed(nullptr, 0, 0);
    feed(nullptr, 0, kResampleLast);
    EXPECT_EQ(out, Whole(*Make(22050, 44100, c.type, c.quality), signal)) << c.type << "/" << c.quality;
    // Two samples at double rate give positions 0, 0.5, 1 and 1.5; the last ones may need the
    // closing flush.
    EXPECT_EQ(out.size(), 4u);
  }
}

TEST(AcuResamplers, ConfiguredRequests) {
  TZN_ConfigObject config;
  TZN_ACU acu(config);
  RESAMPLER_REQUEST request{44100, 48000};
  auto input = acu.GetInputRealtimeResampler(request);
  // The configured type and quality are written into the caller's request, which is how the
  // defaults can be read here.
  EXPECT_EQ(request.type, 1);
  EXPECT_EQ(request.quality, 16);
  EXPECT_EQ(input->mode, kResampleBufferMode);
  EXPECT_EQ(input->kernel, Kernel::Linear);

  config.Set(kd::config::ACU_oRealtimeResamplingMethod, 2u);
  config.Set(kd::config::ACU_oRealtimeResamplingQuality, 24u);
  auto output = acu.GetOutputRealtimeResampler(request);
  EXPECT_EQ(output->mode, kResampleBlockMode);
  // Quality 24 already selects six points for type 2. The output side has its own settings, so the
  // linear input resampler above was not affected.
  EXPECT_EQ(output->kernel, Kernel::Lagrange6);

  request = {48000, 22050};
  auto onetime = acu.GetInputOnetimeResampler(request);
  EXPECT_EQ(request.type, 3);
  EXPECT_EQ(request.quality, 32);
  EXPECT_EQ(onetime->kernel, Kernel::BSpline6);
  // Type 7 can be configured, but the factory has no kernel for it, so callers must expect null.
  config.Set(kd::config::ACU_oOnetimeResamplingMethod, 7u);  // offered, not built
  EXPECT_EQ(acu.GetOutputOnetimeResampler(request), nullptr);

  // At equal rates the buffer-mode record copies from the consumed position.
  request = {44100, 44100};
  auto buffered = acu.GetInputRealtimeResampler(request);
  const std::vector<float> signal = Noise(64, 6);
  EXPECT_EQ(Stream(*buffered, signal, {10, 3}), signal);
  TZN_ACU::ReleaseResampler(std::move(buffered));
}

}  // namespace
