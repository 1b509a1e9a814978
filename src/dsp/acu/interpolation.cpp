// The coefficient tables of the interpolators. Entry i of each table belongs to the span from sample i to
// sample i + 1 and is a weighted sum of the samples around it; the weights of every form are listed below,
// one row for each coefficient, one column for each neighbour from the oldest. Neighbours beyond the ends
// wrap round for periodic tables and repeat the end sample for the others.
#include <array>
#include <span>
#include <string>

#include "base/guard.h"
#include "dsp/acu/acu.h"

namespace {

template <size_t Points>
using Weights = std::array<double, Points>;

// Lagrange, 4 points, 3rd order: c1 c2 c3.
constexpr Weights<4> kLagrange4[] = {
    {-1.0 / 3, -1.0 / 2, 1.0, -1.0 / 6},
    {1.0 / 2, -1.0, 1.0 / 2, 0.0},
    {-1.0 / 6, 1.0 / 2, -1.0 / 2, 1.0 / 6},
};
// Lagrange, 6 points, 5th order: c1 .. c5.
constexpr Weights<6> kLagrange6[] = {
    {1.0 / 20, -1.0 / 2, -1.0 / 3, 1.0, -1.0 / 4, 1.0 / 30},
    {-1.0 / 24, 2.0 / 3, -5.0 / 4, 2.0 / 3, -1.0 / 24, 0.0},
    {-1.0 / 24, -1.0 / 24, 5.0 / 12, -7.0 / 12, 7.0 / 24, -1.0 / 24},
    {1.0 / 24, -1.0 / 6, 1.0 / 4, -1.0 / 6, 1.0 / 24, 0.0},
    {-1.0 / 120, 1.0 / 24, -1.0 / 12, 1.0 / 12, -1.0 / 24, 1.0 / 120},
};
// B-spline, 4 points, 3rd order: c0 .. c3.
constexpr Weights<4> kBSpline4[] = {
    {1.0 / 6, 2.0 / 3, 1.0 / 6, 0.0},
    {-1.0 / 2, 0.0, 1.0 / 2, 0.0},
    {1.0 / 2, -1.0, 1.0 / 2, 0.0},
    {-1.0 / 6, 1.0 / 2, -1.0 / 2, 1.0 / 6},
};
// B-spline, 6 points, 5th order: c0 .. c5.
constexpr Weights<6> kBSpline6[] = {
    {1.0 / 120, 13.0 / 60, 11.0 / 20, 13.0 / 60, 1.0 / 120, 0.0},
    {-1.0 / 24, -5.0 / 12, 0.0, 5.0 / 12, 1.0 / 24, 0.0},
    {1.0 / 12, 1.0 / 6, -1.0 / 2, 1.0 / 6, 1.0 / 12, 0.0},
    {-1.0 / 12, 1.0 / 6, 0.0, -1.0 / 6, 1.0 / 12, 0.0},
    {1.0 / 24, -1.0 / 6, 1.0 / 4, -1.0 / 6, 1.0 / 24, 0.0},
    {-1.0 / 120, 1.0 / 24, -1.0 / 12, 1.0 / 12, -1.0 / 24, 1.0 / 120},
};
// Hermite (Catmull-Rom), 4 points, 3rd order: c1 c2 c3.
constexpr Weights<4> kHermite4[] = {
    {-1.0 / 2, 0.0, 1.0 / 2, 0.0},
    {1.0, -5.0 / 2, 2.0, -1.0 / 2},
    {-1.0 / 2, 3.0 / 2, -3.0 / 2, 1.0 / 2},
};
// Hermite, 6 points, 3rd order, slopes from five-point differences: c1 c2 c3.
constexpr Weights<6> kHermite6Cubic[] = {
    {1.0 / 12, -2.0 / 3, 0.0, 2.0 / 3, -1.0 / 12, 0.0},
    {-1.0 / 6, 5.0 / 4, -7.0 / 3, 5.0 / 3, -1.0 / 2, 1.0 / 12},
    {1.0 / 12, -7.0 / 12, 4.0 / 3, -4.0 / 3, 7.0 / 12, -1.0 / 12},
};
// Hermite, 6 points, 5th order: c1 .. c5.
constexpr Weights<6> kHermite6Quintic[] = {
    {1.0 / 12, -2.0 / 3, 0.0, 2.0 / 3, -1.0 / 12, 0.0},
    {-1.0 / 8, 13.0 / 12, -25.0 / 12, 3.0 / 2, -11.0 / 24, 1.0 / 12},
    {-1.0 / 24, -1.0 / 24, 5.0 / 12, -7.0 / 12, 7.0 / 24, -1.0 / 24},
    {1.0 / 8, -7.0 / 12, 13.0 / 12, -1.0, 11.0 / 24, -1.0 / 12},
    {-1.0 / 24, 5.0 / 24, -5.0 / 12, 5.0 / 12, -5.0 / 24, 1.0 / 24},
};
// Second-order osculating, 4 points, in z = x - 1/2: c0 c1 c2 c5 (c3 = -c5, c4 = 0).
constexpr Weights<4> kOsculating4[] = {
    {-1.0 / 16, 9.0 / 16, 9.0 / 16, -1.0 / 16},
    {3.0 / 16, -25.0 / 16, 25.0 / 16, -3.0 / 16},
    {1.0 / 4, -1.0 / 4, -1.0 / 4, 1.0 / 4},
    {1.0, -3.0, 3.0, -1.0},
};
// Second-order osculating, 6 points, in z = x - 1/2: c0 .. c5.
constexpr Weights<6> kOsculating6[] = {
    {3.0 / 256, -25.0 / 256, 75.0 / 128, 75.0 / 128, -25.0 / 256, 3.0 / 256},
    {-13.0 / 384, 27.0 / 128, -281.0 / 192, 281.0 / 192, -27.0 / 128, 13.0 / 384},
    {-5.0 / 96, 13.0 / 32, -17.0 / 48, -17.0 / 48, 13.0 / 32, -5.0 / 96},
    {3.0 / 16, -53.0 / 48, 19.0 / 8, -19.0 / 8, 53.0 / 48, -3.0 / 16},
    {1.0 / 48, -1.0 / 16, 1.0 / 24, 1.0 / 24, -1.0 / 16, 1.0 / 48},
    {-5.0 / 24, 25.0 / 24, -25.0 / 12, 25.0 / 12, -25.0 / 24, 5.0 / 24},
};

// Neighbour k of entry i: modulo N for periodic tables, clamped to the ends for the others.
int64_t Neighbour(int64_t i, int64_t n, bool wrap) {
  if (wrap) return ((i % n) + n) % n;
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

template <size_t Points>
std::vector<std::vector<float>> Tables(std::span<const Weights<Points>> rows, const ACU_TABLE& source) {
  const auto n = static_cast<int64_t>(source.size());
  if (n == 0) return {};
  constexpr int64_t kFirst = -static_cast<int64_t>(Points / 2 - 1);  // -1 for 4 points, -2 for 6
  std::vector<std::vector<float>> tables(rows.size(), std::vector<float>(n));
  for (int64_t i = 0; i < n; ++i) {
    std::array<float, Points> y;
    for (size_t k = 0; k < Points; ++k)
      y[k] = source.data[Neighbour(i + kFirst + int64_t(k), n, source.wrap)];
    for (size_t c = 0; c < rows.size(); ++c) {
      double sum = 0.0;
      for (size_t k = 0; k < Points; ++k) sum += rows[c][k] * y[k];
      tables[c][i] = static_cast<float>(sum);
    }
  }
  return tables;
}

template <size_t Points>
std::vector<std::vector<float>> Guarded(const char* text, std::span<const Weights<Points>> rows,
                                        const ACU_TABLE& source) {
  return kd::GuardedStep(
      text, [&] { return Tables(rows, source); }, LOG_DSP);
}

}  // namespace

std::vector<float> TZN_ACU::CreateLinearInterpolationTable(const ACU_TABLE& source) {
  return kd::GuardedStep(
      "ACU CREATING LINEAR INTERPOLATION TABLE",
      [&] {
        const uint32_t n = source.size();
        std::vector<float> c1(n);
        for (uint32_t i = 0; i + 1 < n; ++i) c1[i] = source.data[i + 1] - source.data[i];
        if (n > 0) c1[n - 1] = source.wrap ? source.data[0] - source.data[n - 1] : 0.0f;
        return c1;
      },
      LOG_DSP);
}

std::vector<std::vector<float>> TZN_ACU::CreateLagrangeInterpolationTables(int32_t order,
                                                                           const ACU_TABLE& source) {
  constexpr const char* kText = "ACU CREATING LAGRANGE INTERPOLATION TABLE";
  if (order == 3) return Guarded<4>(kText, kLagrange4, source);
  if (order == 5) return Guarded<6>(kText, kLagrange6, source);
  return {};
}

std::vector<std::vector<float>> TZN_ACU::CreateBSplineInterpolationTables(int32_t order,
                                                                          const ACU_TABLE& source) {
  constexpr const char* kText = "ACU CREATING B-SPLINE INTERPOLATION TABLE";
  if (order == 3) return Guarded<4>(kText, kBSpline4, source);
  if (order == 5) return Guarded<6>(kText, kBSpline6, source);
  return {};
}

std::vector<std::vector<float>> TZN_ACU::CreateHermiteInterpolationTables(int32_t order, int32_t points,
                                                                          const ACU_TABLE& source) {
  constexpr const char* kText = "ACU CREATING HERMITE INTERPOLATION TABLE";
  if (points == 4) return Guarded<4>(kText, kHermite4, source);
  if (points == 6 && order == 3) return Guarded<6>(kText, kHermite6Cubic, source);
  if (points == 6 && order == 5) return Guarded<6>(kText, kHermite6Quintic, source);
  return {};
}

std::vector<std::vector<float>> TZN_ACU::Create2OOInterpolationTables(int32_t points,
                                                                      const ACU_TABLE& source) {
  constexpr const char* kText = "ACU CREATING 2-OO INTERPOLATION TABLE";
  if (points == 4) return Guarded<4>(kText, kOsculating4, source);
  if (points == 6) return Guarded<6>(kText, kOsculating6, source);
  return {};
}

std::vector<std::vector<float>> TZN_ACU::CreateInterpolationData(int32_t type, const ACU_TABLE& source) {
  using namespace kd::acu;
  switch (type) {
    case kInterpolationLinear: {
      std::vector<float> c1 = CreateLinearInterpolationTable(source);
      if (c1.empty()) return {};
      std::vector<std::vector<float>> tables;
      tables.push_back(std::move(c1));
      return tables;
    }
    case kInterpolationLagrange4:
      return CreateLagrangeInterpolationTables(3, source);
    case kInterpolationBSpline4:
      return CreateBSplineInterpolationTables(3, source);
    case kInterpolationHermite4:
      return CreateHermiteInterpolationTables(3, 4, source);
    case kInterpolationHermite6_3:
      return CreateHermiteInterpolationTables(3, 6, source);
    case kInterpolationLagrange6:
      return CreateLagrangeInterpolationTables(5, source);
    case kInterpolationBSpline6:
      return CreateBSplineInterpolationTables(5, source);
    case kInterpolationHermite6_5:
      return CreateHermiteInterpolationTables(5, 6, source);
    case kInterpolationOsculating4:
      return Create2OOInterpolationTables(4, source);
    case kInterpolationOsculating6:
      return Create2OOInterpolationTables(6, source);
    default:
      return {};
  }
}
