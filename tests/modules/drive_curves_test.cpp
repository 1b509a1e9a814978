/*
 * Checks the drive curves as plain functions, one sample in and one out, without building a
 * module. A table of known points comes first, then the places where a curve peaks or crosses
 * zero, then inputs loud enough to overflow a careless evaluation. Curves with extra settings are
 * wrapped in lambdas that fix those settings, so the table can call them all alike. The tests
 * share no state and can run in any order.
 */
#include "modules/processing/drive/drive_curves.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using namespace kd::drive;

// One table row. The label does more than name the curve in a failure message: a label starting
// with "squash" also selects a wider tolerance. The shape is a std::function so that plain
// functions and capturing lambdas fit the same field.
struct CurvePoint {
  const char* curve;
  std::function<float(float)> shape;
  float input;
  double expected;
};

// The curves' values as the module descriptions give them.
TEST(DriveCurves, KnownPoints) {
  // At input 1 the power of the input is 1 whatever the drive, so drives 0.5 and 1 both give
  // sin(0.52) / 0.52 = 0.95554.
  const auto zizOruru = [](float h) { return SinePower(h, 0.5f); };
  // At full drive positive input levels off at 1 - 0.70707 = 0.29293, while -0.5 gives -0.51952:
  // the negative side overshoots its limit.
  const auto pinkFull = [](float h) { return FuzzPink(h, 1.0f); };
  const auto pinkHalf = [](float h) { return FuzzPink(h, 0.5f); };
  // Returns a curve that holds its own copy of the softness. At 50 the points follow tanh x; at 75
  // an input of 0.4 passes unchanged and 1 gives 0.5 + 0.5 tanh 1 = 0.8807971; at 100 the output
  // stops at 1.
  const auto soft = [](float s) { return [s](float x) { return SoftClip(x, s); }; };
  // At 50 and 50 the logarithm is negative for quiet input, which flips the sign: 0.1 gives
  // -0.613, while 0.5 gives 0.993.
  const auto squash = [](float s, float q) { return [s, q](float v) { return Squash(v, s, q); }; };
  // The rows at zero guard the curves whose formulas divide by the input or take a logarithm
  // there.
  const CurvePoint points[] = {
      {"warm", WarmTanh, 0.1f, 0.19738},
      {"warm", WarmTanh, 0.5f, 0.76159},
      {"warm", WarmTanh, 1.0f, 0.96403},
      {"warm", WarmTanh, 2.0f, 0.99933},
      {"warm", WarmTanh, -1.0f, -0.96403},
      {"warm", WarmTanh, 1e30f, 1.0},
      {"warm", WarmTanh, -1e30f, -1.0},
      {"log-tanh", LogTanh, 0.1f, 0.08855},
      {"log-tanh", LogTanh, 0.5f, 0.74766},
      {"log-tanh", LogTanh, 1.0f, 1.0000084},
      {"log-tanh", LogTanh, 2.0f, 0.63041},
      {"log-tanh", LogTanh, 3.0f, -0.27075},
      {"log-tanh", LogTanh, -0.5f, -0.74766},
      {"log-tanh", LogTanh, 0.0f, 0.0},
      {"tanh-arccos", TanhArccos, 0.1f, 0.42841},
      {"tanh-arccos", TanhArccos, 0.5f, 0.94787},
      {"tanh-arccos", TanhArccos, -0.5f, -0.94787},
      {"tanh-arccos", TanhArccos, 1.0f, 0.0},
      {"tanh-arccos", TanhArccos, 7.0f, 0.0},
      {"sine-power", zizOruru, 0.1f, 0.19953},
      {"sine-power", zizOruru, 0.5f, 0.61384},
      {"sine-power", zizOruru, 1.0f, 0.95554},
      {"sine-power", [](float h) { return SinePower(h, 1.0f); }, 1.0f, 0.95554},
      {"sine-power", zizOruru, 3.0f, -0.46080},
      {"sine-power", zizOruru, 0.0f, 0.0},
      {"fuzz lift", FuzzLift, 0.1f, 0.28648},
      {"fuzz lift", FuzzLift, 0.5f, 0.56947},
      {"fuzz lift", FuzzLift, 1.0f, 0.89934},
      {"fuzz lift", FuzzLift, 2.0f, 1.84918},
      {"fuzz lift", FuzzLift, -1.0f, -0.89934},
      {"fuzz lift", FuzzLift, 0.0f, 0.0},
      {"fuzz root", FuzzRoot, 0.1f, 0.37511},
      {"fuzz root", FuzzRoot, 0.5f, 0.64286},
      {"fuzz root", FuzzRoot, 1.0f, 0.77},
      {"fuzz root", FuzzRoot, 2.0f, 0.85951},
      {"fuzz root", FuzzRoot, -2.0f, -0.85951},
      {"fuzz root", FuzzRoot, 0.0f, 0.0},
      {"pink", pinkFull, 0.1f, 0.29292},
      {"pink", pinkFull, -0.1f, -0.74900},
      {"pink", pinkFull, 0.5f, 0.29293},
      {"pink", pinkFull, -0.5f, -0.51952},
      {"pink", pinkHalf, 1.0f, 0.64647},
      {"pink", pinkHalf, -1.0f, -1.13869},
      {"pink", pinkFull, 0.0f, 0.0},
      {"soft 0", soft(0.0f), 1.0f, 1.0},
      {"soft 25", soft(25.0f), 0.5f, 0.4898353},
      {"soft 50", soft(50.0f), 1.0f, 0.7615942},
      {"soft 50", soft(50.0f), 2.0f, 0.9640276},
      {"soft 75", soft(75.0f), 0.4f, 0.4},
      {"soft 75", soft(75.0f), 1.0f, 0.8807971},
      {"soft 75", soft(75.0f), -1.0f, -0.8807971},
      {"soft 100", soft(100.0f), 0.9f, 0.9},
      {"soft 100", soft(100.0f), 1.0f, 1.0},
      {"soft 100", soft(100.0f), 2.0f, 1.0},
      {"soft 100", soft(100.0f), -1.5f, -1.0},
      {"squash 50 50", squash(50.0f, 50.0f), 0.1f, -0.613},
      {"squash 50 50", squash(50.0f, 50.0f), 0.5f, 0.993},
      {"squash 50 50", squash(50.0f, 50.0f), -0.5f, -0.993},
      {"squash 50 50", squash(50.0f, 50.0f), 0.01f, -0.257},
      {"squash 0 0", squash(0.0f, 0.0f), 0.5f, -0.158},
      {"squash 0 0", squash(0.0f, 0.0f), 1.0f, -0.207},
      {"squash 0 0", squash(0.0f, 0.0f), 0.0f, 0.0},
  };
  for (const CurvePoint& point : points) {
    // The descriptions give three to eight digits.
    const double digits = std::fabs(point.expected) < 1e-9  ? 1e-7
                          : std::fabs(point.expected) < 0.3 ? 1e-5
                                                            : 1e-4;
    // For the other curves the tolerance follows the size of the expected value: 0.0 is held to
    // 1e-7, 0.19738 to 1e-5 and 0.76159 to 1e-4.
    const double tolerance = std::string(point.curve).starts_with("squash") ? 1e-3 : digits;
    EXPECT_NEAR(point.shape(point.input), point.expected, tolerance) << point.curve << " of " << point.input;
  }
}

