// One-pole and first-order filters, a state-variable band section and a DC blocker. Each block is a small
// value with public coefficients (several owners compute them themselves) and an inline step that the owner
// runs in its sample loop on the audio thread; the coefficient setters run where the owner decides (its
// connect, or its process while a control moves). States and coefficients are doubles, samples floats.
#pragma once

#include <cmath>
#include <limits>

#include "dsp/blocks/denormal.h"

// One-pole low-pass y = a x + b y, set from a cutoff or a time constant. The owner sets the sample period
// `period` (1 / rate) before either setter.
struct TMB_RCFilter2_LP {
  double state = 0.0;
  double period = 1.0;  // seconds a sample
  double a = 1.0;       // weight of the input
  double b = 0.0;       // weight of the previous output

  explicit TMB_RCFilter2_LP(double initial_state = 0.0) : state(initial_state) {}

  // The cutoff's time constant is sqrt(3) / (2 pi f). A cutoff of 0 Hz holds the state.
  void SetCutoff(double hertz) { SetTimeConstant(1.7320508075688772 / (hertz * 6.283185307179586)); }

  // A negative time constant counts as 0 (the output follows the input); an infinite one holds the state.
  void SetTimeConstant(double seconds) {
    if (!(seconds >= 0.0)) seconds = 0.0;
    if (seconds == std::numeric_limits<double>::infinity()) {
      a = 0.0;
      b = 1.0;
      return;
    }
    a = period / (period + seconds);
    b = seconds / (period + seconds);
  }

  double Tick(double input) {
    state = kd::FlushDenormal(b * state + a * input);
    return state;
  }
};

// First-order low-pass with its zero at the Nyquist frequency; unity gain at DC for any pole. Its coefficient
// comes from the arctangent, not the tangent, of pi f / rate: the overdrives, fuzzes and delays sound with
// it.
struct TMB_RCFilter_LP {
  double sample_rate = 1.0;  // stored by the owner before SetCutoff
  double previous_input = 0.0;
  double output = 0.0;
  double c = 0.0;  // pole
  double g = 0.0;  // input gain

  void SetCutoff(double hertz) {
    const double t = std::atan(3.141592653589793 * hertz / sample_rate);
    c = (1.0 - t) / (1.0 + t);
    g = (1.0 - c) * 0.5;
  }

  float Tick(float input) {
    const double w = kd::FlushDenormal((input + previous_input) * g);
    output = kd::FlushDenormal(c * output + w);
    previous_input = input;
    return static_cast<float>(output);
  }

  // What a bypassed owner does, so that it resumes from silence.
  void Clear() {
    previous_input = 0.0;
    output = 0.0;
  }
};

// One-pole RC high-pass y = a (y + x - x1), a = exp(-2 pi f / rate). The owner writes `sample_rate` at
// connect, before the first SetCutoff. At 0 Hz the coefficient is 1 and, from rest, the output is the input.
struct TMB_RCFilter2_HP {
  double state = 0.0;
  double previous_input = 0.0;
  double sample_rate = 1.0;
  double a = 1.0;

  explicit TMB_RCFilter2_HP(double initial = 0.0) : state(initial), previous_input(initial) {}

  void SetCutoff(double hertz) {
    constexpr double kMinusTwoPi = 3.141592653589793 * -2.0;
    a = std::exp(kMinusTwoPi * hertz / sample_rate);
  }

  double Tick(double input) {
    state = kd::FlushDenormal((state + input - previous_input) * a);
    previous_input = input;
    return state;
  }
};

// First-order low- or high-pass section whose output is mixed back onto its input as a shelf: u + H y, with H
// the shelf's linear gain minus 1. The owner designs H, c and g from a gain and a corner frequency.
struct TMB_FilterIIR1 {
  double previous_input;
  double output;
  double H = 0.0;
  double c = 0.0;
  double g = 0.0;

  explicit TMB_FilterIIR1(double initial = 0.0) : previous_input(initial), output(initial) {}

  float TickLowPass(float input) { return Step(input, input + previous_input); }
  float TickHighPass(float input) { return Step(input, input - previous_input); }

 private:
  float Step(float input, double excitation) {
    output = kd::FlushDenormal(g * excitation + c * output);
    previous_input = input;
    return static_cast<float>(input + H * output);
  }
};

// State-variable band section; the owner writes the five coefficients. The band's output s1 is added to the
// input.
struct TMB_FilterTSVF {
  double s0;
  double s1;
  double s2;
  double k = 0.0;
  double g1 = 0.0;
  double g2 = 0.0;
  double g3 = 0.0;
  double g4 = 0.0;

  explicit TMB_FilterTSVF(double initial = 0.0) : s0(initial), s1(initial), s2(initial) {}

  float Tick(float input) {
    const double v = kd::FlushDenormal(k * input);
    const double s1_old = s1;
    const double h = kd::FlushDenormal((v + s0) - 2.0 * s2);
    // The two states are flushed too, or a long silence would take them into denormal numbers.
    s1 = kd::FlushDenormal(s1_old + g1 * h - g2 * s1_old);
    s2 = kd::FlushDenormal(s2 + g3 * h + g4 * s1_old);
    s0 = v;
    return static_cast<float>(input + s1);
  }
};

// DC-blocking high-pass y = (u - u1) + R y1; R = 0.999 puts the corner near 7 Hz at 44100 Hz.
struct TMB_DCBlock {
  double previous_input = 0.0;
  double output = 0.0;
  double R = 0.999;

  float Tick(float input) {
    output = kd::FlushDenormal((input - previous_input) + R * output);
    previous_input = input;
    return static_cast<float>(output);
  }
};
