// The filter, delay, generator and shaper blocks against their formulas and the cases worked out by hand.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "dsp/blocks/beat_detector.h"
#include "dsp/blocks/delays.h"
#include "dsp/blocks/filters.h"
#include "dsp/blocks/generators.h"
#include "dsp/blocks/shapers.h"

namespace {

using testing::ElementsAre;
using testing::FloatNear;

constexpr double kPi = 3.141592653589793;

TEST(FilterBlocksTest, RcLowPassesFollowTheirCoefficients) {
  TMB_RCFilter2_LP smooth;
  // Has to be set before SetCutoff, which derives a and b from it.
  smooth.period = 1.0 / 48000;
  smooth.SetCutoff(1000.0);
  // With the factor sqrt(3) the analogue RC gain at the cutoff is 1 / sqrt(1 + 3) = 0.5, where the
  // usual 1 / (2 pi f) would give 0.707.
  const double rc = std::sqrt(3.0) / (2 * kPi * 1000.0);
  EXPECT_DOUBLE_EQ(smooth.a, smooth.period / (smooth.period + rc));
  EXPECT_DOUBLE_EQ(smooth.b, rc / (smooth.period + rc));
  // y = a u + b y: from rest, a, then b a + a.
  EXPECT_DOUBLE_EQ(smooth.Tick(1.0), smooth.a);
  EXPECT_DOUBLE_EQ(smooth.Tick(1.0), smooth.b * smooth.a + smooth.a);
  EXPECT_DOUBLE_EQ(smooth.Tick(0.0), smooth.b * (smooth.b * smooth.a + smooth.a));
  // With no time constant a is 1 and b is 0. In general a + b = 1, which gives a constant input
  // unity gain.
  smooth.SetTimeConstant(-1.0);  // counts as 0: the output is the input
  EXPECT_EQ(smooth.a, 1.0);
  EXPECT_EQ(smooth.b, 0.0);
  smooth.SetCutoff(0.0);  // holds
  EXPECT_EQ(smooth.a, 0.0);
  EXPECT_EQ(smooth.b, 1.0);

  TMB_RCFilter_LP low;
  low.sample_rate = 44100;
  low.SetCutoff(2000);
  const double t = std::atan(kPi * 2000 / 44100);  // the arctangent, not the tangent
  // For 2000 Hz at 44100, t is about 0.1415, c about 0.752 and g about 0.124.
  const double c = (1 - t) / (1 + t), g = (1 - c) * 0.5;
  EXPECT_DOUBLE_EQ(low.c, c);
  EXPECT_DOUBLE_EQ(low.g, g);
  EXPECT_FLOAT_EQ(low.Tick(1.0f), static_cast<float>(g));
  // The step is y = g (u + u1) + c y1. The first frame has no previous input and gives g; the
  // second has both inputs at 1 and gives 2 g + c g.
  EXPECT_FLOAT_EQ(low.Tick(1.0f), static_cast<float>(c * g + 2 * g));
  float y = 0.0f;
  // The steady state is 2 g / (1 - c) = 1, and 10000 frames are far more than c^n needs to vanish
  // in float.
  for (int i = 0; i < 10000; ++i) y = low.Tick(1.0f);
  EXPECT_FLOAT_EQ(y, 1.0f);  // unity gain at DC
  // Both the previous input and the previous output must go, or a zero input would still give a
  // decaying tail.
  low.Clear();
  EXPECT_EQ(low.Tick(0.0f), 0.0f);
}

TEST(FilterBlocksTest, HighPassAndDcBlockerDecayByTheirPoles) {
  TMB_RCFilter2_HP high(0.0);
  high.sample_rate = 48000;
  high.SetCutoff(100.0);
  const double a = std::exp(-2 * kPi * 100.0 / 48000);
  EXPECT_DOUBLE_EQ(high.a, a);
  EXPECT_DOUBLE_EQ(high.Tick(1.0), a);
  // From y = a (y1 + u - u1): the first frame is a (0 + 1 - 0) = a, and with the input unchanged
  // the next is a times that.
  EXPECT_DOUBLE_EQ(high.Tick(1.0), a * a);

  TMB_RCFilter2_HP open(0.0);
  open.sample_rate = 48000;
  // A cutoff of 0 puts the pole at exp(0) = 1, so the differences add up to the input again and
  // the signal passes unchanged. The inputs are exact in binary, which allows EXPECT_EQ.
  open.SetCutoff(0.0);
  EXPECT_EQ(open.Tick(0.25), 0.25);
  EXPECT_EQ(open.Tick(-0.5), -0.5);

  TMB_DCBlock dc;
  EXPECT_EQ(dc.Tick(1.0f), 1.0f);
  // A constant input contributes nothing after the first frame, so what remains is the first
  // output shrinking by 0.999 a frame. No sample rate is set for this block.
  for (int n = 1; n < 50; ++n) EXPECT_FLOAT_EQ(dc.Tick(1.0f), static_cast<float>(std::pow(0.999, n))) << n;
}

// The coefficients are set by hand to values exact in binary, so each step can be followed on
// paper without rounding.
TEST(FilterBlocksTest, ShelfAndBandSectionsRunTheirSteps) {
  TMB_FilterIIR1 shelf(0.0);
  shelf.H = 0.5;
  shelf.c = 0.25;
  shelf.g = 0.375;
  // Low-pass: y = g (u + u1) + c y1; out = u + H y.
  EXPECT_FLOAT_EQ(shelf.TickLowPass(1.0f), 1.0f + 0.5f * 0.375f);
  EXPECT_FLOAT_EQ(shelf.TickLowPass(0.0f), 0.0f + 0.5f * (0.375f + 0.25f * 0.375f));
  // High-pass: y = g (u - u1) + c y1; out = u + H y. The step gives y = 1, then 0.5, then -0.75
  // when the input falls back to 0.
  TMB_FilterIIR1 high_shelf(0.0);
  high_shelf.H = 1.0;
  high_shelf.c = 0.5;
  high_shelf.g = 1.0;
  EXPECT_FLOAT_EQ(high_shelf.TickHighPass(1.0f), 2.0f);                 // y = 1
  EXPECT_FLOAT_EQ(high_shelf.TickHighPass(1.0f), 1.0f + 0.5f);          // y = 0 + 0.5
  EXPECT_FLOAT_EQ(high_shelf.TickHighPass(0.0f), 0.0f + (-1 + 0.25f));  // y = -1 + 0.25

  TMB_FilterTSVF band(0.0);
  band.k = 2.0;
  band.g1 = 0.5;
  band.g2 = 0.25;
  band.g3 = 0.125;
  band.g4 = 1.0;
  // v = 2, h = 2, s1 = 1, s2 = 0.25, s0 = 2.
  EXPECT_FLOAT_EQ(band.Tick(1.0f), 2.0f);
  // v = 0, h = 2 - 0.5 = 1.5, s1 = 1 + 0.75 - 0.25 = 1.5, s2 = 0.25 + 0.1875 + 1 = 1.4375.
  EXPECT_FLOAT_EQ(band.Tick(0.0f), 1.5f);
  // The second output of 1.5 does not show the new s2, so the state left for the next frame is
  // checked directly.
  EXPECT_DOUBLE_EQ(band.s2, 1.4375);
}

TEST(DelayBlocksTest, RetardDelaysByWholeFrames) {
  TMB_Retard retard(3);
  std::vector<float> out;
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) out.push_back(retard.Tick(x));
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 1, 2));
}

