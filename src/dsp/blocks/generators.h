// Noise and sine generators and the dither noise of the sample converters. Each generator is a small value
// whose step runs in its owner's sample loop on the audio thread; seeding and rate setters run when the owner
// is built or connected. The integer generators wrap modulo 2^32, so a seed fixes the whole sequence.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/acu/converter_types.h"

namespace kd {

// A seed from the millisecond clock, never 0. A process-wide count is mixed in, so that generators made in
// the same millisecond (every one of a loaded file) still differ.
uint32_t ClockSeed();

// The generators' linear congruential step.
inline uint32_t NextNoiseState(uint32_t state) { return state * 196314165u + 907633515u; }

// The top 23 bits of a state as the mantissa of a float in [2, 4), less 3: uniform in [-1, 1).
inline float UniformFromState(uint32_t state) {
  return std::bit_cast<float>(0x40000000u | (state >> 9)) - 3.0f;
}

// One white value in [-0.5, 0.5) from the shared step, advancing the state.
inline float NextWhiteValue(uint32_t& state) {
  state = NextNoiseState(state);
  return UniformFromState(state) * 0.5f;
}

}  // namespace kd

// One sample of high-passed triangular dither in [-1, 1]: the difference of two successive sums of two
// uniform generators.
inline float DitherNoiseSample(DITHER_STATE* dither) {
  dither->generator_a = dither->generator_a * 196314165u + 907633515u;
  dither->generator_b = dither->generator_b * 1664525u + 1013904223u;
  const int32_t sum =
      (static_cast<int32_t>(dither->generator_a) >> 18) + (static_cast<int32_t>(dither->generator_b) >> 18);
  const float result = static_cast<float>(sum - dither->previous_sum) * 3.05185094e-05f;
  dither->previous_sum = sum;
  return result;
}

// A 32-bit generator state, never 0 once seeded.
struct TMB_RandomGen {
  uint32_t state = 0;

  // A seed of 0 takes one from the clock.
  explicit TMB_RandomGen(uint32_t seed = 0) { Seed(seed); }
  void Seed(uint32_t seed) { state = seed != 0 ? seed : kd::ClockSeed(); }
};

// Uniform white noise in [-1, 1).
struct TMB_WhiteNoise2 {
  TMB_RandomGen generator;

  explicit TMB_WhiteNoise2(uint32_t seed = 0) : generator(seed) {}

  float Tick() {
    generator.state = kd::NextNoiseState(generator.state);
    return kd::UniformFromState(generator.state);
  }
};

// Sine of an accumulated phase: the frequency may change every frame without a jump.
struct TMB_SinusGen2 {
  double increment = 0.0;  // radians a frame
  double phase = 0.0;
  double radians_per_hertz = 0.0;

  void Reset(double sample_rate, double hertz) {
    phase = 0.0;
    radians_per_hertz = 6.283185307179586 / sample_rate;
    increment = hertz * radians_per_hertz;
  }
  float Tick(float hertz) {
    increment = hertz * radians_per_hertz;
    const auto result = static_cast<float>(std::sin(phase));
    phase += increment;
    return result;
  }
  // After each block, so that long runs keep their precision.
  void WrapPhase() { phase = std::fmod(phase, 6.283185307179586); }
};

// Sine by the recursion y[n+1] = 2 cos(w) y[n] - y[n-1]: no sine is evaluated a frame. Between frames
// y1 = sin(phi + w) and y2 = sin(phi); a new frequency continues from the kept phase.
struct TMB_SinusGen {
  double w = 0.0;    // radians a frame
  double phi = 0.0;  // phase
  double k = 0.0;    // 2 cos(w)
  double y1 = 0.0;
  double y2 = 0.0;
  double radians_per_hertz = 0.0;

  void SetSampleRate(float rate) { radians_per_hertz = 6.2831854820251465 / rate; }
  void SetFrequency(float hertz) {
    w = hertz * radians_per_hertz;
    k = 2.0 * std::cos(w);
    y1 = std::sin(phi + w);
    y2 = std::sin(phi);
  }
  // The next sample; the clamp only removes the recursion's rounding overshoot.
  double Tick() {
    const double y = k * y1 - y2;
    y2 = y1;
    y1 = y < -1.0 ? -1.0 : (y > 1.0 ? 1.0 : y);
    phi += w;
    return y1;
  }
  // The same step without the clamp and the result: keeps the oscillator running while its output is muted.
  void Advance() {
    const double y = k * y1 - y2;
    y2 = y1;
    y1 = y;
    phi += w;
  }
  void WrapPhase() { phi = std::fmod(phi, 6.283185307179586); }
};

// Pink (1/f) noise from 16 rows of white values, one row refreshed a frame as the trailing zeros of a counter
// say (row r every 2^(r+1) frames), their sum kept within [-4, 4]. Output in [-1.125, 1.125).
struct TMB_PinkNoise {
  uint32_t state;
  uint32_t counter = 1;
  float sum = 0.0f;
  float rows[16] = {};

  // A seed of 0 takes one from the clock.
  explicit TMB_PinkNoise(uint32_t seed = 0) : state(seed != 0 ? seed : kd::ClockSeed()) {}

  static unsigned CountTrailingZeros(uint32_t n) {
    return n == 0 ? 0 : static_cast<unsigned>(std::countr_zero(n));
  }

  float Tick() {
    const unsigned row = CountTrailingZeros(counter) & 15;
    const float old = rows[row];
    // A draw that would take the sum out of its bounds is drawn again.
    for (;;) {
      const float value = kd::NextWhiteValue(state);
      rows[row] = value;
      const float delta = value - old;
      sum += delta;
      if (sum >= -4.0f && sum <= 4.0f) break;
      sum -= delta;
    }
    ++counter;
    return (kd::NextWhiteValue(state) + sum) * 0.25f;
  }
};
