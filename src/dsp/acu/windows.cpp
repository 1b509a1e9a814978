// Windowing tables: one row for each window shape. Values are taken in double precision and stored as floats;
// no table is normalised, each keeps the scale of its formula.
#include <array>
#include <cmath>
#include <string>

#include "base/guard.h"
#include "dsp/acu/acu.h"

namespace {

// The multiples of pi are constants multiplied by the position, not pi times a multiple.
constexpr double kPi = 3.141592653589793;
constexpr double k2Pi = 6.283185307179586;
constexpr double k4Pi = 12.566370614359172;
constexpr double k6Pi = 18.84955592153876;
constexpr double k8Pi = 25.132741228718345;

// Everything a window's formula needs besides the index.
struct Frame {
  double n;          // length
  double half_less;  // (N - 1) / 2
  double half_more;  // (N + 1) / 2
  double parameter;  // sigma or alpha
  double divisor;    // I0(pi alpha) for the Kaiser window
};

// The three positions of entry i: closed (0 to 1, ends included), open (the ends left out) and centred (-1 to
// +1).
double Closed(const Frame& w, double i) { return i / (w.n - 1.0); }
double Open(const Frame& w, double i) { return (i + 1.0) / (w.n + 1.0); }
double Centred(const Frame& w, double i) { return (i - w.half_less) / w.half_less; }

double Cosines2(double x, double a0, double a1) { return a0 - a1 * std::cos(k2Pi * x); }
double Cosines3(double x, double a0, double a1, double a2) {
  return a0 - a1 * std::cos(k2Pi * x) + a2 * std::cos(k4Pi * x);
}
double Cosines4(double x, double a0, double a1, double a2, double a3) {
  return a0 - a1 * std::cos(k2Pi * x) + a2 * std::cos(k4Pi * x) - a3 * std::cos(k6Pi * x);
}
double BartlettHann(double x) { return (0.62 - 0.48 * std::abs(x - 0.5)) - 0.38 * std::cos(k2Pi * x); }

using Formula = double (*)(const Frame&, double i);

using WholeTable = std::vector<float> (*)(uint32_t length, double parameter);
std::vector<float> Kbd(uint32_t n, double alpha);

// A window is a formula for each entry, or a builder of the whole table; a row with neither is no window.
struct WindowRow {
  const char* name;  // as in the failure entry
  uint32_t min_length;
  Formula formula;
  double parameter;
  WholeTable whole = nullptr;
};

constexpr std::array<WindowRow, 28> kWindows = {{
    {"RECTANGULAR", 1, [](const Frame&, double) { return 1.0; }, 0},
    {"TRIANGULAR", 1,
     [](const Frame& w, double i) { return 1.0 - std::abs(2.0 * i - (w.n - 1.0)) / (w.n + 1.0); }, 0},
    {"BARTLETT", 2,
     [](const Frame& w, double i) { return 1.0 - std::abs(2.0 * i - (w.n - 1.0)) / (w.n - 1.0); }, 0},
    {"PARZEN", 3, [](const Frame& w, double i) { return 1.0 - std::abs(i - w.half_less) / w.half_more; }, 0},
    {"PARZEN2", 3, [](const Frame& w, double i) { return 1.0 - std::abs(i - w.half_less) / w.half_less; }, 0},
    {"WELCH", 1,
     [](const Frame& w, double i) {
       const double x = (i - w.half_less) / w.half_more;
       return 1.0 - x * x;
     },
     0},
    // Of length 1 the centred position is 0 / 0; the single entry is the parabola's top.
    {"WELCH2", 1,
     [](const Frame& w, double i) {
       if (w.n == 1.0) return 1.0;
       const double d = Centred(w, i);
       return 1.0 - d * d;
     },
     0},
    {"VON HANN", 2, [](const Frame& w, double i) { return 0.5 * (1.0 - std::cos(k2Pi * Open(w, i))); }, 0},
    {"VON HANN2", 2, [](const Frame& w, double i) { return 0.5 * (1.0 - std::cos(k2Pi * Closed(w, i))); }, 0},
    {"BARTLETT-HANN", 2, [](const Frame& w, double i) { return BartlettHann(Open(w, i)); }, 0},
    {"BARTLETT-HANN2", 2, [](const Frame& w, double i) { return BartlettHann(Closed(w, i)); }, 0},
    {"HAMMING", 2, [](const Frame& w, double i) { return Cosines2(Closed(w, i), 0.53836, 0.46164); }, 0},
    {"BLACKMAN", 2,
     [](const Frame& w, double i) { return Cosines3(Closed(w, i), 0.42659, 0.49656, 0.076849); }, 0},
    {"BLACKMAN ALT", 2, [](const Frame& w, double i) { return Cosines3(Open(w, i), 0.375, 0.5, 0.125); }, 0},
    {"BLACKMAN ALT2", 2, [](const Frame& w, double i) { return Cosines3(Closed(w, i), 0.375, 0.5, 0.125); },
     0},
    {"NUTALL", 2,
     [](const Frame& w, double i) { return Cosines4(Closed(w, i), 0.355768, 0.487396, 0.144232, 0.012604); },
     0},
    {"BLACKMAN-NUTALL", 2,
     [](const Frame& w, double i) {
       return Cosines4(Closed(w, i), 0.3635819, 0.4891775, 0.1365995, 0.0106411);
     },
     0},
    {"BLACKMAN-HARRIS", 2,
     [](const Frame& w, double i) { return Cosines4(Closed(w, i), 0.35875, 0.48829, 0.14128, 0.01168); }, 0},
    {"FLAT-TOP", 2,
     [](const Frame& w, double i) {
       const double u = Closed(w, i);
       return Cosines4(u, 1.0, 1.93, 1.29, 0.388) + 0.028 * std::cos(k8Pi * u);
     },
     0},
    {"SINUS", 2, [](const Frame& w, double i) { return std::sin(kPi * Open(w, i)); }, 0},
    // The last entry is exactly 0 rather than the residue of sin(pi).
    {"SINUS2", 2,
     [](const Frame& w, double i) { return i == w.n - 1.0 ? 0.0 : std::sin(kPi * Closed(w, i)); }, 0},
    {"LANCZOS", 2,
     [](const Frame& w, double i) {
       const double d = Centred(w, i);
       return d == 0.0 ? 1.0 : std::sin(kPi * d) / (kPi * d);
     },
     0},
    {nullptr, 0, nullptr, 0},
    {nullptr, 0, nullptr, 0},
    {nullptr, 0, nullptr, 0},
    // Base 2: 0.5 at d = +-sigma.
    {"GAUSSIAN", 2,
     [](const Frame& w, double i) {
       const double x = Centred(w, i) / w.parameter;
       return std::exp2(-(x * x));
     },
     0.125f},
    {"KAISER", 2,
     [](const Frame& w, double i) {
       const double x = 2.0 * i / (w.n - 1.0) - 1.0;
       return TZN_ACU::BesselI0(kPi * w.parameter * std::sqrt(1.0 - x * x)) / w.divisor;
     },
     3.8f},
    {"KBD", 2, nullptr, 4.0f, Kbd},
}};

// The Kaiser-Bessel-derived window: the normalised running sum of a Kaiser kernel of N/2 + 1 points,
// mirrored. Power-complementary for even lengths.
std::vector<float> Kbd(uint32_t n, double alpha) {
  std::vector<float> w(n);
  const uint32_t half = n / 2;
  auto kernel = [&](uint32_t k) {
    const double x = 4.0 * k / n - 1.0;
    return TZN_ACU::BesselI0(kPi * alpha * std::sqrt(1.0 - x * x));
  };
  double sum = 0.0;
  for (uint32_t k = 0; k < half; ++k) {
    sum += kernel(k);
    w[k] = static_cast<float>(sum);
  }
  const double total = sum + kernel(half);
  for (uint32_t k = 0; k < half; ++k) {
    w[k] = static_cast<float>(std::sqrt(w[k] / total));
    w[n - 1 - k] = w[k];
  }
  if (n % 2 == 1) w[half] = 1.0f;
  return w;
}

}  // namespace

