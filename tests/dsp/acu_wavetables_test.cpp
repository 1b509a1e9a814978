// The wavetable generators against their definitions, and the unit's sharing, counting and limits.
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

#include "base/config.h"
#include "dsp/acu/acu.h"
#include "dsp/acu_logs.h"

namespace {

using namespace kd::acu;
namespace config = kd::config;

// Checks the table generators entry by entry against formulas, then the unit that hands out their
// tables. The unit keeps shared records with reference counts: an equal request returns the same
// pointer with one more reference, and the record is freed when the last is released. The tests
// therefore compare pointers to see sharing, and sizes to see which quality was granted. They
// change limits between grants through the configuration object, which the unit consults at each
// request. The last fixture adds a log folder to check what is reported. Each log case gives a
// table type with its range in decibels.
struct LogCase {
  int32_t type;
  double top, bottom;
};
constexpr LogCase kLogTables[] = {
    {kTypeLogTo0dB, 0, -150}, {kTypeLogTo12dB, 12, -150}, {kTypeLogTo36dB, 36, -150},
    {kTypeLog12dB, 12, -12},  {kTypeLog48dB, 48, -48},    {kTypeLog96dB, 96, -96},
};

// Converts decibels to a linear amplitude factor: 0 dB gives 1, 12 dB about 3.98.
double Gain(double db) { return std::pow(10.0, db / 20.0); }

TEST(AcuWavetables, LogTablesStepEvenlyInDecibels) {
  for (const LogCase& c : kLogTables) {
    for (uint32_t n : {64u, 256u, 1024u, 65536u}) {
      const std::vector<float> table = TZN_ACU::CreateWavetableData(c.type, n);
      ASSERT_EQ(table.size(), n);
      // The range is divided by n, not n - 1. The top entry is exact and the steps count down from
      // it, which leaves entry 1 two steps above the bottom.
      const double step = (c.top - c.bottom) / n;
      // Entry 0 sits two steps below entry 1; -150 dB is silence.
      EXPECT_EQ(table[0], c.bottom <= -150 ? 0.0f : static_cast<float>(Gain(c.bottom))) << c.type;
      // Counts the whole steps from 0 dB up to the top. For 12 to -12 dB with 1024 entries, k is
      // 512, so entries 511 to 513 must be exactly 1.
      const auto k = static_cast<uint32_t>(n * c.top / (c.top - c.bottom));
      for (uint32_t i = 1; i + 1 < n; ++i) {
        // Tables that end at 0 dB have no flat stretch; there only the last entry is 1.
        if (c.top != 0 && i + 1 >= n - k && i <= n - k + 1) {
          EXPECT_EQ(table[i], 1.0f) << c.type << " of " << n << ", entry " << i;  // unity around 0 dB
        } else {
          const double expected = Gain(c.top - (n - 1.0 - i) * step);
          // The tolerance is relative because the gains run over many orders of magnitude; a fixed
          // one would hide errors near the quiet end.
          ASSERT_NEAR(table[i], expected, 1e-6 * expected) << c.type << " of " << n << ", entry " << i;
        }
      }
      EXPECT_EQ(table[n - 1], static_cast<float>(Gain(c.top))) << c.type;
    }
  }
}

TEST(AcuWavetables, LogTablePublishedValues) {
  const std::vector<float> t3 = TZN_ACU::CreateWavetableData(kTypeLog12dB, 1024);
  EXPECT_EQ(t3[511], 1.0f);
  EXPECT_EQ(t3[512], 1.0f);
  EXPECT_EQ(t3[513], 1.0f);
  // The neighbours on both sides must differ from 1, which pins the flat stretch to exactly three
  // entries.
  EXPECT_NE(t3[510], 1.0f);
  EXPECT_NE(t3[514], 1.0f);
  EXPECT_EQ(t3[1023], static_cast<float>(Gain(12)));
  EXPECT_EQ(TZN_ACU::CreateWavetableData(kTypeLogTo0dB, 1024)[1023], 1.0f);
}

TEST(AcuWavetables, Waveforms) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  for (uint32_t n : {64u, 256u, 1024u, 4096u}) {
    const auto sine = TZN_ACU::CreateWavetableData(kTypeSine, n);
    const auto triangle = TZN_ACU::CreateWavetableData(kTypeTriangle, n);
    const auto square = TZN_ACU::CreateWavetableData(kTypeSquare, n);
    const auto rising = TZN_ACU::CreateWavetableData(kTypeSawRising, n);
    const auto falling = TZN_ACU::CreateWavetableData(kTypeSawFalling, n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_NEAR(sine[i], std::sin(kTwoPi * i / n), 2e-7) << n << ", entry " << i;
      const double phase = double(i) / n;
      // The triangle starts at 0, peaks at a quarter, crosses 0 at the half and bottoms out at
      // three quarters.
      const double tri = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
      ASSERT_NEAR(triangle[i], tri, 1e-6) << n << ", entry " << i;
      ASSERT_EQ(square[i], i < n / 2 ? 1.0f : -1.0f);
      // The saws' last entry is left out because it is set to the end value instead of following
      // the slope. With 256 entries the slope would end at 0.9921875, but the table ends at 1.
      if (i + 1 < n) {
        ASSERT_NEAR(rising[i], -1 + 2.0 * i / n, 1e-6) << n << ", entry " << i;
        ASSERT_NEAR(falling[i], 1 - 2.0 * i / n, 1e-6) << n << ", entry " << i;
      }
    }
    // Exact quarter points and the saws' double last step.
    EXPECT_EQ(sine[n / 4], 1.0f);
    EXPECT_EQ(sine[n / 2], 0.0f);
    EXPECT_EQ(sine[3 * n / 4], -1.0f);
    EXPECT_EQ(triangle[n / 4], 1.0f);
    EXPECT_EQ(triangle[3 * n / 4], -1.0f);
    EXPECT_EQ(rising.front(), -1.0f);
    EXPECT_EQ(rising.back(), 1.0f);
    EXPECT_EQ(falling.front(), 1.0f);
    EXPECT_EQ(falling.back(), -1.0f);
  }
  EXPECT_NEAR(TZN_ACU::CreateWavetableData(kTypeSawRising, 256)[254], -1 + 254 * 2.0 / 256, 1e-7);
}

