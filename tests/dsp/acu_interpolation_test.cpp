// The interpolators' coefficient tables against independent constructions of the same polynomials: Lagrange
// basis products, cardinal B-splines, and the value and derivative conditions of the Hermite and osculating
// forms.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <random>

#include "dsp/acu/acu.h"

namespace {

using namespace kd::acu;

ACU_TABLE MakeTable(std::vector<float> data, bool wrap) {
  ACU_TABLE table;
  table.data = std::move(data);
  table.wrap = wrap;
  table.quality_code = static_cast<int32_t>(table.data.size());
  return table;
}

ACU_TABLE RandomTable(uint32_t n, bool wrap, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> data(n);
  for (float& y : data) y = sample(random);
  return MakeTable(std::move(data), wrap);
}

// Sample i + k of the table with the ends wrapped or repeated.
double Y(const ACU_TABLE& t, int64_t index) {
  const auto n = static_cast<int64_t>(t.size());
  if (t.wrap) return t.data[((index % n) + n) % n];
  return t.data[std::clamp<int64_t>(index, 0, n - 1)];
}

// The interpolating polynomial of span i as the unit's tables describe it: coefficients of powers 0 to 5 of x
// (or of z = x - 1/2 for the osculating forms).
struct Span {
  std::array<double, 6> c{};
  bool centred = false;