double TZN_ACU::BesselI0(double x) {
  if (x == 0.0) return 1.0;
  const double z = x * x;
  static constexpr double kNumerator[] = {2.10580722890567e-23, 3.80715242345326e-20, 4.794402575483e-17,
                                          4.35125971262668e-14, 3.0093112711296e-11,  1.60224679395361e-08,
                                          6.54858370096785e-06, 0.00202591084143397,  0.463076284721,
                                          75.4337328948189,     8307.92541809429,     571661.130563785,
                                          21641557.2361227,     356644482.244025,     1440482982.27235};
  double p = 0.0;
  for (double c : kNumerator) p = p * z + c;
  const double q = ((z - 3076.46912682801) * z + 3476263.32405882) * z - 1440482982.27235;
  return -p / q;
}

std::vector<float> TZN_ACU::CreateWindowData(uint32_t index, uint32_t length) {
  if (index >= kWindows.size() || !(kWindows[index].formula || kWindows[index].whole)) return {};
  const WindowRow& row = kWindows[index];
  if (length < row.min_length) return {};
  return kd::GuardedStep(
      std::string("ACU CREATE ") + row.name + " WINDOW",
      [&]() -> std::vector<float> {
        if (row.whole) return row.whole(length, row.parameter);
        const double n = length;
        const Frame frame{n, (n - 1.0) / 2.0, (n + 1.0) / 2.0, row.parameter, BesselI0(kPi * row.parameter)};
        std::vector<float> w(length);
        for (uint32_t i = 0; i < length; ++i) w[i] = static_cast<float>(row.formula(frame, i));
        return w;
      },
      LOG_DSP);
}