TEST(AcuWavetables, UnknownTypesAndEmptySizesGiveNothing) {
  // 999 and 9999 lie just below the first waveform type, 1000, and the first window type, 10000.
  // Windows have a generator of their own.
  for (int32_t type : {-1, 6, 999, 1005, 9999})
    EXPECT_TRUE(TZN_ACU::CreateWavetableData(type, 256).empty()) << type;
  EXPECT_TRUE(TZN_ACU::CreateWavetableData(kTypeSine, 0).empty());
  // Sizes below a quarter period still give a table of that size.
  for (uint32_t n : {1u, 2u, 3u, 5u}) EXPECT_EQ(TZN_ACU::CreateWavetableData(kTypeTriangle, n).size(), n);
}

// Holds a fresh unit and configuration for each test, so no table or limit carries over. The
// configuration is declared first because the unit is constructed from it.
class AcuGrants : public testing::Test {
 protected:
  // The request's fields run type, quality code, least size, level; here the unit picks the size
  // from the level.
  static WAVETABLE_REQUEST Automatic(int32_t type, int32_t level, int32_t size = kSizeAny) {
    return {type, kQualityAutomatic, size, level};
  }
  // Taking the request by value lets tests pass braced literals.
  const ACU_TABLE* Grant(WAVETABLE_REQUEST request) { return acu.GrantWavetable(request); }

  TZN_ConfigObject config;
  TZN_ACU acu{config};
};