  double operator()(double x, int derivative = 0) const {
    const double v = centred ? x - 0.5 : x;
    double sum = 0;
    for (int p = derivative; p < 6; ++p) {
      double factor = 1;
      for (int d = 0; d < derivative; ++d) factor *= p - d;
      sum += c[p] * factor * std::pow(v, p - derivative);
    }
    return sum;
  }
};

Span SpanOf(int32_t type, const std::vector<std::vector<float>>& tables, const ACU_TABLE& source,
            uint32_t i) {
  Span s;
  auto at = [&](size_t table) { return double{tables.at(table).at(i)}; };
  switch (type) {
    case kInterpolationLinear:
    case kInterpolationLagrange4:
    case kInterpolationHermite4:
    case kInterpolationHermite6_3:
    case kInterpolationLagrange6:
    case kInterpolationHermite6_5:
      s.c[0] = source.data[i];
      for (size_t k = 0; k < tables.size(); ++k) s.c[k + 1] = at(k);
      break;
    case kInterpolationBSpline4:
    case kInterpolationBSpline6:
    case kInterpolationOsculating6:
      for (size_t k = 0; k < tables.size(); ++k) s.c[k] = at(k);
      s.centred = type == kInterpolationOsculating6;
      break;
    case kInterpolationOsculating4:
      s.c = {at(0), at(1), at(2), -at(3), 0.0, at(3)};
      s.centred = true;
      break;
  }
  return s;
}

// The Lagrange polynomial through the points first .. first + count - 1 around i, at i + x.
double LagrangeAt(const ACU_TABLE& t, int64_t i, int first, int count, double x) {
  double sum = 0;
  for (int j = first; j < first + count; ++j) {
    double basis = 1;
    for (int m = first; m < first + count; ++m) {
      if (m != j) basis *= (x - m) / (j - m);
    }
    sum += basis * Y(t, i + j);
  }
  return sum;
}

// The centred cardinal B-spline of the given degree.
double BSpline(int degree, double x) {
  double sum = 0, binomial = 1, factorial = 1;
  for (int k = 1; k <= degree; ++k) factorial *= k;
  for (int k = 0; k <= degree + 1; ++k) {
    const double v = x + (degree + 1) / 2.0 - k;
    if (v > 0) sum += (k % 2 ? -1 : 1) * binomial * std::pow(v, degree);
    binomial = binomial * (degree + 1 - k) / (k + 1);
  }
  return sum / factorial;
}

double BSplineAt(const ACU_TABLE& t, int64_t i, int degree, double x) {
  double sum = 0;
  for (int j = -3; j <= 4; ++j) sum += Y(t, i + j) * BSpline(degree, x - j);
  return sum;
}

double Slope3(const ACU_TABLE& t, int64_t j) { return (Y(t, j + 1) - Y(t, j - 1)) / 2; }
double Slope5(const ACU_TABLE& t, int64_t j) {
  return (Y(t, j - 2) - 8 * Y(t, j - 1) + 8 * Y(t, j + 1) - Y(t, j + 2)) / 12;
}
double Curve3(const ACU_TABLE& t, int64_t j) { return Y(t, j - 1) - 2 * Y(t, j) + Y(t, j + 1); }
double Curve5(const ACU_TABLE& t, int64_t j) {
  return (-Y(t, j - 2) + 16 * Y(t, j - 1) - 30 * Y(t, j) + 16 * Y(t, j + 1) - Y(t, j + 2)) / 12;
}
// The curvatures that the 6-point quintic Hermite form gives its span at x = 0, from y[i-2] .. y[i+3]; at
// x = 1 the same weights apply in the mirrored order.
constexpr double kHermiteCurve[] = {-1.0 / 4, 13.0 / 6, -25.0 / 6, 3.0, -11.0 / 12, 1.0 / 6};
double HermiteCurve(const ACU_TABLE& t, int64_t i, bool at_end) {
  double sum = 0;
  for (int k = 0; k < 6; ++k) sum += kHermiteCurve[at_end ? 5 - k : k] * Y(t, i - 2 + k);
  return sum;
}

// A check of one span of one interpolator type: the polynomial from the tables against the construction.
using SpanCheck = std::function<void(const Span&, const ACU_TABLE&, int64_t i)>;

constexpr double kTolerance = 2e-6;  // float coefficients of samples within +-1

void ExpectCurve(const Span& s, std::function<double(double)> expected) {
  for (double x : {0.0, 0.25, 0.5, 0.8, 1.0}) EXPECT_NEAR(s(x), expected(x), kTolerance) << "at x = " << x;
}

struct InterpolatorCase {
  int32_t type;
  size_t tables;
  SpanCheck check;
};

const std::vector<InterpolatorCase>& Interpolators() {
  static const std::vector<InterpolatorCase> cases = {
      {kInterpolationLinear, 1,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         ExpectCurve(s, [&](double x) { return Y(t, i) + x * (Y(t, i + 1) - Y(t, i)); });
       }},
      {kInterpolationLagrange4, 3,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         ExpectCurve(s, [&](double x) { return LagrangeAt(t, i, -1, 4, x); });
       }},
      {kInterpolationLagrange6, 5,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         ExpectCurve(s, [&](double x) { return LagrangeAt(t, i, -2, 6, x); });
       }},
      {kInterpolationBSpline4, 4,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         ExpectCurve(s, [&](double x) { return BSplineAt(t, i, 3, x); });
       }},
      {kInterpolationBSpline6, 6,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         ExpectCurve(s, [&](double x) { return BSplineAt(t, i, 5, x); });
       }},
      // Cubic Hermite: values and slopes at both ends fix the polynomial.
      {kInterpolationHermite4, 3,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         EXPECT_NEAR(s(1), Y(t, i + 1), kTolerance);
         EXPECT_NEAR(s(0, 1), Slope3(t, i), kTolerance);
         EXPECT_NEAR(s(1, 1), Slope3(t, i + 1), kTolerance);
       }},
      {kInterpolationHermite6_3, 3,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         EXPECT_NEAR(s(1), Y(t, i + 1), kTolerance);
         EXPECT_NEAR(s(0, 1), Slope5(t, i), kTolerance);
         EXPECT_NEAR(s(1, 1), Slope5(t, i + 1), kTolerance);
       }},
      // Quintic Hermite: the curvatures at both ends fix the two further coefficients.
      {kInterpolationHermite6_5, 5,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         EXPECT_NEAR(s(1), Y(t, i + 1), kTolerance);
         EXPECT_NEAR(s(0, 1), Slope5(t, i), kTolerance);
         EXPECT_NEAR(s(1, 1), Slope5(t, i + 1), kTolerance);
         EXPECT_NEAR(s(0, 2), HermiteCurve(t, i, false), 4 * kTolerance);
         EXPECT_NEAR(s(1, 2), HermiteCurve(t, i, true), 4 * kTolerance);
       }},
      // Osculating: values, slopes and curvatures at both ends.
      {kInterpolationOsculating4, 4,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         for (int end = 0; end < 2; ++end) {
           EXPECT_NEAR(s(end), Y(t, i + end), kTolerance);
           EXPECT_NEAR(s(end, 1), Slope3(t, i + end), kTolerance);
           EXPECT_NEAR(s(end, 2), Curve3(t, i + end), 4 * kTolerance);
         }
       }},
      {kInterpolationOsculating6, 6,
       [](const Span& s, const ACU_TABLE& t, int64_t i) {
         for (int end = 0; end < 2; ++end) {
           EXPECT_NEAR(s(end), Y(t, i + end), kTolerance);
           EXPECT_NEAR(s(end, 1), Slope5(t, i + end), kTolerance);
           EXPECT_NEAR(s(end, 2), Curve5(t, i + end), 4 * kTolerance);
         }
       }},
  };
  return cases;
}

