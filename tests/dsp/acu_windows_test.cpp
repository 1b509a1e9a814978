// Every window against its formula, computed here in long double from the published definitions.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "dsp/acu/acu.h"

namespace {

using testing::ElementsAre;
using testing::FloatNear;

using Ld = long double;
constexpr Ld kPi = std::numbers::pi_v<long double>;

// An empty vector is how the tests recognise a length or an index that has no table.
std::vector<float> Window(uint32_t index, uint32_t length) {
  return TZN_ACU::CreateWindowData(index, length);
}

// The cases call w(i, n) with i from 0 to n - 1. Both arrive as long double, so a term such as (n
// - 1) / 2 keeps its half. min_length is the shortest length that must give a table, and one less
// must give none.
struct WindowCase {
  uint32_t index;
  const char* name;
  uint32_t min_length;
  std::function<Ld(Ld i, Ld n)> w;
};

// Samples both ends: n = 5 gives 0, 0.25, 0.5, 0.75, 1. A length of 1 would be 0 / 0, so the cases
// using it start at 2.
Ld Closed(Ld i, Ld n) { return i / (n - 1); }
// Stays strictly between 0 and 1: n = 3 gives 0.25, 0.5, 0.75. Windows that fall to zero at the
// ends therefore keep non-zero entries.
Ld Open(Ld i, Ld n) { return (i + 1) / (n + 1); }
// Maps the entries to -1..1, with 0 in the middle: n = 5 gives -1, -0.5, 0, 0.5, 1. It divides by
// zero at n = 1, which WELCH2 has to catch itself.
Ld Centred(Ld i, Ld n) { return (i - (n - 1) / 2) / ((n - 1) / 2); }
// Computes a0 - a1 cos(2 pi x) + a2 cos(4 pi x) - ..., so the coefficients are passed without
// their alternating signs. At x = 0 the HAMMING pair gives 0.53836 - 0.46164 = 0.07672.
Ld CosineSum(Ld x, std::initializer_list<Ld> a) {
  Ld sum = 0, sign = 1;
  int k = 0;
  for (Ld c : a) {
    sum += sign * c * std::cos(2 * kPi * k * x);
    sign = -sign;
    ++k;
  }
  return sum;
}
Ld I0(Ld x) { return std::cyl_bessel_i(0.0L, x); }

// Built once and shared by the tests. KBD, index 27, is not in the table because its entries come
// from a running sum and not from a formula in i and n; it has its own test.
const std::vector<WindowCase>& Cases() {
  static const std::vector<WindowCase> cases = {
      {0, "RECTANGULAR", 1, [](Ld, Ld) { return 1.0L; }},
      {1, "TRIANGULAR", 1, [](Ld i, Ld n) { return 1 - std::abs(2 * i - (n - 1)) / (n + 1); }},
      {2, "BARTLETT", 2, [](Ld i, Ld n) { return 1 - std::abs(2 * i - (n - 1)) / (n - 1); }},
      {3, "PARZEN", 3, [](Ld i, Ld n) { return 1 - std::abs(i - (n - 1) / 2) / ((n + 1) / 2); }},
      {4, "PARZEN2", 3, [](Ld i, Ld n) { return 1 - std::abs(i - (n - 1) / 2) / ((n - 1) / 2); }},
      {5, "WELCH", 1, [](Ld i, Ld n) { return 1 - std::pow((i - (n - 1) / 2) / ((n + 1) / 2), 2); }},
      {6, "WELCH2", 1, [](Ld i, Ld n) { return n == 1 ? 1.0L : 1 - std::pow(Centred(i, n), 2); }},
      {7, "VON HANN", 2, [](Ld i, Ld n) { return 0.5L * (1 - std::cos(2 * kPi * Open(i, n))); }},
      {8, "VON HANN2", 2, [](Ld i, Ld n) { return 0.5L * (1 - std::cos(2 * kPi * Closed(i, n))); }},
      {9, "BARTLETT-HANN", 2,
       [](Ld i, Ld n) {
         // At t = 0 the sum would be 0.62 - 0.24 - 0.38 = 0, but the open position never gets
         // there.
         const Ld t = Open(i, n);
         return 0.62L - 0.48L * std::abs(t - 0.5L) - 0.38L * std::cos(2 * kPi * t);
       }},
      {10, "BARTLETT-HANN2", 2,
       [](Ld i, Ld n) {
         // The closed position does reach 0 and 1, so here the end entries are 0.62 - 0.24 - 0.38
         // = 0.
         const Ld u = Closed(i, n);
         return 0.62L - 0.48L * std::abs(u - 0.5L) - 0.38L * std::cos(2 * kPi * u);
       }},
      {11, "HAMMING", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.53836L, 0.46164L});
       }},
      {12, "BLACKMAN", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.42659L, 0.49656L, 0.076849L});
       }},
      {13, "BLACKMAN ALT", 2,
       [](Ld i, Ld n) {
         return CosineSum(Open(i, n), {0.375L, 0.5L, 0.125L});
       }},
      {14, "BLACKMAN ALT2", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.375L, 0.5L, 0.125L});
       }},
      {15, "NUTALL", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.355768L, 0.487396L, 0.144232L, 0.012604L});
       }},
      {16, "BLACKMAN-NUTALL", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.3635819L, 0.4891775L, 0.1365995L, 0.0106411L});
       }},
      {17, "BLACKMAN-HARRIS", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {0.35875L, 0.48829L, 0.14128L, 0.01168L});
       }},
      {18, "FLAT-TOP", 2,
       [](Ld i, Ld n) {
         return CosineSum(Closed(i, n), {1.0L, 1.93L, 1.29L, 0.388L, 0.028L});
       }},
      {19, "SINUS", 2, [](Ld i, Ld n) { return std::sin(kPi * Open(i, n)); }},
      {20, "SINUS2", 2, [](Ld i, Ld n) { return i == n - 1 ? 0.0L : std::sin(kPi * Closed(i, n)); }},
      {21, "LANCZOS", 2,
       [](Ld i, Ld n) {
         const Ld d = Centred(i, n);
         // The centre of an odd length would be 0 / 0; the limit there is 1.
         return d == 0 ? 1.0L : std::sin(kPi * d) / (kPi * d);
       }},
      {25, "GAUSSIAN", 2, [](Ld i, Ld n) { return std::exp2(-std::pow(Centred(i, n) / 0.125L, 2)); }},
      {26, "KAISER", 2,
       [](Ld i, Ld n) {
         const Ld alpha = 3.8f;  // the parameter is a float
         // Multiplying before dividing makes i = n - 1 give exactly 2 - 1 = 1, so the square root
         // below never gets a negative argument.
         const Ld x = 2 * i / (n - 1) - 1;
         return I0(kPi * alpha * std::sqrt(1 - x * x)) / I0(kPi * alpha);
       }},
  };
  return cases;
}