TEST_F(AcuGrants, SameRequestSharesOneRecord) {
  const ACU_TABLE* a = Grant({kTypeSine, 1024, kSizeAny, kLevelStandard});
  const ACU_TABLE* b = Grant({kTypeSine, 1024, kSizeAny, kLevelStandard});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->reference_count, 2);
  EXPECT_EQ(a->size(), 1024u);
  EXPECT_TRUE(a->wrap);
  // Zero means a reference was given back, 1 that the release was refused. The count may be read
  // afterwards only because another reference still keeps the record alive.
  EXPECT_EQ(acu.ReleaseWavetable(a, nullptr), 0);
  EXPECT_EQ(a->reference_count, 1);
  EXPECT_EQ(acu.ReleaseWavetable(a, nullptr), 0);
  // Freed: a further release is refused rather than touching freed memory.
  EXPECT_EQ(acu.ReleaseWavetable(a, nullptr), 1);
  EXPECT_EQ(acu.ReleaseWavetable(nullptr, nullptr), 1);
}

TEST_F(AcuGrants, AutomaticSizesFollowTheLevel) {
  // Sharing across sizes is on by default; with it off, each grant shows the size its own level
  // asks for.
  config.Set(config::ACU_MinimizeTableCount, false);
  const int32_t sizes[] = {1024, 4096, 16384, 65536};
  for (int32_t level = 0; level < 4; ++level) {
    const ACU_TABLE* table = Grant(Automatic(kTypeLogTo0dB, level));
    ASSERT_NE(table, nullptr) << level;
    // The quality code of an automatic request is replaced by the size chosen, so the record tells
    // what was granted.
    EXPECT_EQ(table->quality_code, sizes[level]);
    EXPECT_EQ(int64_t{table->size()}, sizes[level]);
    EXPECT_FALSE(table->wrap);
  }
  // This setting lowers the automatic size at the standard level from 1024 to 256.
  config.Set(config::ACU_MinimizeCtrlTables, true);
  EXPECT_EQ(Grant(Automatic(kTypeSquare, kLevelStandard))->size(), 256u);
  // A level-0 request for at most 256 entries with an explicit code is made small too.
  EXPECT_EQ(Grant({kTypeSawRising, 1024, 200, kLevelStandard})->size(), 256u);
  // A least size of 1000 does not fit into 256 entries, so the explicit code of 1024 stands.
  EXPECT_EQ(Grant({kTypeSawFalling, 1024, 1000, kLevelStandard})->size(), 1024u);
}

TEST_F(AcuGrants, MinimizedCountSharesALargerTable) {
  const ACU_TABLE* large = Grant({kTypeSine, 4096, kSizeAny, kLevelHigh});
  EXPECT_EQ(Grant(Automatic(kTypeSine, kLevelStandard)), large);
  // The explicit code of 1024 is not matched exactly: 4096 entries satisfy the least size of 2048,
  // so the existing table is shared.
  EXPECT_EQ(Grant({kTypeSine, 1024, 2048, kLevelStandard}), large);  // at least the asked size
  EXPECT_EQ(large->reference_count, 3);
  // A table smaller than asked is no share.
  EXPECT_NE(Grant({kTypeSine, 65536, 8192, kLevelBest}), large);

  config.Set(config::ACU_MinimizeTableCount, false);
  // The large table is still live, but with the setting off a request is met only by a table of
  // its own size.
  const ACU_TABLE* own = Grant(Automatic(kTypeSine, kLevelStandard));
  EXPECT_NE(own, large);
  EXPECT_EQ(own->size(), 1024u);
}

TEST_F(AcuGrants, LimitsFallBackToSmallerTables) {
  // A limit of zero refuses even the first table of that level. The 256-entry size is not held to
  // these limits, so it remains as a last resort.
  config.Set(config::ACU_MaxStdWaveTables, 0u);
  const ACU_TABLE* fallback = Grant(Automatic(kTypeTriangle, kLevelStandard));
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->size(), 256u);
  // The same request asking for 1024 entries at least fails.
  EXPECT_EQ(Grant(Automatic(kTypeSquare, kLevelStandard, 1024)), nullptr);

  // With every limit reached a BEST request walks down to 256 entries.
  config.Set(config::ACU_MaxHighWaveTables, 0u);
  config.Set(config::ACU_MaxDeluxeWaveTables, 0u);
  config.Set(config::ACU_MaxBestWaveTables, 0u);
  // The walk passes 65536, 16384, 4096 and 1024, each refused by its own limit.
  const ACU_TABLE* best = Grant(Automatic(kTypeLogTo36dB, kLevelBest));
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->size(), 256u);
}