TEST(DelayBlocksTest, FractionalDelayLinesAreSizedForTheirMaximum) {
  TMB_FracDelay ping(4.0f);
  ping.SetSampleRate(48000);
  EXPECT_EQ(ping.Length(), 4u * 48000 + 1);
  TMB_FracDelay haas(0.033f);
  haas.SetSampleRate(44100);
  // The maximum is a float in seconds, widened before the product: 0.033 x 44100 = 1455.3, cut to
  // 1455, plus one element gives 1456.
  EXPECT_EQ(haas.Length(), static_cast<uint32_t>(double{0.033f} * 44100) + 1);
  EXPECT_EQ(haas.ReadDistance(), -1.0f);  // the delay starts at the maximum
}

TEST(DelayBlocksTest, WholeFrameDelayGivesTheInputOfThatManyFramesEarlier) {
  TMB_FracDelay line(1.0f);
  line.SetSampleRate(48000);
  line.SetDelayMs(100.0f);
  // The distance is one more than the delay in frames: 100 ms at 48000 is 4800, so 4801.
  EXPECT_EQ(line.ReadDistance(), 4801.0f);
  std::vector<float> in(10000), out;
  // The small sawtooth of period 7 on top of the sine makes neighbouring samples differ, so a
  // delay wrong by one frame cannot pass the 1e-6 comparison.
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i)) + 0.001f * (i % 7);
  for (float x : in) out.push_back(line.Tick(x));
  for (size_t i = 0; i < 4800; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  for (size_t i = 4800; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 4800], 1e-6) << i;
}