TEST(AcuWindows, EveryWindowFollowsItsFormula) {
  for (const WindowCase& c : Cases()) {
    // Besides the minimum, the lengths mix even, odd and powers of two, since only odd ones have
    // an entry exactly in the centre.
    for (uint32_t n : {c.min_length, 4u, 5u, 8u, 33u, 256u, 1023u}) {
      const std::vector<float> w = Window(c.index, n);
      // Has to stop the test on a wrong size, because the loop below indexes w up to n - 1.
      ASSERT_EQ(w.size(), n) << c.name << " of " << n;
      for (uint32_t i = 0; i < n; ++i) {
        const Ld expected = c.w(i, n);
        // Float rounding of the stored value, plus the cancellation of the cosine sums near their zeros.
        const Ld tolerance = 2e-7L * std::max<Ld>(1, std::abs(expected)) + 1e-7L;
        // The bound grows with the value: 3e-7 for entries up to 1, but about 1e-6 at the FLAT-TOP
        // peak of 4.636.
        ASSERT_NEAR(w[i], expected, tolerance) << c.name << " of " << n << ", entry " << i;
      }
    }
  }
}

TEST(AcuWindows, ShorterThanTheMinimumGivesNoTable) {
  for (const WindowCase& c : Cases()) {
    EXPECT_TRUE(Window(c.index, 0).empty()) << c.name;
    // With a minimum of 1, one less is the length 0 already checked.
    if (c.min_length > 1) {
      EXPECT_TRUE(Window(c.index, c.min_length - 1).empty()) << c.name;
    }
  }
  EXPECT_TRUE(Window(27, 1).empty());  // KBD
  // Only RECTANGULAR, TRIANGULAR, WELCH and WELCH2 exist with a single entry.
  for (uint32_t index : {0u, 1u, 5u, 6u}) EXPECT_THAT(Window(index, 1), ElementsAre(1.0f)) << index;
}

TEST(AcuWindows, IndicesWithoutAWindow) {
  for (uint32_t index : {22u, 23u, 24u, 28u, 29u, 100u, 11999u})
    EXPECT_TRUE(Window(index, 64).empty()) << index;
}

