// The one-pole RC filters of the drives, waveshapers and delays as their formulas give them, in double
// precision, for tests to compute what a chain must make of a signal.
#pragma once

#include <cmath>
#include <numbers>

namespace kd::test {

// k = atan(pi f / fs), c = (1 - k) / (1 + k), g = (1 - c) / 2; y = c y1 + g (x + x1).
struct RcLowPass {
  RcLowPass(double hertz, double rate) {
    const double k = std::atan(std::numbers::pi * hertz / rate);
    c = (1.0 - k) / (1.0 + k);
    g = (1.0 - c) * 0.5;
  }
  double operator()(double x) {
    y1 = c * y1 + g * (x + x1);
    x1 = x;
    return y1;
  }
  double c, g, x1 = 0.0, y1 = 0.0;
};

// a = exp(-2 pi f / fs); s = (s + x - x1) a.
struct RcHighPass {
  RcHighPass(double hertz, double rate) : a(std::exp(-2.0 * std::numbers::pi * hertz / rate)) {}
  double operator()(double x) {
    s = (s + x - x1) * a;
    x1 = x;
    return s;
  }
  double a, s = 0.0, x1 = 0.0;
};

}  // namespace kd::test
