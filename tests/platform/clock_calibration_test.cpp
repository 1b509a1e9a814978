#include "platform/clock_calibration.h"

#include <gmock/gmock.h>
#include <time.h>

#include <bit>
#include <cstdint>

#include "platform/clocks.h"
#include "platform/scheduling.h"

namespace kd::platform {
namespace {

using ::testing::Contains;
using ::testing::Field;

uint64_t RawNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// The kernel's own clock read between two time-stamp counter reads; of many tries the one that took the
// fewest counts, so that a thread held up between the reads does not count.
struct Reading {
  double tsc;
  uint64_t nanoseconds;
};
Reading ReadBoth() {
  Reading best{};
  uint64_t narrowest = UINT64_MAX;
  for (int i = 0; i < 200; ++i) {
    const uint64_t before = ReadTSCSerialized();
    const uint64_t ns = RawNanoseconds();
    const uint64_t after = ReadTSCSerialized();
    if (after - before < narrowest) {
      narrowest = after - before;
      best = {static_cast<double>(before) + static_cast<double>(after - before) / 2.0, ns};
    }
  }
  return best;
}

// The time-stamp counter's rate by the kernel's raw clock over a quarter of a second.
double TscRateByTheKernel() {
  const Reading first = ReadBoth();
  const uint64_t until = RawNanoseconds() + 250'000'000u;
  while (RawNanoseconds() < until) SpinPause();
  const Reading second = ReadBoth();
  return (second.tsc - first.tsc) / (static_cast<double>(second.nanoseconds - first.nanoseconds) * 1e-9);
}

TEST(ClockCalibration, FindsTheRatesOfTheTickTheCounterAndTheTimeStampCounter) {
  const ClockCalibrationReport& report = ClockCalibrationResults();
  const ClockCalibration& clocks = report.clocks;
  // The tick is the monotonic clock's milliseconds: 1 kHz, whether the measurement classifies it as the
  // timer chip's or, on a machine too busy to measure it cleanly, as of an unknown source.
  EXPECT_EQ(clocks.tickFrequency, 1000.0);
  EXPECT_TRUE(clocks.counterPresent);
  EXPECT_EQ(clocks.counterFrequency, static_cast<double>(kCounterFrequency));
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // A sanitizer intercepts the clock reads, which then take long enough to count as a slow counter.
  EXPECT_FALSE(clocks.counterSlow);
#endif
  auto line = [](CalibrationLine::Kind kind, const char* text) {
    return AllOf(Field(&CalibrationLine::kind, kind), Field(&CalibrationLine::text, text));
  };
  EXPECT_THAT(report.lines, Contains(line(CalibrationLine::kStep, " STARTING TC CALIBRATION...")));
  EXPECT_THAT(report.lines, Contains(line(CalibrationLine::kResult, "[OK] TC RUNNING AT 1000 HZ")));
  EXPECT_THAT(report.lines, Contains(line(CalibrationLine::kResult, "[OK] HPC RUNNING AT 1e+07 HZ")));

  if (!TimeStampCounterAvailable()) {
    EXPECT_FALSE(clocks.tscPresent);
    GTEST_SKIP() << "no time-stamp counter of a constant rate";
  }
  // A machine that holds up every one of an interval's ten tries is too busy to measure the counter: the
  // program goes on without it and says so.
  if (!clocks.tscPresent) {
    EXPECT_THAT(report.lines, Contains(line(CalibrationLine::kWarning, "TSC CALIBRATION FAILURE")));
    GTEST_SKIP() << "the machine was too busy to measure the time-stamp counter";
  }
  EXPECT_NEAR(clocks.tscFrequency / TscRateByTheKernel(), 1.0, 1e-3);
}

// Measured on the main thread, as where no thread of its own can be started: the thread is pinned to one
// processor while it measures and gets its own processors back afterwards.
TEST(ClockCalibration, TheMeasuringThreadGetsItsProcessorsBack) {
  const ThreadId self = CurrentThread();
  const uint64_t before = ThreadAffinity(self);
  if (std::popcount(before) < 2) GTEST_SKIP() << "a single processor: nothing to pin";
  MeasureClocks();
  EXPECT_EQ(ThreadAffinity(self), before);
}

}  // namespace
}  // namespace kd::platform

namespace {

// The flags lines as the system writes them: a processor whose counter keeps its rate, one whose counter
// changes with the clock, and one without a counter.
TEST(TimeStampCounterFlags, InvarianceNeedsBothFlagsOfTheCounter) {
  struct Case {
    const char* what;
    const char* cpuinfo;
    bool present, invariant;
  };
  const Case cases[] = {
      {"invariant",
       "processor\t: 0\nflags\t\t: fpu tsc msr constant_tsc rep_good nopl nonstop_tsc cpuid\nbogomips\t: 1\n",
       true, true},
      {"not through idle states", "flags\t\t: fpu tsc msr constant_tsc rep_good\n", true, false},
      {"not through frequency changes", "flags\t\t: fpu tsc nonstop_tsc\n", true, false},
      {"no counter", "flags\t\t: fpu msr\n", false, false},
      {"no flags line", "processor\t: 0\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kd::platform::TimeStampCounterFlags flags = kd::platform::TimeStampCounterFlagsIn(c.cpuinfo);
    EXPECT_EQ(flags.present, c.present);
    EXPECT_EQ(flags.invariant, c.invariant);
  }
}

}  // namespace