TEST(DelayBlocksTest, HalfFrameDelayInterpolatesWithTheAllPass) {
  TMB_FracDelay line(0.01f);
  line.SetSampleRate(48000);
  line.SetDelayMs(2.5f / 48.0f);  // 2.5 frames: distance 3.5, c = (1 - 0.5) / (1 + 0.5)
  const float d = line.ReadDistance();
  const double p = d - std::trunc(d);
  const double c = (1 - p) / (1 + p);
  // Only near 0.5, because the milliseconds go through float. The coefficient is therefore taken
  // from the actual distance and not from the ideal 1/3.
  EXPECT_NEAR(p, 0.5, 1e-5);
  // y[n] = c x[n-2] + x[n-3] - c y[n-1], fed an impulse.
  std::vector<double> x(40, 0.0);
  x[0] = 1.0;
  double y = 0.0;
  for (size_t n = 0; n < x.size(); ++n) {
    // For the impulse and c = 1/3 this gives 1/3 at frame 2, 1 - 1/9 = 8/9 at frame 3, and then a
    // tail multiplied by -1/3 each frame. The y used here is the line's own previous output, so
    // small differences do not pile up.
    const double expected = c * (n >= 2 ? x[n - 2] : 0.0) + (n >= 3 ? x[n - 3] : 0.0) - c * y;
    y = line.Tick(static_cast<float>(x[n]));
    EXPECT_NEAR(y, expected, 1e-6) << n;
  }
}

TEST(DelayBlocksTest, MaximumDelayWrapsEveryLapTheSameWay) {
  // 49 elements, 48 slots: at the maximum the read follows the write pointer, an impulse comes out once,
  // 46 frames later, and nothing rings after it on any lap.
  TMB_FracDelay line(0.001f);
  line.SetSampleRate(48000);
  ASSERT_EQ(line.Length(), 49u);
  ASSERT_EQ(line.ReadDistance(), -1.0f);
  std::vector<float> out;
  // 500 frames are more than ten laps of the 48 slots.
  for (int n = 0; n < 500; ++n) out.push_back(line.Tick(n == 0 ? 1.0f : 0.0f));
  for (int n = 0; n < 500; ++n) EXPECT_EQ(out[n], n == 46 ? 1.0f : 0.0f) << n;
}

TEST(DelayBlocksTest, FeedbackIsClampedAndReducedBelowOneMillisecond) {
  TMB_FracDelay line(1.0f);
  line.SetSampleRate(48000);
  line.SetDelayMs(0.5f);
  line.SetFeedback(0.8f);
  // At half a millisecond 0.5 is taken off the set value: 0.8 becomes 0.3, and 0.3 stops at 0
  // instead of turning negative.
  EXPECT_FLOAT_EQ(line.EffectiveFeedback(), 0.3f);
  line.SetFeedback(0.3f);
  EXPECT_EQ(line.EffectiveFeedback(), 0.0f);
  line.SetDelayMs(10.0f);
  line.SetFeedback(1.5f);
  // A cap below 1 makes each echo smaller than the one before, so the loop dies away.
  EXPECT_EQ(line.Feedback(), 0.999f);
  line.SetFeedback(-0.5f);
  EXPECT_EQ(line.EffectiveFeedback(), 0.0f);
  line.SetDelayMs(1000.0f);
  // A delay equal to the line's maximum is reported as -1 and not as a distance.
  EXPECT_EQ(line.ReadDistance(), -1.0f);
  line.SetDelayMs(-20.0f);  // never reads outside the line
  EXPECT_EQ(line.ReadDistance(), 1.0f);
}