TEST(DriveCurves, ZeroCrossingsAndPeaks) {
  // The curve contains log(2.7411111 / h), which changes sign at this input.
  EXPECT_NEAR(LogTanh(2.7411111f), 0.0f, 1e-6f);
  EXPECT_GT(LogTanh(2.7f), 0.0f);
  EXPECT_LT(LogTanh(2.8f), 0.0f);
  // The curve is u^0.4 - 0.23 u, whose slope is zero at u = (0.4 / 0.23)^(1 / 0.6), about 2.515.
  EXPECT_NEAR(FuzzRoot(2.515f), 0.8677f, 1e-4f);
  // The slope here is about -0.14, so an input rounded to two decimals can miss zero by 0.0007.
  EXPECT_NEAR(FuzzRoot(11.58f), 0.0f, 1e-3f);
  // With no drive the curve works on 0.686306 h, so the division places that argument at -7.11.
  EXPECT_NEAR(FuzzPink(-7.11f / 0.686306f, 0.0f), -2.6179f, 1e-4f);  // the overshoot below -1
  // The squasher is silent where sv |tanh v| = 1: sv = 4.25 at S = 50.
  EXPECT_NEAR(Squash(static_cast<float>(std::atanh(1.0 / 4.25)), 50.0f, 50.0f), 0.0f, 1e-6f);
}

// Loud input drives the pink curve past the range of its exponentials: it takes the curve's limits and
// stays finite, as every other curve does.
TEST(DriveCurves, LoudInputStaysFinite) {
  const float inputs[] = {14.0f, -14.0f, 1e3f, -1e3f, 1e30f, -1e30f};
  // Full drive scales the input by about 51, which takes 3e38 beyond the range of single
  // precision.
  for (const float h : {3e38f, -3e38f})
    EXPECT_NEAR(FuzzPink(h, 1.0f), h > 0.0f ? 0.29293f : -0.29293f, 1e-4f);
  for (const float h : inputs) {
    for (const float drive : {0.0f, 0.5f, 1.0f}) {
      const float pink = FuzzPink(h, drive);
      ASSERT_TRUE(std::isfinite(pink)) << h << " " << drive;
      const double level = 1.0 - 0.70707 * drive;
      // An input of -14 without drive still gives about -2.56, far from the limit of -1, so only
      // the louder inputs are compared with it.
      if (std::fabs(h) >= 1e3f) {
        EXPECT_NEAR(pink, h > 0.0f ? level : -level, 2e-3 * level + 1e-6) << h;
      }
      // The square of 1e30 does not fit in single precision, and the sine of infinity is not a
      // number.
      EXPECT_TRUE(std::isfinite(SinePower(h, drive)));
    }
    EXPECT_TRUE(std::isfinite(WarmTanh(h)));
    EXPECT_TRUE(std::isfinite(LogTanh(h)));
    // The arccosine of anything above 1 is not a number, so the input has to be bounded first.
    EXPECT_TRUE(std::isfinite(TanhArccos(h)));
    EXPECT_TRUE(std::isfinite(FuzzRoot(h)));
    EXPECT_TRUE(std::isfinite(SoftClip(h, 0.0f)));
    EXPECT_TRUE(std::isfinite(SoftClip(h, 100.0f)));
    EXPECT_TRUE(std::isfinite(Squash(h, 100.0f, 100.0f)));
  }
  // Just inside and outside the limit the curve is continuous.
  EXPECT_NEAR(FuzzPink(299.9f / 0.686306f, 0.0f), FuzzPink(300.1f / 0.686306f, 0.0f), 1e-6f);
  // Near -300 the overshoot is still fading, by about 2.5e-6 between these two points, hence the
  // wider tolerance than on the positive side.
  EXPECT_NEAR(FuzzPink(-299.9f / 0.686306f, 0.0f), FuzzPink(-300.1f / 0.686306f, 0.0f), 1e-5f);
}

}  // namespace