TEST_F(AcuGrants, LimitsCountLiveTables) {
  config.Set(config::ACU_MinimizeTableCount, false);
  config.Set(config::ACU_MaxHighWaveTables, 2u);
  const ACU_TABLE* a = Grant(Automatic(kTypeLogTo0dB, kLevelHigh));
  EXPECT_EQ(Grant(Automatic(kTypeLogTo0dB, kLevelHigh)), a);  // shared: counted once
  const ACU_TABLE* b = Grant(Automatic(kTypeLogTo12dB, kLevelHigh));
  const ACU_TABLE* c = Grant(Automatic(kTypeLogTo36dB, kLevelHigh));
  EXPECT_EQ(a->size(), 4096u);
  EXPECT_EQ(b->size(), 4096u);
  EXPECT_EQ(c->size(), 1024u);  // the third falls back
  // Freeing one makes room again.
  acu.ReleaseWavetable(b, nullptr);
  EXPECT_EQ(Grant(Automatic(kTypeLog12dB, kLevelHigh))->size(), 4096u);
}

TEST_F(AcuGrants, RefusedTypes) {
  EXPECT_EQ(Grant({22000, 1024, kSizeAny, 0}), nullptr);
  EXPECT_EQ(Grant({22011, kQualityAutomatic, kSizeAny, 0}), nullptr);
  // Coefficient tables exist only as part of an interpolator and cannot be requested directly.
  EXPECT_EQ(Grant({kTypeInterpolation, 1024, kSizeAny, 0}), nullptr);
  EXPECT_EQ(Grant({7, 1024, kSizeAny, 0}), nullptr);
  EXPECT_EQ(Grant({kTypeFirstWindow + 22, kQualityWindow, 64, 0}), nullptr);
  EXPECT_EQ(Grant({kTypeFirstWindow + 11, kQualityWindow, -5, 0}), nullptr);
}

TEST_F(AcuGrants, WindowsMatchTheirLength) {
  const ACU_TABLE* a = Grant({kTypeFirstWindow + 7, kQualityWindow, 512, 0});
  // Both windows carry the same type and quality code, so the length must also be compared before
  // a record is shared.
  const ACU_TABLE* b = Grant({kTypeFirstWindow + 7, kQualityWindow, 1000, 0});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->size(), 512u);
  // A window keeps the exact length asked and is not rounded to one of the standard sizes.
  EXPECT_EQ(b->size(), 1000u);
  EXPECT_EQ(a->quality_code, kQualityWindow);
  EXPECT_FALSE(a->wrap);
  EXPECT_EQ(Grant({kTypeFirstWindow + 7, kQualityWindow, 1000, 0}), b);
  EXPECT_EQ(b->reference_count, 2);
  // The number passed to the generator is the type minus kTypeFirstWindow.
  EXPECT_EQ(a->data, TZN_ACU::CreateWindowData(7, 512));
}