TEST(DelayBlocksTest, FeedbackRepeatsTheEchoScaled) {
  TMB_FracDelay line(1.0f);
  line.SetSampleRate(48000);
  line.SetDelayMs(1.0f);  // 48 frames
  line.SetFeedback(0.5f);
  std::vector<float> out;
  for (int n = 0; n < 200; ++n) out.push_back(line.Tick(n == 0 ? 1.0f : 0.0f));
  // The input comes back after 48 frames at full level; the feedback factor applies only from the
  // second pass on, giving 0.5 and then 0.25.
  EXPECT_FLOAT_EQ(out[48], 1.0f);
  EXPECT_FLOAT_EQ(out[96], 0.5f);
  EXPECT_FLOAT_EQ(out[144], 0.25f);
}

TEST(DelayBlocksTest, SaturatedEchoCompressesEveryPass) {
  TMB_FracDelay line(1.0f);
  line.SetSampleRate(48000);
  line.SetDelayMs(1.0f);  // 48 frames
  line.SetFeedback(0.5f);
  std::vector<float> out;
  for (int n = 0; n < 100; ++n) out.push_back(line.TickSaturated(n == 0 ? 1.0f : 0.0f, 1.0f));
  // The first echo is already shaped, to tanh(1) = 0.762, and the second shapes half of that
  // again: tanh(0.381) = 0.363, where the plain echo would have 0.5.
  const double first = std::tanh(1.0);
  EXPECT_FLOAT_EQ(out[48], static_cast<float>(first));
  EXPECT_FLOAT_EQ(out[96], static_cast<float>(std::tanh(0.5 * static_cast<float>(first))));
  // Almost no hardness: practically the plain echo.
  TMB_FracDelay soft(1.0f);
  soft.SetSampleRate(48000);
  soft.SetDelayMs(1.0f);
  soft.SetFeedback(0.5f);
  std::vector<float> soft_out;
  // The echo stays near 1 and does not shrink to 0.0001, so the shaped value is divided by the
  // hardness again. tanh(h x) / h differs from x by about h^2 x^3 / 3, some 3e-9 here.
  for (int n = 0; n < 100; ++n) soft_out.push_back(soft.TickSaturated(n == 0 ? 1.0f : 0.0f, 0.0001f));
  EXPECT_NEAR(soft_out[48], 1.0f, 1e-7f);
  EXPECT_NEAR(soft_out[96], 0.5f, 1e-7f);
}

TEST(DelayBlocksTest, WriteFirstLineDelaysByTheWholeTime) {
  TMB_FracDelay line(0.033f);
  line.SetSampleRate(48000);
  line.SetDelayMs(16.0f);  // 768 frames
  line.SetFeedback(0.9f);  // a plain delay ignores it
  std::vector<float> in(3000), out;
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = std::sin(0.003f * static_cast<float>(i)) + 0.25f * (i % 3 == 0);
  for (float x : in) out.push_back(line.TickWriteFirst(x));
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // With a feedback of 0.9 in use, earlier input would be mixed in and break this match from the
  // second pass on.
  for (size_t i = 768; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - 768], 1e-6) << i;

  TMB_FracDelay direct(0.033f);
  direct.SetSampleRate(48000);
  // A delay of 0 can only return the current input if it is written before the read, which is what
  // separates this call from Tick.
  direct.SetDelayMs(0.0f);  // the input itself
  for (size_t i = 0; i < 100; ++i) ASSERT_NEAR(direct.TickWriteFirst(in[i]), in[i], 1e-6) << i;
}

TEST(DelayBlocksTest, ReconnectingAtTheSameRateKeepsTheLine) {
  TMB_FracDelay line(1.0f);
  line.SetSampleRate(48000);
  line.SetDelayMs(1.0f);
  line.Tick(1.0f);
  // Setting the same rate again must not clear the line, or the impulse already written would be
  // lost.
  line.SetSampleRate(48000);
  std::vector<float> out;
  for (int n = 1; n < 60; ++n) out.push_back(line.Tick(0.0f));
  // The loop starts at frame 1, so index 47 holds frame 48.
  EXPECT_FLOAT_EQ(out[47], 1.0f);  // frame 48

  line.SetSampleRate(44100);  // a new rate starts silent
  EXPECT_EQ(line.Length(), 44101u);
  float sum = 0.0f;
  // Absolute values are summed so that leftovers of opposite sign cannot cancel out.
  for (int n = 0; n < 200; ++n) sum += std::fabs(line.Tick(0.0f));
  EXPECT_EQ(sum, 0.0f);
}

