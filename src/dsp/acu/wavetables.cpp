// The generators of the wavetables: gain curves in dB and one-period waveforms. Every smoother of the program
// and the automation LFO sound through these exact values, down to their quirks: the log tables step twice
// between entries 0 and 1 and hold exact unity around the 0 dB point, and the saws step twice at the end.
#include <cmath>
#include <string>

#include "base/guard.h"
#include "dsp/acu/acu.h"

namespace {

constexpr double k2Pi = 6.283185307179586;

// -150 dB or lower counts as silence.
constexpr double kSilenceDb = -150.0;

std::vector<float> LogTable(uint32_t n, double top, double bottom) {
  return kd::GuardedStep(
      "ACU CREATE LOG TABLE",
      [&] {
        std::vector<float> table(n);
        table[0] = bottom <= kSilenceDb ? 0.0f : static_cast<float>(std::pow(10.0, bottom / 20.0));
        const double step = (top - bottom) / n;
        double level = top - step;
        for (int64_t i = int64_t{n} - 2; i >= 1; --i) {
          table[i] = static_cast<float>(std::pow(10.0, level / 20.0));
          level -= step;
        }
        if (top == 0.0) {
          table[n - 1] = 1.0f;
        } else {
          table[n - 1] = static_cast<float>(std::pow(10.0, top / 20.0));
          // Exact unity gain at the 0 dB point, so that a control at 0 dB passes the signal untouched.
          const auto k = static_cast<int64_t>(n * top / (top - bottom));
          for (int64_t i = int64_t{n} - k - 1; i <= int64_t{n} - k + 1; ++i) {
            if (i >= 0 && i < int64_t{n}) table[i] = 1.0f;
          }
        }
        return table;
      },
      LOG_DSP);
}

// The first quarter comes from first_quarter (entries 0 to N/4 - 1); the rest mirrors it about N/4 and, with
// its sign turned, about N/2.
template <typename FirstQuarter>
std::vector<float> QuarterSymmetric(uint32_t n, FirstQuarter first_quarter) {
  std::vector<float> table(n);
  const uint32_t quarter = n / 4;
  const uint32_t half = n / 2;
  first_quarter(table.data(), quarter);
  table[quarter] = 1.0f;
  for (uint32_t i = quarter + 1; i < half; ++i) table[i] = table[half - i];
  table[half] = 0.0f;
  for (uint32_t i = half + 1; i < n; ++i) table[i] = -table[n - i];
  return table;
}

std::vector<float> Sine(uint32_t n) {
  return kd::GuardedStep(
      "ACU CREATE SIN TABLE",
      [&] {
        return QuarterSymmetric(n, [n](float* entry, uint32_t count) {
          const double increment = k2Pi / n;
          double phase = 0.0;
          for (uint32_t i = 0; i < count; ++i, phase += increment)
            entry[i] = static_cast<float>(std::sin(phase));
        });
      },
      LOG_DSP);
}

std::vector<float> Triangle(uint32_t n) {
  return kd::GuardedStep(
      "ACU CREATE TRIANGLE TABLE",
      [&] {
        return QuarterSymmetric(n, [](float* entry, uint32_t count) {
          const double increment = count ? 1.0 / count : 0.0;
          double level = 0.0;
          for (uint32_t i = 0; i < count; ++i, level += increment) entry[i] = static_cast<float>(level);
        });
      },
      LOG_DSP);
}

std::vector<float> Square(uint32_t n) {
  return kd::GuardedStep(
      "ACU CREATE SQUARE TABLE",
      [&] {
        std::vector<float> table(n, -1.0f);
        std::fill(table.begin(), table.begin() + n / 2, 1.0f);
        return table;
      },
      LOG_DSP);
}

std::vector<float> Saw(uint32_t n, bool rising) {
  return kd::GuardedStep(
      "ACU CREATE SAW TABLE",
      [&] {
        std::vector<float> table(n);
        const double increment = (rising ? 2.0 : -2.0) / n;
        double level = rising ? -1.0 : 1.0;
        for (uint32_t i = 0; i < n; ++i, level += increment) table[i] = static_cast<float>(level);
        table[n - 1] = rising ? 1.0f : -1.0f;
        return table;
      },
      LOG_DSP);
}

}  // namespace

std::vector<float> TZN_ACU::CreateWavetableData(int32_t type, uint32_t size) {
  if (size == 0) return {};
  switch (type) {
    case kd::acu::kTypeLogTo0dB:
      return LogTable(size, 0.0, kSilenceDb);
    case kd::acu::kTypeLogTo12dB:
      return LogTable(size, 12.0, kSilenceDb);
    case kd::acu::kTypeLogTo36dB:
      return LogTable(size, 36.0, kSilenceDb);
    case kd::acu::kTypeLog12dB:
      return LogTable(size, 12.0, -12.0);
    case kd::acu::kTypeLog48dB:
      return LogTable(size, 48.0, -48.0);
    case kd::acu::kTypeLog96dB:
      return LogTable(size, 96.0, -96.0);
    case kd::acu::kTypeSine:
      return Sine(size);
    case kd::acu::kTypeTriangle:
      return Triangle(size);
    case kd::acu::kTypeSquare:
      return Square(size);
    case kd::acu::kTypeSawRising:
      return Saw(size, true);
    case kd::acu::kTypeSawFalling:
      return Saw(size, false);
    default:
      return {};
  }
}