TEST_F(AcuGrants, InterpolatorsAreSharedAndFreedWithTheirTable) {
  const ACU_TABLE* table = Grant(Automatic(kTypeLogTo0dB, kLevelStandard));
  const ACU_INTERPOLATOR* lagrange = acu.GrantInterpolator(kInterpolationLagrange4, table);
  ASSERT_NE(lagrange, nullptr);
  EXPECT_EQ(lagrange->source, table);
  EXPECT_EQ(lagrange->table_count(), 3u);
  // Each coefficient table has one entry per entry of the source table, so the same index reads
  // them all.
  for (const ACU_TABLE* coefficients : lagrange->tables) {
    EXPECT_EQ(coefficients->type, kTypeInterpolation);
    EXPECT_EQ(coefficients->size(), table->size());
    EXPECT_EQ(coefficients->quality_code, table->quality_code);
  }
  EXPECT_EQ(acu.GrantInterpolator(kInterpolationLagrange4, table), lagrange);
  EXPECT_EQ(lagrange->reference_count, 2);
  // Sharing depends on the method as well as the table: another method on the same source gets its
  // own record.
  EXPECT_NE(acu.GrantInterpolator(kInterpolationOsculating6, table), lagrange);
  // Coefficient tables go with their interpolator, never alone.
  EXPECT_EQ(acu.ReleaseWavetable(lagrange->tables[0], nullptr), 1);
  EXPECT_EQ(lagrange->tables[0]->reference_count, 1);

  EXPECT_EQ(acu.GrantInterpolator(kInterpolationNone, table), nullptr);
  EXPECT_EQ(acu.GrantInterpolator(11, table), nullptr);
  EXPECT_EQ(acu.GrantInterpolator(kInterpolationLinear, nullptr), nullptr);
  ACU_TABLE foreign;
  foreign.data.assign(16, 0.0f);
  // The table has valid data but was not granted by this unit, so it is refused.
  EXPECT_EQ(acu.GrantInterpolator(kInterpolationLinear, &foreign), nullptr);
}

// What the unit writes to the logs.
class AcuLogs : public AcuGrants {
 protected:
  // As a member of the derived class the folder is created after the unit and destroyed before it,
  // so the logs cover only what happens during the test itself.
  kd::test::AcuLogFolder logs_;
  std::vector<std::string> Entries(int log) { return logs_.Entries(log); }
};

using testing::ElementsAre;
using testing::IsEmpty;

TEST_F(AcuLogs, StatusDumpOfAnEmptyUnit) {
  acu.StatusDump();
  EXPECT_THAT(Entries(LOG_GENERAL),
              ElementsAre("info: [AUDIO CONVERSION UNIT - STATUS DUMP]", "info: NO WAVETABLE LOADED"));
}

TEST_F(AcuLogs, StatusDumpListsTablesAndInterpolators) {
  // A limit that differs from the default shows that the dump prints the configured value.
  config.Set(config::ACU_MaxHighWaveTables, 7u);
  const ACU_TABLE* sine = Grant({kTypeSine, 4096, kSizeAny, kLevelHigh});
  // Granting twice raises the reference count to 2 but still counts as one table, hence 1/7 in the
  // dump. The window and the coefficient table appear in the listing without counting towards any
  // quality.
  Grant({kTypeSine, 4096, kSizeAny, kLevelHigh});
  const ACU_TABLE* window = Grant({kTypeFirstWindow + 26, kQualityWindow, 9, 0});
  ASSERT_NE(window, nullptr);
  acu.GrantInterpolator(kInterpolationLinear, sine);
  acu.StatusDump();
  EXPECT_THAT(
      Entries(LOG_GENERAL),
      ElementsAre("info: [AUDIO CONVERSION UNIT - STATUS DUMP]", "info: WAVETABLES STATUS :",
                  "info: STANDARD QUALITY : 0/100", "info: HIGH QUALITY : 1/7", "info: DELUXE QUALITY : 0/20",
                  "info: BEST QUALITY : 0/10", "info: TABLE TYPE 1000 SIZE 4096", "info: REF COUNT 2",
                  "info: TABLE TYPE 10026 SIZE 9", "info: REF COUNT 1", "info: TABLE TYPE 22010 SIZE 4096",
                  "info: REF COUNT 1", "info: INTERPOLATORS :", "info: INTERPOLATION TYPE 1",
                  "info: REF COUNT 1", "info: TABLE COUNT 1"));
}

TEST_F(AcuLogs, ReleasingWithTheInterpolatorFreesItsTablesFirst) {
  const ACU_TABLE* table = Grant(Automatic(kTypeLogTo0dB, kLevelStandard));
  const ACU_INTERPOLATOR* interpolator = acu.GrantInterpolator(kInterpolationLagrange4, table);
  ASSERT_NE(interpolator, nullptr);
  // One call gives back both references. The empty dump shows that the three coefficient tables
  // went as well.
  EXPECT_EQ(acu.ReleaseWavetable(table, interpolator), 0);
  acu.StatusDump();
  EXPECT_THAT(Entries(LOG_GENERAL),
              ElementsAre("info: [AUDIO CONVERSION UNIT - STATUS DUMP]", "info: NO WAVETABLE LOADED"));
}

