/*
 * Measures the millisecond tick, the processor's time-stamp counter and the performance counter
 * once per run, and keeps the figures with a log of report lines. MeasureClocks runs the three
 * measurements in turn on one raised, pinned thread, each guarded so that an exception in one does
 * not stop the next. The time-stamp counter comes before the performance counter, whose source is
 * judged partly by comparison with it. BeginClockCalibration starts this on a thread of its own,
 * and ClockCalibrationResults waits for it or measures in place; two once-flags in a single static
 * object keep both steps from being repeated.
 */
#include "platform/clock_calibration.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include "platform/clocks.h"
#include "platform/scheduling.h"
#include "platform/thread.h"

namespace kd::platform {

namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Six significant digits, with an exponent for large values: 14318180 becomes 1.43182e+07.
std::string General(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Appends to a vector it does not own, which must outlive it.
class Report {
 public:
  explicit Report(std::vector<CalibrationLine>& lines) : lines_(lines) {}
  void Step(std::string text) { lines_.push_back({CalibrationLine::kStep, std::move(text)}); }
  void Result(std::string text) { lines_.push_back({CalibrationLine::kResult, std::move(text)}); }
  void Warning(std::string text) { lines_.push_back({CalibrationLine::kWarning, std::move(text)}); }

  // Runs one measurement; an exception ends it with the measurement's crash line. False then.
  template <typename F>
  bool Guarded(const char* crash, F&& measure) {
    try {
      measure();
      return true;
    } catch (const std::exception& error) {
      lines_.push_back({CalibrationLine::kCrash, crash});
      // An exception with an empty message adds no reason line. Lines and results written before
      // the throw stay as they are.
      if (*error.what()) lines_.push_back({CalibrationLine::kReason, error.what()});
    } catch (...) {
      lines_.push_back({CalibrationLine::kCrash, crash});
    }
    return false;
  }

 private:
  std::vector<CalibrationLine>& lines_;
};

// Raises the measuring thread and pins it to one processor while it measures, with fine timer slack; silent
// when refused. The thread is put back as it was afterwards.
class CalibrationPriority {
 public:
  // The old scheduling and affinity are read before anything is changed, as the destructor needs
  // them to undo the rest.
  CalibrationPriority() {
    const ThreadId self = CurrentThread();
    scheduling_ = CurrentScheduling(self);
    affinity_ = ThreadAffinity(self);
    ApplyScheduling(self, SchedulingFor(kRealtimePriorityClass, kThreadPriorityTimeCritical));
    // The mask and its two's complement share only the lowest set bit, so 1100 in binary gives
    // 0100. Staying on one processor keeps both ends of an interval on the same time-stamp
    // counter. A zero mask leaves the thread unpinned.
    const uint64_t mask = ProcessAffinityMask();
    if (mask) SetThreadAffinity(self, mask & (~mask + 1));
    sched_yield();
    slack_ = SetTimerSlack(kFineTimerSlack);
  }
  // Acts on the calling thread, so the object must be destroyed on the thread that made it.
  ~CalibrationPriority() {
    SetTimerSlack(slack_);
    const ThreadId self = CurrentThread();
    ApplyScheduling(self, scheduling_);
    // The thread's own mask: the process's is read from the main thread, which may be this one.
    SetThreadAffinity(self, affinity_ ? affinity_ : ProcessAffinityMask());
  }
  CalibrationPriority(const CalibrationPriority&) = delete;
  CalibrationPriority& operator=(const CalibrationPriority&) = delete;

 private:
  Scheduling scheduling_;
  uint64_t affinity_ = 0;
  std::chrono::nanoseconds slack_{};
};

// --- the tick
// -------------------------------------------------------------------------------------------------

struct TickRow {
  // Bounds in Hz, both inclusive. The windows of the table do not overlap, so a rate matches one
  // row at most.
  double low, high;
  const char* text;
  bool warning;
  uint32_t source;
};
// The measured rate only names the tick's source. The tick is the monotonic clock's milliseconds, whose rate
// is 1 kHz whatever is measured: on a busy machine late reads raise the measurement into the window of a
// 1024 Hz clock, which must not become the rate that the sequencer's clock is reckoned by.
constexpr std::array<TickRow, 4> kTickRows{{
    {992.0, 1010.0, "TICK COUNTER DERIVED FROM 8254 PIT", false, 1},
    {1020.0, 1028.0, "TICK COUNTER DERIVED FROM CMOS RTC", false, 3},
    {96.0, 104.0, "TICK COUNTER DERIVED FROM SLOW RATE PIT", true, 1},
    {62.0, 66.0, "TICK COUNTER DERIVED FROM SLOW RATE CMOS RTC", true, 3},
}};

// Up to 250 intervals of the tick; a coarse tick lowers the count, by 10 for a 10 ms tick and by 16 for a
// 15.6 ms one, so that its measurement still ends within a few seconds.
constexpr uint32_t kTickSamples = 250;
// Up to 250 rejected intervals are tolerated; one more ends the measurement as failed.
constexpr uint32_t kTickFailures = 250;
constexpr uint32_t kCoarseTickLowering = 10;   // a 10 ms tick
constexpr uint32_t kCoarserTickLowering = 16;  // a 15.6 ms tick

void CalibrateTickCounter(ClockCalibration& result, Report& report) {
  report.Step(" STARTING TC CALIBRATION...");
  // Set before anything can fail, so that an early return or an exception still leaves a usable
  // rate and source 0 for unknown.
  result.tickSource = 0;
  result.tickFrequency = 1000.0;
  const uint64_t interrupt_ns = ClockInterruptNanoseconds();
  // The division drops what is below 100 ns. An undetected period gives 0, which cannot meet the
  // comparison with 156250 further down.
  const uint64_t increment = interrupt_ns / 100;  // in 100-ns units
  if (interrupt_ns) {
    report.Step("SYSTEM HEARTBEAT PERIOD " + std::to_string(increment * 100) + " NS");
  } else {
    report.Warning("COULD NOT DETECT SYSTEM HEARTBEAT");
  }
  const double f = static_cast<double>(kCounterFrequency);
  const uint64_t started = TickMilliseconds();
  uint32_t wanted = kTickSamples;
  uint32_t failures = 0;
  std::vector<double> samples;
  // A coarse sample lowers the count, never below what is already stored.
  auto lower = [&](uint32_t by) {
    // With a 10 ms tick, 22 samples bring the count from 250 to 30; the 23rd would make it 20, but
    // the 23 stored hold it there and the loop ends. A 15.6 ms tick ends the same way at 15
    // samples.
    wanted = std::max<uint32_t>(wanted > by ? wanted - by : 0, static_cast<uint32_t>(samples.size()));
  };
  bool fresh = true;
  while (samples.size() < wanted && failures <= kTickFailures) {
    // The processor is offered to others before an interval, not within one. After an interval of
    // unusable length the next attempt starts at once.
    if (fresh) sched_yield();
    fresh = true;
    const uint64_t t0 = TickMilliseconds();
    uint64_t t = TickMilliseconds();
    // The tick moved between two adjacent reads, so this attempt is dropped and counted as a
    // failure.
    if (t != t0) {
      ++failures;
      continue;
    }
    uint64_t a = 0;
    // Spins to the next change of the tick. The counter is read after the tick here and in the
    // second loop alike, so the delay of that order largely cancels out in the difference.
    do {
      t = TickMilliseconds();
      a = CounterTicks();
    } while (t == t0);
    const uint64_t t1 = t;
    uint32_t reads = 0;
    uint64_t b = 0;
    do {
      t = TickMilliseconds();
      b = CounterTicks();
      ++reads;
    } while (t == t1);
    const double dt = static_cast<double>(b - a) / f;
    // A single read means the tick had already moved on at the first look, so the end of the
    // interval was not observed as it happened. Lengths between the accepted ranges, such as 5 ms,
    // count as failures.
    if (dt <= 0.0015 && reads > 1) {
      samples.push_back(1.0 / dt);
    } else if (dt >= 0.010 && dt <= 0.011) {
      samples.push_back(1.0 / dt);
      lower(kCoarseTickLowering);
    } else if (dt >= 0.015 && dt <= 0.017) {
      samples.push_back(1.0 / dt);
      lower(kCoarserTickLowering);
    } else {
      ++failures;
      fresh = false;
    }
  }
  report.Step("CALIBRATION DURATION: " + std::to_string(TickMilliseconds() - started));
  // At least three samples are needed, since the mean below leaves out two and divides by the
  // rest.
  if (failures > kTickFailures || samples.size() < std::max<uint32_t>(wanted, 3)) {
    report.Warning("TC CALIBRATION FAILED - DEFAULTING TO 1000 HZ");
    return;
  }
  samples.resize(wanted);
  double sum = 0.0;
  for (double s : samples) sum += s;
  const auto [smallest, largest] = std::minmax_element(samples.begin(), samples.end());
  // The extremes are dropped as likely disturbances: 250 samples are averaged over 248.
  const double measured = (sum - *smallest - *largest) / (wanted - 2);

  const TickRow* row = nullptr;
  for (const TickRow& candidate : kTickRows) {
    if (measured >= candidate.low && measured <= candidate.high) row = &candidate;
  }
  if (row) {
    if (row->warning) {
      report.Warning(row->text);
    } else {
      report.Step(row->text);
    }
    result.tickSource = row->source;
  } else if (increment == 156250) {
    // 156250 units of 100 ns are 15.625 ms, or 64 Hz. The heartbeat is consulted only when the
    // measured rate fits no row.
    report.Step("TICK COUNTER DERIVED FROM CMOS RTC (HEURISTIC)");
    result.tickSource = 3;
  } else {
    report.Warning("TICK COUNTER DERIVED FROM AN UNKNOWN SOURCE");
  }
  report.Result("[OK] TC RUNNING AT " + Fixed(result.tickFrequency, 0) + " HZ");
}

// --- the time-stamp counter
// ----------------------------------------------------------------------------------

// Ten intervals of 100 ms, their mean trimmed of the smallest and the largest. An interval that the counter
// finds longer than 125 ms was held up and is measured again.
constexpr uint64_t kTscIntervalMs = 100;
constexpr double kTscLongestInterval = 0.125;

void CalibrateTSC(ClockCalibration& result, Report& report) {
  if (!result.tscPresent) {
    report.Warning("PENTIUM TSC NOT AVAILABLE");
    return;
  }
  report.Step("STARTING TSC CALIBRATION...");
  const double f = static_cast<double>(kCounterFrequency);
  struct Pair {
    double tsc;
    uint64_t counter;
  };
  // Brackets the counter read between two time-stamp reads and takes their midpoint as the
  // matching moment: 1000 before and 1040 after give 1020.
  auto paired = [] {
    const uint64_t before = ReadTSCSerialized();
    const uint64_t counter = CounterTicks();
    const uint64_t after = ReadTSC();
    return Pair{static_cast<double>(before) + static_cast<double>(after - before) / 2.0, counter};
  };
  std::array<double, 10> measures{};
  for (double& measure : measures) {
    bool done = false;
    for (int attempt = 0; attempt < 10 && !done; ++attempt) {
      const Pair first = paired();
      const uint64_t until = TickMilliseconds() + kTscIntervalMs;
      while (TickMilliseconds() < until) SpinPause();
      const Pair second = paired();
      // The counter gives the true length, so the wait by the coarser millisecond tick need not be
      // exact. For example, 300,000,000 cycles in 0.1 s make 3 GHz.
      const double s = static_cast<double>(second.counter - first.counter) / f;
      if (s > 0.0 && s < kTscLongestInterval) {
        measure = (second.tsc - first.tsc) / s;
        done = true;
      }
    }
    if (!done) {
      // One interval that fails ten times withdraws the time-stamp counter altogether; no
      // frequency is stored from the intervals that succeeded.
      result.tscPresent = false;
      report.Warning("TSC CALIBRATION FAILURE");
      return;
    }
  }
  double sum = 0.0;
  for (double m : measures) sum += m;
  const auto [smallest, largest] = std::minmax_element(measures.begin(), measures.end());
  result.tscFrequency = (sum - *smallest - *largest) / 8.0;
  report.Result("[OK] TSC RUNNING AT " + Fixed(result.tscFrequency, 0) + " HZ");
}

// --- the counter
// ---------------------------------------------------------------------------------------------

void CalibratePerformanceCounter(ClockCalibration& result, Report& report) {
  report.Step("STARTING HPC CALIBRATION...");
  result.counterPresent = false;
  const double f = static_cast<double>(kCounterFrequency);
  double latency = 0.0;
  // The shorter of two runs counts, so that one interruption does not make the counter look slow.
  // Milliseconds for a thousand reads equal microseconds for one, so the limit of 0.1 below is
  // about 100 ns a read.
  for (int run = 0; run < 2; ++run) {
    const uint64_t start = CounterTicks();
    for (int i = 0; i < 1000; ++i) (void)CounterTicks();
    const double elapsed = static_cast<double>(CounterTicks() - start) / f * 1000.0;
    latency = run == 0 ? elapsed : std::min(latency, elapsed);
  }
  report.Step("EXECUTION LATENCY " + Fixed(latency, 6));
  const bool slow = latency > 0.1;
  const double c = result.tscFrequency;
  // Tested first because the broad range up to 6 MHz further down would take these rates too.
  // Returning here leaves the counter marked as absent.
  if (f == 32768.0 || f <= 8192.0) {
    report.Warning("PERFORMANCE COUNTER USING CMOS RTC (NOT A REAL HPC)");
    report.Warning("HPC NOT AVAILABLE");
    return;
  }
  // The narrow windows precede the broad ones, and the order matters: 1193182 Hz would otherwise
  // fall into the range up to 6 MHz.
  if (f >= 1193170.0 && f <= 1193190.0) {
    report.Step(slow ? "HPC IS DERIVED FROM 8254 PIT" : "HPC IS DERIVED FROM PIT EMULATION");
  } else if (f >= 3579530.0 && f <= 3579560.0) {
    report.Step(slow ? "HPC IS DERIVED FROM ACPI PM TIMER" : "HPC IS DERIVED FROM PMT EMULATION");
  } else if (f >= 7159080.0 && f <= 7159100.0) {
    report.Step("HPC IS DERIVED FROM ACPI PM TIMER (DUAL SPEED)");
  } else if (f >= 10000000.0 && f <= 500000000.0) {
    report.Step(f == 14318180.0 || f == 25000000.0 ? "HPC IS DERIVED FROM HPET"
                                                   : "HPC IS DERIVED FROM HPET (HEURISTIC)");
  } else if (f <= 6000000.0) {
    // Within one percent of a 1024th of the time-stamp rate: 3 GHz gives 2929687.5 Hz, so about
    // 2.90 to 2.96 MHz matches.
    report.Step(0.99 * c / 1024.0 < f && f < 1.01 * c / 1024.0
                    ? "PERFORMANCE COUNTER DERIVED FROM SYSTEM BUS"
                    : "PERFORMANCE COUNTER PROBABLY DERIVED FROM SYSTEM BUS");
  } else if (f > 500000000.0) {
    report.Warning(0.99 * c < f && f < 1.01 * c
                       ? "PERFORMANCE COUNTER DERIVED FROM TSC (NOT A DEDICATED HPC)"
                       : "PERFORMANCE COUNTER PROBABLY DERIVED FROM TSC (NOT A DEDICATED HPC)");
  } else {
    // Reached between 6 and 10 MHz, outside the window near 7.16 MHz. The counter still counts as
    // present; only its source is unknown.
    report.Warning("PERFORMANCE COUNTER DERIVED FROM AN UNKNOWN SOURCE");
  }
  result.counterSlow = slow;
  result.counterFrequency = f;
  // Set last, so an exception on the way leaves the counter marked as absent.
  result.counterPresent = true;
  report.Result("[OK] HPC RUNNING AT " + General(f) + " HZ");
}

// --- the run's measurement
// -----------------------------------------------------------------------------------

struct Calibration {
  std::once_flag begun;
  std::once_flag ended;
  std::unique_ptr<Thread> thread;  // none when the system refused one: the results are measured in place
  ClockCalibrationReport report;
};

// Built on first use, which the language makes safe between threads, and kept until the program
// exits, so the measuring thread may hold a reference to it.
Calibration& TheCalibration() {
  static Calibration calibration;
  return calibration;
}

}  // namespace

ClockCalibrationReport MeasureClocks() {
  ClockCalibrationReport measured;
  ClockCalibration& clocks = measured.clocks;
  Report report(measured.lines);
  // Must precede the time-stamp measurement, which gives up at once when this is false.
  clocks.tscPresent = TimeStampCounterAvailable();
  CalibrationPriority priority;
  report.Guarded("TC CALIBRATION CRASH", [&] { CalibrateTickCounter(clocks, report); });
  // The flag may still be true when the exception strikes, so it is cleared here; the performance
  // counter clears its own flag at the start.
  if (!report.Guarded("TSC CALIBRATION CRASH", [&] { CalibrateTSC(clocks, report); })) clocks.tscPresent = false;
  report.Guarded("HPC CALIBRATION CRASH", [&] { CalibratePerformanceCounter(clocks, report); });
  return measured;
}

void BeginClockCalibration() {
  Calibration& calibration = TheCalibration();
  std::call_once(calibration.begun, [&] {
    // Caught inside the once-call, because an exception leaving it would keep the flag open and
    // the next caller would try again.
    try {
      calibration.thread = std::make_unique<Thread>(
          "kd-clocks", [&calibration](std::stop_token) { calibration.report = MeasureClocks(); });
      calibration.thread->Start();
    } catch (const std::exception&) {
      // Start may have thrown with the object already made; an empty pointer tells
      // ClockCalibrationResults to measure for itself.
      calibration.thread.reset();
    }
  });
}

// Works without an earlier BeginClockCalibration. Concurrent callers block until the first has
// joined the thread or measured, after which the report no longer changes and can be read without
// a lock.
const ClockCalibrationReport& ClockCalibrationResults() {
  BeginClockCalibration();
  Calibration& calibration = TheCalibration();
  std::call_once(calibration.ended, [&] {
    if (calibration.thread) {
      calibration.thread->Join();
    } else {
      // Runs on the caller's own thread, which is raised and pinned until the measurement ends.
      calibration.report = MeasureClocks();
    }
  });
  return calibration.report;
}

}  // namespace kd::platform