TEST(DelayBlocksTest, UnsizedLineIsSilent) {
  TMB_FracDelay line(1.0f);
  // Tick without an earlier SetSampleRate must give 0 and not reach into a line that has no size
  // yet.
  EXPECT_EQ(line.Tick(1.0f), 0.0f);
}

TEST(GeneratorBlocksTest, DitherIsTheDifferenceOfSuccessiveSums) {
  DITHER_STATE dither;
  // From the zero state: sums 7329, then -1745 (worked out from the two generators' steps).
  EXPECT_EQ(DitherNoiseSample(&dither), 7329 * 3.05185094e-05f);
  // The current sum minus the previous one: -1745 - 7329 = -9074. The first sample had 0 as its
  // previous sum. The factor is 1 / 32767.
  EXPECT_EQ(DitherNoiseSample(&dither), -9074 * 3.05185094e-05f);
  for (int i = 0; i < 100000; ++i) {
    const float v = DitherNoiseSample(&dither);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
  }
}

TEST(GeneratorBlocksTest, WhiteNoiseFollowsItsSeedAndStaysBelowOne) {
  TMB_WhiteNoise2 noise(1);
  EXPECT_FLOAT_EQ(noise.Tick(), -0.48593450f);  // 2 x the white value from state 1
  EXPECT_FLOAT_EQ(noise.Tick(), -0.36072278f);
  TMB_WhiteNoise2 a(12345), b(12345);
  for (int i = 0; i < 100000; ++i) {
    const float v = a.Tick();
    // Two generators with one seed must agree bit for bit, so the sequence depends on nothing but
    // the seed.
    ASSERT_EQ(v, b.Tick());
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
  // The largest mantissa gives the largest value, still below 1.
  EXPECT_LT(kd::UniformFromState(0xFFFFFFFFu), 1.0f);
}

TEST(GeneratorBlocksTest, ClockSeedsAreNeverZeroAndDifferWithinAMillisecond) {
  std::set<uint32_t> seeds;
  for (int i = 0; i < 64; ++i) {
    // An argument of 0 asks for a seed from the clock, while any other value, such as 77 below, is
    // taken as the state itself. The loop runs so fast that many constructions can share a clock
    // reading, so time alone would give repeats.
    TMB_RandomGen generator(0);
    EXPECT_NE(generator.state, 0u);
    seeds.insert(generator.state);
  }
  // The set drops duplicates, so a size of 64 means that no two seeds were equal.
  EXPECT_EQ(seeds.size(), 64u);
  EXPECT_EQ(TMB_RandomGen(77).state, 77u);
}

TEST(GeneratorBlocksTest, PhaseSineStartsAtZeroAndWraps) {
  TMB_SinusGen2 sine;
  sine.Reset(48000, 1000);
  EXPECT_EQ(sine.Tick(1000), 0.0f);
  // Tick returns the sine of the current phase and advances afterwards, so the first call gives 0
  // and the second one step.
  EXPECT_FLOAT_EQ(sine.Tick(1000), static_cast<float>(std::sin(2 * kPi * 1000 / 48000)));
  // Together with the two ticks above this is 102 steps of 1/48 turn, more than two full turns, so
  // WrapPhase has something to take off.
  for (int i = 0; i < 100; ++i) sine.Tick(1000);
  sine.WrapPhase();
  EXPECT_GE(sine.phase, 0.0);
  EXPECT_LT(sine.phase, 2 * kPi);
}

TEST(GeneratorBlocksTest, RecursiveSineAtAQuarterOfTheRate) {
  TMB_SinusGen sine;
  sine.SetSampleRate(48000);
  sine.SetFrequency(12000);
  std::vector<double> out;
  for (int i = 0; i < 6; ++i) out.push_back(sine.Tick());
  // The step is a quarter turn and the first tick already stands two steps past the start phase:
  // sin(pi) = 0, then sin(3 pi / 2) = -1, then 0 and 1.
  EXPECT_THAT(out, ElementsAre(testing::DoubleNear(0, 1e-6), testing::DoubleNear(-1, 1e-6),
                               testing::DoubleNear(0, 1e-6), testing::DoubleNear(1, 1e-6),
                               testing::DoubleNear(0, 1e-6), testing::DoubleNear(-1, 1e-6)));
  // Rounding in a recursion can build up over a long run; a million ticks check that the output
  // still never leaves -1..1.
  for (int i = 0; i < 1000000; ++i) ASSERT_LE(std::fabs(sine.Tick()), 1.0);

  TMB_SinusGen still;
  still.SetSampleRate(48000);
  // Set before SetFrequency, which starts the recursion from this phase. At frequency 0 the phase
  // never moves, so each tick repeats sin(0.5).
  still.phi = 0.5;
  still.SetFrequency(0);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(still.Tick(), std::sin(0.5));
}

TEST(GeneratorBlocksTest, RecursiveSineKeepsItsPhaseThroughAFrequencyChange) {
  TMB_SinusGen sine;
  sine.SetSampleRate(44100);
  sine.SetFrequency(440);
  for (int i = 0; i < 1000; ++i) sine.Tick();
  sine.WrapPhase();
  const double phi0 = sine.phi;
  EXPECT_GE(phi0, 0.0);
  EXPECT_LT(phi0, 2 * kPi);
  sine.SetFrequency(880);
  // The factor is 2 pi rounded to float. The double value would shift the phase by about 1e-8
  // within three steps, more than the 1e-9 allowed below.
  const double w = 880 * (6.2831854820251465 / 44100);
  EXPECT_NEAR(sine.Tick(), std::sin(phi0 + 2 * w), 1e-9);
  EXPECT_NEAR(sine.Tick(), std::sin(phi0 + 3 * w), 1e-9);
  // Advance moves on by one step without giving a sample, so the step at 4 w is skipped and the
  // next tick stands at 5 w.
  sine.Advance();
  EXPECT_NEAR(sine.Tick(), std::sin(phi0 + 5 * w), 1e-9);
}

TEST(GeneratorBlocksTest, WhiteValueStepFromStateOne) {
  uint32_t state = 1;
  EXPECT_FLOAT_EQ(kd::NextWhiteValue(state), -0.24296725f);
  // The state moves first and the value is taken from the new one: 1103947680 / 2^32 = 0.25703,
  // minus 0.5 gives -0.24297.
  EXPECT_EQ(state, 196314165u + 907633515u);
  EXPECT_FLOAT_EQ(kd::NextWhiteValue(state), -0.18036139f);
}

TEST(GeneratorBlocksTest, PinkNoiseFromSeedOneAndItsBounds) {
  TMB_PinkNoise pink(1);
  // A braced list is evaluated from left to right, so the four ticks stay in order. The first
  // output is a quarter of the first two white values: (-0.242967 - 0.180361) / 4 = -0.105832.
  EXPECT_THAT((std::vector<float>{pink.Tick(), pink.Tick(), pink.Tick(), pink.Tick()}),
              ElementsAre(FloatNear(-0.105832f, 1e-6f), FloatNear(-0.185802f, 1e-6f),
                          FloatNear(-0.160718f, 1e-6f), FloatNear(-0.234800f, 1e-6f)));
  for (int i = 0; i < 1000000; ++i) {
    const float v = pink.Tick();
    // With the sum within 4 and a white value within 0.5, a quarter of their total stays within
    // 4.5 / 4 = 1.125.
    ASSERT_GE(v, -1.125f);
    ASSERT_LT(v, 1.125f);
    ASSERT_GE(pink.sum, -4.0f);
    ASSERT_LE(pink.sum, 4.0f);
  }
}

TEST(GeneratorBlocksTest, PinkNoiseRowsFollowTheCountersTrailingZeros) {
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(1), 0u);
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(2), 1u);
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(12), 2u);
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(65536), 16u);
  // Masked to four bits, 16 becomes row 0, so a large counter still picks a row from 0 to 15.
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(65536) & 15, 0u);
  // Zero has no set bit to find, so it needs a defined answer of its own.
  EXPECT_EQ(TMB_PinkNoise::CountTrailingZeros(0), 0u);
}

