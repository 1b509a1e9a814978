// The transfer curves of the overdrives, fuzzes and clippers: pure functions of a sample and the smoothed
// controls, called per sample in their modules' loops on the audio thread. None clamps its output: folding
// back, changing sign and exceeding full scale are part of their sound.
#pragma once

#include <cmath>

namespace kd::drive {

// tanh(2 x), as 1 - 2 / (exp(4 x) + 1): exactly 1 where the exponential overflows and -1 where it underflows.
inline float WarmTanh(float x) { return static_cast<float>(1.0 - 2.0 / (std::exp(4.0 * double{x}) + 1.0)); }

// |h| tanh(K h) ln(K / |h|): unity at 1, through 0 at K, of the other sign beyond.
inline float LogTanh(float h) {
  if (h == 0.0f) return 0.0f;
  constexpr double kK = 2.7411111;
  const float magnitude = std::fabs(h);
  const double factor = std::tanh(kK * h) / (1.0 / magnitude);
  return static_cast<float>(factor * std::log(kK / magnitude));
}

// tanh(3 |u|) arccos(|u|) with the sign of h, u being h within [-1, 1]: about 4.7 times small signals,
// silence from full scale on.
inline float TanhArccos(float h) {
  const float u = std::fabs(h > 1.0f ? 1.0f : (h < -1.0f ? -1.0f : h));
  const auto s = static_cast<float>(std::tanh(double{3.0f} * u) * std::acos(double{u}));
  return h < 0.0f ? -s : s;
}

// sin(0.52 u^2) / (0.52 u^n) with the sign of h; the exponent n = 1.1 + 0.4 drive grows with the drive
// factor.
inline float SinePower(float h, float drive) {
  const auto n = static_cast<float>(drive * 0.4 + 1.1);
  const double u = std::fabs(h);
  if (u == 0.0) return 0.0f;
  const auto s = static_cast<float>(std::sin(0.52 * u * u) / (std::pow(u, double{n}) * 0.52));
  return h < 0.0f ? -s : s;
}

// |h|^1.38 / (1.46 tanh |h|) with the sign of h: a strong lift of small signals, unbounded above.
inline float FuzzLift(float h) {
  const float u = std::fabs(h);
  if (u == 0.0f) return 0.0f;
  const auto s = static_cast<float>(std::pow(double{u}, 1.38) / (1.46 * std::tanh(double{u})));
  return h < 0.0f ? -s : s;
}

// |h|^0.4 - 0.23 |h| with the sign of h: peaks near 2.5, back to 0 near 11.6.
inline float FuzzRoot(float h) {
  const double u = std::fabs(h);
  const auto s = static_cast<float>(std::pow(u, 0.4) - 0.23 * u);
  return h < 0.0f ? -s : s;
}

// The asymmetric fuzz: rises to 1 for positive input, overshoots below -1 for negative input; the drive
// factor sets both the pre-gain and the output level.
inline float FuzzPink(float h, float drive) {
  const float v = (1.0f + 74.0f * drive) * h;
  const double q = 0.686306 * v;
  const double k = std::exp(double{-0.75f} * std::sqrt(std::fabs(q)));
  double r;
  if (q > 300.0) {
    r = 1.0;  // the exponentials would overflow; this is the curve's limit
  } else if (q < -300.0) {
    r = std::isinf(q) ? -1.0 : -std::exp(-q * k);
  } else {
    const double e = std::exp(q);
    r = e * (e - std::exp(-q * (1.0 + k))) / (e * e + 1.0);
  }
  return static_cast<float>((1.0 - 0.70707 * drive) * static_cast<float>(r));
}

// The softness curve, S in percent: up to 50 a scaled tanh whose knee moves from practically linear to
// tanh(x); above 50 linear below the threshold h = (S - 50) / 50 and bent above it, a hard clip at 100.
inline float SoftClip(float x, float softness) {
  if (softness <= 50.0f) {
    constexpr double kOneMinusEpsilon = 1.0 - double{0.0001f};
    const auto k = static_cast<float>(kOneMinusEpsilon * softness * 0.02 + double{0.0001f});
    return static_cast<float>(std::tanh(double{x} * k) / k);
  }
  const float h = (softness - 50.0f) * 0.02f;
  if (std::fabs(x) < h) return x;
  if (h >= 1.0f) return x > 0.0f ? 1.0f : -1.0f;
  const float magnitude = std::fabs(x);
  const auto y = static_cast<float>(h + (1.0 - h) * std::tanh((magnitude - h) / (1.0 - h)));
  return x > 0.0f ? y : -y;
}

// The squasher of controls S and Q in percent: tanh(qv sv v log10(sv |tanh v|)), sv = 0.5 + 0.075 S and
// qv = 1 + 0.07 Q. Small signals come out inverted, large ones saturate; 0 stays 0.
inline float Squash(float v, float s, float q) {
  if (v == 0.0f) return 0.0f;
  const auto sv = static_cast<float>(s * 0.075 + 0.5);
  const auto qv = static_cast<float>(q * 0.07 + 1.0);
  const double x = v;
  return static_cast<float>(std::tanh(double{qv} * sv * x * std::log10(sv * std::fabs(std::tanh(x)))));
}

}  // namespace kd::drive