TEST(AcuInterpolation, EveryTypeBuildsItsPolynomialAtEverySpan) {
  for (bool wrap : {false, true}) {
    const ACU_TABLE source = RandomTable(40, wrap, wrap ? 7 : 11);
    for (const InterpolatorCase& c : Interpolators()) {
      const auto tables = TZN_ACU::CreateInterpolationData(c.type, source);
      ASSERT_EQ(tables.size(), c.tables) << "type " << c.type;
      for (const auto& table : tables) ASSERT_EQ(table.size(), source.size());
      // Every span, the ends with their wrapped or clamped neighbours included.
      for (uint32_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << (wrap ? ", wrapped" : ", clamped") << ", span " << i);
        c.check(SpanOf(c.type, tables, source, i), source, i);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(AcuInterpolation, ConstantTable) {
  for (bool wrap : {false, true}) {
    const ACU_TABLE source = MakeTable(std::vector<float>(32, 0.375f), wrap);
    for (const InterpolatorCase& c : Interpolators()) {
      const auto tables = TZN_ACU::CreateInterpolationData(c.type, source);
      for (uint32_t i = 0; i < source.size(); ++i) {
        const Span s = SpanOf(c.type, tables, source, i);
        EXPECT_NEAR(s.c[0], 0.375, 1e-7) << c.type;
        for (int p = 1; p < 6; ++p) EXPECT_NEAR(s.c[p], 0.0, 1e-7) << c.type << ", power " << p;
      }
    }
    // The linear table is exactly zero.
    for (float c1 : TZN_ACU::CreateLinearInterpolationTable(source)) EXPECT_EQ(c1, 0.0f);
  }
}

TEST(AcuInterpolation, EndsOfAnImpulse) {
  std::vector<float> impulse(16, 0.0f);
  impulse[0] = 1.0f;
  const ACU_TABLE wrapped = MakeTable(impulse, true);
  const ACU_TABLE clamped = MakeTable(impulse, false);

  EXPECT_EQ(TZN_ACU::CreateLinearInterpolationTable(wrapped)[15], 1.0f);  // y[0] - y[15]
  EXPECT_EQ(TZN_ACU::CreateLinearInterpolationTable(clamped)[15], 0.0f);

  const auto hermite_wrapped = TZN_ACU::CreateHermiteInterpolationTables(3, 4, wrapped);
  EXPECT_FLOAT_EQ(hermite_wrapped[0][15], 0.5f);
  EXPECT_FLOAT_EQ(hermite_wrapped[1][14], -0.5f);
  const auto hermite_clamped = TZN_ACU::CreateHermiteInterpolationTables(3, 4, clamped);
  EXPECT_EQ(hermite_clamped[0][15], 0.0f);
  EXPECT_EQ(hermite_clamped[1][14], 0.0f);

  // The clamped y[-1] is y[0].
  EXPECT_FLOAT_EQ(TZN_ACU::CreateBSplineInterpolationTables(3, clamped)[0][0], 5.0f / 6.0f);
}

TEST(AcuInterpolation, UnknownOrdersAndPointsGiveNothing) {
  const ACU_TABLE source = RandomTable(16, false, 3);
  EXPECT_TRUE(TZN_ACU::CreateLagrangeInterpolationTables(4, source).empty());
  EXPECT_TRUE(TZN_ACU::CreateBSplineInterpolationTables(4, source).empty());
  EXPECT_TRUE(TZN_ACU::CreateHermiteInterpolationTables(3, 5, source).empty());
  EXPECT_TRUE(TZN_ACU::CreateHermiteInterpolationTables(4, 6, source).empty());
  EXPECT_TRUE(TZN_ACU::Create2OOInterpolationTables(5, source).empty());
  // Four points make the cubic whatever the order.
  EXPECT_EQ(TZN_ACU::CreateHermiteInterpolationTables(5, 4, source).size(), 3u);
  for (int32_t type : {-1, 0, 11, 22010}) EXPECT_TRUE(TZN_ACU::CreateInterpolationData(type, source).empty());
}

TEST(AcuInterpolation, TablesShorterThanTheWindow) {
  // Neighbours repeat or wrap round several times; nothing is read outside the table.
  for (uint32_t n : {1u, 2u, 3u, 4u}) {
    for (bool wrap : {false, true}) {
      const ACU_TABLE source = RandomTable(n, wrap, n);
      for (const InterpolatorCase& c : Interpolators()) {
        const auto tables = TZN_ACU::CreateInterpolationData(c.type, source);
        ASSERT_EQ(tables.size(), c.tables) << c.type;
        for (uint32_t i = 0; i < n; ++i) c.check(SpanOf(c.type, tables, source, i), source, i);
      }
    }
  }
}

}  // namespace