TEST(ShaperBlocksTest, SoftSaturationPeaksBelowOne) {
  EXPECT_EQ(TMB_WaveShaperSoftSatTarsk::Tick(1.0f, 0.0f, 0.0f), 0.5f);
  EXPECT_EQ(TMB_WaveShaperSoftSatTarsk::Tick(-1.0f, 0.0f, 0.0f), -0.5f);
  // Below the threshold the input passes through unchanged.
  EXPECT_EQ(TMB_WaveShaperSoftSatTarsk::Tick(0.3f, 0.5f, 0.5f), 0.3f);
  // Peak at 1: the threshold plus half of (1 - threshold), and less beyond.
  EXPECT_FLOAT_EQ(TMB_WaveShaperSoftSatTarsk::Tick(1.0f, 0.6f, 0.2f), 0.8f);
  // The second argument is the threshold for positive input and the third the one for negative:
  // -(0.2 + 0.8 / 2) = -0.6.
  EXPECT_FLOAT_EQ(TMB_WaveShaperSoftSatTarsk::Tick(-1.0f, 0.6f, 0.2f), -0.6f);
  EXPECT_LT(TMB_WaveShaperSoftSatTarsk::Tick(3.0f, 0.6f, 0.2f), 0.8f);
  // Slope 1 at the threshold.
  EXPECT_NEAR(TMB_WaveShaperSoftSatTarsk::Tick(0.6001f, 0.6f, 0.2f), 0.6001f, 1e-7f);
}