TEST(AcuWindows, PublishedValues) {
  // TRIANGULAR of 2: 1 - |0 - 1| / 3 = 2/3 for both entries.
  EXPECT_THAT(Window(1, 2), ElementsAre(FloatNear(2.0f / 3, 1e-7f), FloatNear(2.0f / 3, 1e-7f)));
  EXPECT_THAT(Window(1, 3), ElementsAre(0.5f, 1.0f, 0.5f));
  EXPECT_THAT(Window(3, 3), ElementsAre(0.5f, 1.0f, 0.5f));
  // BARTLETT of 2 has only its two end points, 1 - 1/1 = 0, so the table exists but is all zeros.
  EXPECT_THAT(Window(2, 2), ElementsAre(0.0f, 0.0f));
  EXPECT_THAT(Window(2, 3), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(Window(4, 3), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(Window(11, 2), ElementsAre(FloatNear(0.07672f, 1e-7f), FloatNear(0.07672f, 1e-7f)));
  // FLAT-TOP is not normalised; its coefficients cancel at the ends.
  EXPECT_THAT(Window(18, 3),
              ElementsAre(FloatNear(0.0f, 1e-6f), FloatNear(4.636f, 1e-6f), FloatNear(0.0f, 1e-6f)));
  // The ends are 2^-(1 / 0.125)^2 = 2^-64 and the entries halfway to the centre 2^-16.
  EXPECT_THAT(Window(25, 5), ElementsAre(FloatNear(5.42e-20f, 1e-22f), FloatNear(1.526e-05f, 1e-8f), 1.0f,
                                         FloatNear(1.526e-05f, 1e-8f), FloatNear(5.42e-20f, 1e-22f)));
  EXPECT_THAT(Window(26, 5), ElementsAre(FloatNear(5.5998e-05f, 1e-9f), FloatNear(0.21747f, 1e-5f), 1.0f,
                                         FloatNear(0.21747f, 1e-5f), FloatNear(5.5998e-05f, 1e-9f)));
}

TEST(AcuWindows, ExactZerosAndOnes) {
  for (uint32_t n : {2u, 7u, 64u}) {
    EXPECT_EQ(Window(8, n).front(), 0.0f) << n;   // VON HANN2
    EXPECT_EQ(Window(14, n).front(), 0.0f) << n;  // BLACKMAN ALT2
    EXPECT_EQ(Window(20, n).front(), 0.0f) << n;  // SINUS2
    // The sine of a rounded pi is not exactly 0, so comparing with EXPECT_EQ demands a true zero
    // in the last entry.
    EXPECT_EQ(Window(20, n).back(), 0.0f) << n;
    for (uint32_t open : {7u, 13u, 19u}) {  // VON HANN, BLACKMAN ALT, SINUS
      for (float v : Window(open, n)) EXPECT_NE(v, 0.0f) << open << " of " << n;
    }
    // LANCZOS reaches exactly 1.0 only at the centre of an odd length.
    const std::vector<float> even = Window(21, 2 * n);
    // An even length has no entry at the centre: length 4 samples -1, -1/3, 1/3 and 1.
    EXPECT_EQ(std::count(even.begin(), even.end(), 1.0f), 0) << n;
    EXPECT_EQ(Window(21, 2 * n + 1)[n], 1.0f) << n;
  }
}

// KBD: the normalised running sum of a Kaiser kernel of N/2 + 1 points, alpha = 4.
TEST(AcuWindows, KaiserBesselDerived) {
  // The kernel has two points, both I0(0) = 1, so the first entry is sqrt(1 / 2).
  EXPECT_THAT(Window(27, 2), ElementsAre(FloatNear(0.70710677f, 1e-7f), FloatNear(0.70710677f, 1e-7f)));
  EXPECT_THAT(Window(27, 3), ElementsAre(FloatNear(0.0078136f, 1e-7f), 1.0f, FloatNear(0.0078136f, 1e-7f)));
  for (uint32_t n : {8u, 64u, 1024u}) {
    const std::vector<float> w = Window(27, n);
    ASSERT_EQ(w.size(), n);
    const uint32_t half = n / 2;
    Ld total = 0;
    std::vector<Ld> partial;
    for (uint32_t k = 0; k <= half; ++k) {
      // Runs from -1 at k = 0 to 1 at k = n / 2. The long double factor also keeps the division
      // from being done in integers.
      const Ld x = 4.0L * k / n - 1;
      total += I0(kPi * 4 * std::sqrt(1 - x * x));
      partial.push_back(total);
    }
    for (uint32_t k = 0; k < half; ++k) {
      // Only now is total the sum over the whole kernel, so the division has to wait for the first
      // loop to finish.
      EXPECT_NEAR(w[k], std::sqrt(partial[k] / total), 2e-7) << n << ", entry " << k;
      // The mirror image must be bit-equal. It also explains the next check: w[k + half] equals
      // w[half - 1 - k], and by the kernel's symmetry those two partial sums add up to total.
      EXPECT_EQ(w[n - 1 - k], w[k]);
      // Power-complementary: the condition of perfect reconstruction.
      EXPECT_NEAR(double{w[k]} * w[k] + double{w[k + half]} * w[k + half], 1.0, 1e-6) << n << ", entry " << k;
    }
  }
}

TEST(AcuWindows, BesselI0AgainstTheLibrary) {
  EXPECT_EQ(TZN_ACU::BesselI0(0.0), 1.0);
  EXPECT_NEAR(TZN_ACU::BesselI0(1.0), 1.2660658777520082, 1e-15);
  // Over the arguments the Kaiser windows use: up to pi x alpha.
  for (double x : {1e-6, 0.5, 2.0, 3.8 * std::numbers::pi, 4.0 * std::numbers::pi}) {
    const double expected = std::cyl_bessel_i(0.0, x);
    // The tolerance is relative, because I0 grows from 1 to tens of thousands over these
    // arguments.
    EXPECT_NEAR(TZN_ACU::BesselI0(x), expected, 1e-14 * expected) << x;
    // I0 is an even function; the negative side is compared with the positive one, as the library
    // function takes no negative argument.
    EXPECT_EQ(TZN_ACU::BesselI0(-x), TZN_ACU::BesselI0(x)) << x;
  }
}

}  // namespace
