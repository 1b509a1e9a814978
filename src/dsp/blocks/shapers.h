// Wave shapers: pure curves without state, called per sample in their owners' loops.
#pragma once

#include <cmath>

// Soft saturation above a threshold (each side its own, both below 1): continuous with slope 1 at the
// threshold, rising to the threshold plus half of (1 - threshold) at 1 and falling beyond, so it never
// reaches 1.
struct TMB_WaveShaperSoftSatTarsk {
  float positive_threshold = 0.0f;
  float negative_threshold = 0.0f;

  static float Tick(float input, float positive, float negative) {
    if (input > positive) {
      const float d = input - positive;
      const float a = d / (1.0f - positive);
      return positive + d / (a * a + 1.0f);
    }
    if (input < -negative) {
      const float d = -input - negative;
      const float a = d / (1.0f - negative);
      return -(negative + d / (a * a + 1.0f));
    }
    return input;
  }
  float Tick(float input) const { return Tick(input, positive_threshold, negative_threshold); }
};

// tanh(drive x), computed in double precision.
struct TMB_WaveShaperTanH {
  float drive;

  explicit TMB_WaveShaperTanH(float k) : drive(k) {}
  float Shape(float input) const { return static_cast<float>(std::tanh(double{drive} * input)); }
};