TEST(ShaperBlocksTest, TanhShapesWithItsDrive) {
  // The drive multiplies the input inside the tanh and is not divided out again, so a drive of 0
  // silences the output.
  EXPECT_EQ(TMB_WaveShaperTanH(0.0f).Shape(0.7f), 0.0f);
  EXPECT_FLOAT_EQ(TMB_WaveShaperTanH(0.9f).Shape(0.5f), static_cast<float>(std::tanh(double{0.9f} * 0.5)));
}

TEST(BeatDetectorTest, CoefficientsFromTheRate) {
  TMB_BeatDetector detector;
  detector.SetSampleRate(44100);
  // Both coefficients follow the rate so that the timing in seconds stays the same: k times the
  // rate is about 942.48 here and at 48000, and d moves closer to 1 as frames get shorter.
  EXPECT_NEAR(detector.k, 0.0213714f, 1e-7f);
  EXPECT_NEAR(detector.d, 0.9988669f, 1e-7f);
  detector.SetSampleRate(48000);
  EXPECT_NEAR(detector.k, 0.0196350f, 1e-7f);
  EXPECT_NEAR(detector.d, 0.9989589f, 1e-7f);
}

TEST(BeatDetectorTest, OneBeatABurstWithTheGateClosingInSilence) {
  TMB_BeatDetector detector;
  detector.SetSampleRate(44100);
  std::vector<int> beats;
  for (int i = 0; i < 4410; ++i) {
    // Tick reports a beat only on the frame where the gate opens, so a steady level gives one beat
    // and not 4410.
    if (detector.Tick(1.0f)) beats.push_back(i);
  }
  ASSERT_EQ(beats.size(), 1u);
  EXPECT_NEAR(beats[0], 51, 2);
  // Stays -1 until the gate is first seen closed, which also ends the loop; a gate that never
  // closes fails the comparison below.
  int closed_after = -1;
  for (int i = 0; i < 10000 && closed_after < 0; ++i) {
    EXPECT_EQ(detector.Tick(0.0f), 0);
    if (detector.g == 0.0f) closed_after = i;
  }
  // About 40 ms at 44100, the time the detector takes to fall after the burst.
  EXPECT_NEAR(closed_after, 1770, 30);
  int second = 0;
  // The closed gate arms the detector again, so a second burst gives exactly one more beat.
  for (int i = 0; i < 4410; ++i) second += detector.Tick(1.0f);
  EXPECT_EQ(second, 1);
}

TEST(BeatDetectorTest, HoveringBetweenTheThresholdsKeepsTheGate) {
  TMB_BeatDetector detector;
  detector.SetSampleRate(44100);
  int beats = 0;
  // A level of 0.2 is too low to open the gate but, as the last run shows, too high to close it.
  // The same detector goes through all three runs, so the result depends on what came before.
  for (int i = 0; i < 20000; ++i) beats += detector.Tick(0.2f);
  EXPECT_EQ(beats, 0);
  for (int i = 0; i < 20000; ++i) beats += detector.Tick(1.0f);
  EXPECT_EQ(beats, 1);
  for (int i = 0; i < 20000; ++i) beats += detector.Tick(0.2f);
  EXPECT_EQ(detector.g, 1.0f);  // open, and it stays so
  EXPECT_EQ(beats, 1);
}

}  // namespace