TEST_F(AcuLogs, RefusalsByTheLimits) {
  config.Set(config::ACU_MaxStdWaveTables, 0u);
  EXPECT_EQ(Grant(Automatic(kTypeSquare, kLevelStandard, 1024)), nullptr);
  // A refusal by the limits is reported at info level and in the DSP log only.
  EXPECT_THAT(Entries(LOG_DSP), ElementsAre("info: [ERROR] ACU WAVETABLES SETTINGS TOO RESTRICTIVE",
                                            "info: [ERROR] CAN'T PROVIDE QUALITY WAVETABLE"));
  EXPECT_THAT(Entries(LOG_GENERAL), IsEmpty());
}

TEST_F(AcuLogs, RefusedTypesLogNothing) {
  EXPECT_EQ(Grant({22011, kQualityAutomatic, kSizeAny, 0}), nullptr);
  EXPECT_EQ(Grant({kTypeFirstWindow + 23, kQualityWindow, 64, 0}), nullptr);
  EXPECT_EQ(Grant({kTypeFirstWindow + 2, kQualityWindow, 1, 0}), nullptr);  // too short a BARTLETT
  const ACU_TABLE* table = Grant(Automatic(kTypeSine, kLevelStandard));
  // Asking for no interpolation returns null silently, whereas an unknown method is logged as an
  // error in the next test.
  EXPECT_EQ(acu.GrantInterpolator(kInterpolationNone, table), nullptr);
  EXPECT_THAT(Entries(LOG_DSP), IsEmpty());
  EXPECT_THAT(Entries(LOG_GENERAL), IsEmpty());
}

TEST_F(AcuLogs, UnknownInterpolatorIsAnError) {
  const ACU_TABLE* table = Grant(Automatic(kTypeSine, kLevelStandard));
  EXPECT_EQ(acu.GrantInterpolator(11, table), nullptr);
  EXPECT_THAT(Entries(LOG_DSP), ElementsAre("error: [ERROR] COULD NOT CREATE INTERPOLATION TABLE(S)"));
}

TEST_F(AcuLogs, ReleaseAllFreesEverythingWhateverTheCounts) {
  // With room for a single standard table, the grant after ReleaseAll can reach 1024 entries only
  // if the counter was reset; otherwise it would fall back to 256.
  config.Set(config::ACU_MaxStdWaveTables, 1u);
  const ACU_TABLE* a = Grant(Automatic(kTypeLogTo0dB, kLevelStandard));
  Grant(Automatic(kTypeLogTo0dB, kLevelStandard));
  acu.GrantInterpolator(kInterpolationBSpline4, a);
  EXPECT_EQ(acu.ReleaseAll(), 0);
  // There is one line per table, not per reference: the doubly granted table and four B-spline
  // coefficient tables make five, followed by the interpolator.
  EXPECT_THAT(Entries(LOG_GENERAL),
              ElementsAre("info: [DEBUG] ACU RELEASED WAVETABLE", "info: [DEBUG] ACU RELEASED WAVETABLE",
                          "info: [DEBUG] ACU RELEASED WAVETABLE", "info: [DEBUG] ACU RELEASED WAVETABLE",
                          "info: [DEBUG] ACU RELEASED WAVETABLE", "info: [DEBUG] ACU RELEASED INTERPOLATOR"));
  // The counters start again from zero.
  EXPECT_EQ(Grant(Automatic(kTypeLogTo12dB, kLevelStandard))->size(), 1024u);
  // Records freed by ReleaseAll are unknown to the unit from then on, so an old pointer is
  // refused.
  EXPECT_EQ(acu.ReleaseWavetable(a, nullptr), 1);
}

}  // namespace
