// Turns a pre-filtered audio signal into beats: two one-pole low-pass stages around 150 Hz, a peak envelope
// with instant attack and a 20 ms release, and a gate that opens above 0.3 and closes below 0.15. A beat is
// the frame where the gate opens. The owner scales the signal first (its sensitivity), sets the rate at
// connect and ticks it on the audio thread. Single precision throughout; the states are kept out of denormal
// numbers, where in silence they would otherwise stay for ever.
#pragma once

#include <cmath>

#include "dsp/blocks/denormal.h"

struct TMB_BeatDetector {
  float k = 0.0f;  // low-pass weight, 2 pi 150 / rate
  float s1 = 0.0f;
  float s2 = 0.0f;
  float d = 0.0f;  // release factor a frame
  float e = 0.0f;  // envelope
  float g = 0.0f;  // gate: 0 closed, 1 open
  float p = 0.0f;  // the gate one frame earlier

  TMB_BeatDetector() { SetSampleRate(1.0f); }

  void SetSampleRate(float rate) {
    k = 1.0f / (rate * 0.0010610328997263682f);
    d = std::exp(-1.0f / (rate * 0.02f));
  }

  // 1 on the frame where a beat starts, else 0.
  int Tick(float x) {
    s1 = Flushed(s1 + k * (x - s1));
    s2 = Flushed(s2 + k * (s1 - s2));
    const float a = std::fabs(s2);
    e = a > e ? a : Flushed(d * e + (1.0f - d) * a);
    if (g == 0.0f) {
      if (e > 0.3) g = 1.0f;
    } else if (e < 0.15) {
      g = 0.0f;
    }
    const int beat = g != 0.0f && p == 0.0f ? 1 : 0;
    p = g;
    return beat;
  }

 private:
  // Exact for magnitudes above about 1e-30, 0 below.
  static float Flushed(float v) { return static_cast<float>(kd::FlushDenormal(v)); }
};
