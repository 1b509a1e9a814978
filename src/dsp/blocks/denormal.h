// Keeps recursive filter states out of denormal numbers, whose arithmetic is many times slower on common
// processors, even where the audio thread does not flush them to zero.
#pragma once

namespace kd {

// (v + 1e-15) - 1e-15 in double precision, 1e-15 being the nearest single-precision number: any magnitude
// below about 1e-31 becomes 0 and larger ones change by less than 1e-31.
inline double FlushDenormal(double v) {
  constexpr double kBias = 1e-15f;
  return (v + kBias) - kBias;
}

}  // namespace kd
