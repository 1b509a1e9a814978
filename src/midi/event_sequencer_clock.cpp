#include "midi/event_sequencer_clock.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "platform/clocks.h"
#include "platform/scheduling.h"

namespace kd::seq {

namespace {

void Info(const std::string& text) { TDELWIN::LogInfo("[SEQ] " + text); }

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string General(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The re-synchronisation of each clock: how fast its rate follows the estimate and how often it is estimated.
struct ResyncRule {
  double gain;
  uint32_t reload;
  bool leapCheck;
};
constexpr std::array<ResyncRule, kClockCount> kResyncRules{{
    {2.0 / 3.0, 0, false},  // tick counter: every block
    {1.0 / 6.0, 3, true},   // counter: every 4th block
    {1.0 / 3.0, 1, false},  // time-stamp counter: every 2nd block
}};

constexpr uint32_t kEstimateCountdown = 8;
constexpr uint32_t kAlignCountdown = 6;

int64_t Truncated(double value) { return static_cast<int64_t>(value); }

// Counts of a clock for `position` samples.
double CountsFor(double position, double rate, double frequency) { return position / rate * frequency; }

// --- calibration
// ---------------------------------------------------------------------------------------------

// Raises the calibrating thread and pins it to one processor while it measures; silent when refused.
class CalibrationPriority {
 public:
  explicit CalibrationPriority(const MasterCallback& master) : master_(master) {
    using namespace platform;
    const ThreadId self = CurrentThread();
    scheduling_ = CurrentScheduling(self);
    affinity_ = ThreadAffinity(self);
    ApplyScheduling(self, SchedulingFor(kRealtimePriorityClass, kThreadPriorityTimeCritical));
    const uint64_t mask = ProcessAffinityMask();
    if (mask) SetThreadAffinity(self, mask & (~mask + 1));
    sched_yield();
    master_(MCB_SET_SCHED_GRANULARITY, true);
  }
  ~CalibrationPriority() {
    using namespace platform;
    master_(MCB_RESTORE_SCHED_GRANULARITY, true);
    const ThreadId self = CurrentThread();
    ApplyScheduling(self, scheduling_);
    SetThreadAffinity(self, ProcessAffinityMask() ? ProcessAffinityMask() : affinity_);
  }
  CalibrationPriority(const CalibrationPriority&) = delete;
  CalibrationPriority& operator=(const CalibrationPriority&) = delete;

 private:
  const MasterCallback& master_;
  platform::Scheduling scheduling_;
  uint64_t affinity_ = 0;
};

struct TickRow {
  double low, high;
  const char* text;
  bool warning;
  uint32_t source;
  double frequency;
};
// The tick is derived from the monotonic clock, so a rate near 1 kHz is exactly 1 kHz here.
constexpr std::array<TickRow, 4> kTickRows{{
    {992.0, 1010.0, "TICK COUNTER DERIVED FROM 8254 PIT", false, 1, 1000.0},
    {1020.0, 1028.0, "TICK COUNTER DERIVED FROM CMOS RTC", false, 3, 1024.0},
    {96.0, 104.0, "TICK COUNTER DERIVED FROM SLOW RATE PIT", true, 1, 99.85620706183096},
    {62.0, 66.0, "TICK COUNTER DERIVED FROM SLOW RATE CMOS RTC", true, 3, 64.0},
}};

void CalibrateTickCounter(ClockCalibration& result) {
  using namespace platform;
  Info(" STARTING TC CALIBRATION...");
  result.tickSource = 0;
  result.tickFrequency = 1000.0;
  const uint64_t interrupt_ns = ClockInterruptNanoseconds();
  const uint64_t increment = interrupt_ns / 100;  // in 100-ns units
  if (interrupt_ns) {
    Info("SYSTEM HEARTBEAT PERIOD " + std::to_string(increment * 100) + " NS");
  } else {
    TDELWIN::LogWarning("COULD NOT DETECT SYSTEM HEARTBEAT");
  }
  const double f = static_cast<double>(kCounterFrequency);
  const uint64_t started = TickMilliseconds();
  uint32_t wanted = 250;
  uint32_t failures = 0;
  std::vector<double> samples;
  bool fresh = true;
  while (samples.size() < wanted && failures <= 250) {
    if (fresh) sched_yield();
    fresh = true;
    const uint64_t t0 = TickMilliseconds();
    uint64_t t = TickMilliseconds();
    if (t != t0) {
      ++failures;
      continue;
    }
    uint64_t a = 0;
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
    if (dt <= 0.0015 && reads > 1) {
      samples.push_back(1.0 / dt);
    } else if (dt >= 0.010 && dt <= 0.011) {
      samples.push_back(1.0 / dt);
      wanted -= 10;
    } else if (dt >= 0.015 && dt <= 0.017) {
      samples.push_back(1.0 / dt);
      wanted -= 16;
    } else {
      ++failures;
      fresh = false;
    }
  }
  Info("CALIBRATION DURATION: " + std::to_string(TickMilliseconds() - started));
  if (failures > 250 || samples.size() < std::max<uint32_t>(wanted, 3)) {
    TDELWIN::LogWarning("TC CALIBRATION FAILED - DEFAULTING TO 1000 HZ");
    return;
  }
  samples.resize(wanted);
  double sum = 0.0;
  for (double s : samples) sum += s;
  const auto [smallest, largest] = std::minmax_element(samples.begin(), samples.end());
  const double measured = (sum - *smallest - *largest) / (wanted - 2);

  const TickRow* row = nullptr;
  for (const TickRow& candidate : kTickRows) {
    if (measured >= candidate.low && measured <= candidate.high) row = &candidate;
  }
  if (row) {
    if (row->warning) {
      TDELWIN::LogWarning(row->text);
    } else {
      Info(row->text);
    }
    result.tickSource = row->source;
    result.tickFrequency = row->frequency;
  } else if (increment == 156250) {
    Info("TICK COUNTER DERIVED FROM CMOS RTC (HEURISTIC)");
    result.tickSource = 3;
    result.tickFrequency = 1024.0;
  } else {
    TDELWIN::LogWarning("TICK COUNTER DERIVED FROM AN UNKNOWN SOURCE");
  }
  TDELWIN::LogInfo("[OK] TC RUNNING AT " + Fixed(result.tickFrequency, 0) + " HZ");
}

void CalibrateTSC(ClockCalibration& result) {
  using namespace platform;
  if (!result.tscPresent) {
    TDELWIN::LogWarning("PENTIUM TSC NOT AVAILABLE");
    return;
  }
  Info("STARTING TSC CALIBRATION...");
  const double f = static_cast<double>(kCounterFrequency);
  struct Pair {
    double tsc;
    uint64_t counter;
  };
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
      const uint64_t until = TickMilliseconds() + 100;
      while (TickMilliseconds() < until) SpinPause();
      const Pair second = paired();
      const double s = static_cast<double>(second.counter - first.counter) / f;
      if (s > 0.0 && s < 0.125) {
        measure = (second.tsc - first.tsc) / s;
        done = true;
      }
    }
    if (!done) {
      result.tscPresent = false;
      TDELWIN::LogWarning("TSC CALIBRATION FAILURE");
      return;
    }
  }
  double sum = 0.0;
  for (double m : measures) sum += m;
  const auto [smallest, largest] = std::minmax_element(measures.begin(), measures.end());
  result.tscFrequency = (sum - *smallest - *largest) / 8.0;
  TDELWIN::LogInfo("[OK] TSC RUNNING AT " + Fixed(result.tscFrequency, 0) + " HZ");
}

void CalibratePerformanceCounter(ClockCalibration& result) {
  using namespace platform;
  Info("STARTING HPC CALIBRATION...");
  result.counterPresent = false;
  Config().Set(config::SYNC_AssumeSafePerfCounter, true);
  const double f = static_cast<double>(kCounterFrequency);
  double latency = 0.0;
  for (int run = 0; run < 2; ++run) {
    const uint64_t start = CounterTicks();
    for (int i = 0; i < 1000; ++i) (void)CounterTicks();
    const double elapsed = static_cast<double>(CounterTicks() - start) / f * 1000.0;
    latency = run == 0 ? elapsed : std::min(latency, elapsed);
  }
  Info("EXECUTION LATENCY " + Fixed(latency, 6));
  const bool slow = latency > 0.1;
  const double c = result.tscFrequency;
  if (f == 32768.0 || f <= 8192.0) {
    TDELWIN::LogWarning("PERFORMANCE COUNTER USING CMOS RTC (NOT A REAL HPC)");
    TDELWIN::LogWarning("HPC NOT AVAILABLE");
    return;
  }
  if (f >= 1193170.0 && f <= 1193190.0) {
    Info(slow ? "HPC IS DERIVED FROM 8254 PIT" : "HPC IS DERIVED FROM PIT EMULATION");
  } else if (f >= 3579530.0 && f <= 3579560.0) {
    Info(slow ? "HPC IS DERIVED FROM ACPI PM TIMER" : "HPC IS DERIVED FROM PMT EMULATION");
  } else if (f >= 7159080.0 && f <= 7159100.0) {
    Info("HPC IS DERIVED FROM ACPI PM TIMER (DUAL SPEED)");
  } else if (f >= 10000000.0 && f <= 500000000.0) {
    Info(f == 14318180.0 || f == 25000000.0 ? "HPC IS DERIVED FROM HPET"
                                            : "HPC IS DERIVED FROM HPET (HEURISTIC)");
  } else if (f <= 6000000.0) {
    Info(0.99 * c / 1024.0 < f && f < 1.01 * c / 1024.0
             ? "PERFORMANCE COUNTER DERIVED FROM SYSTEM BUS"
             : "PERFORMANCE COUNTER PROBABLY DERIVED FROM SYSTEM BUS");
  } else if (f > 500000000.0) {
    TDELWIN::LogWarning(0.99 * c < f && f < 1.01 * c
                            ? "PERFORMANCE COUNTER DERIVED FROM TSC (NOT A DEDICATED HPC)"
                            : "PERFORMANCE COUNTER PROBABLY DERIVED FROM TSC (NOT A DEDICATED HPC)");
  } else {
    TDELWIN::LogWarning("PERFORMANCE COUNTER DERIVED FROM AN UNKNOWN SOURCE");
  }
  result.counterSlow = slow;
  result.counterFrequency = f;
  result.counterPresent = true;
  TDELWIN::LogInfo("[OK] HPC RUNNING AT " + General(f) + " HZ");
}

}  // namespace

ClockCalibration CalibrateClocks(const MasterCallback& master) {
  ClockCalibration result;
  result.tscPresent = Config().RunTime().tsc_present.load() || platform::TimeStampCounterAvailable();
  CalibrationPriority priority(master);
  GuardedAction("TC CALIBRATION CRASH", [&] { CalibrateTickCounter(result); });
  if (!GuardedAction("TSC CALIBRATION CRASH", [&] { CalibrateTSC(result); })) result.tscPresent = false;
  GuardedAction("HPC CALIBRATION CRASH", [&] { CalibratePerformanceCounter(result); });
  return result;
}

SequencerClock::SequencerClock(const CoreCallback& core, const MasterCallback& master)
    : core_(core), master_(master) {
  frequencies_[CLOCK_TICK].store(1000.0);
  present_[CLOCK_TICK].store(true);
}

void SequencerClock::Calibrate() {
  // The clocks do not change within a run: the first sequencer measures them, later ones take the results.
  static std::once_flag once;
  static ClockCalibration calibration;
  std::call_once(once, [this] { calibration = CalibrateClocks(master_); });

  ConfigRunTimeValues& run = Config().RunTime();
  run.tsc_present.store(calibration.tscPresent);
  run.perf_counter_present.store(calibration.counterPresent);
  run.perf_counter_slow.store(calibration.counterSlow);
  if (calibration.tscPresent) run.cpu_frequency.store(calibration.tscFrequency);
  run.tick_frequency.store(calibration.tickFrequency);
  run.tick_source.store(calibration.tickSource);

  present_[CLOCK_COUNTER].store(calibration.counterPresent);
  present_[CLOCK_TSC].store(calibration.tscPresent);
  Publish(CLOCK_TICK, 0, calibration.tickFrequency);
  Publish(CLOCK_COUNTER, 0, calibration.counterFrequency);
  Publish(CLOCK_TSC, 0, calibration.tscFrequency);
}

void SequencerClock::CheckClockReference(bool quiet) {
  TZN_ConfigObject& config = Config();
  const ConfigRunTimeValues& run = config.RunTime();
  uint32_t reference = config.Get(config::SYNC_IntClkReference);
  const uint32_t configured = reference;
  auto notify = [&](const char* text, const char* caption) {
    if (quiet) return;
    MESSAGE_BOX_PARAMS box;
    box.Flags = MBF_OK | MBF_ICON_WARNING;
    box.Text = text;
    box.Caption = caption;
    core_(CCB_NOTIFY, box);
  };
  if (reference == REF_TSC && !run.tsc_present.load()) {
    notify(
        "CPU internal stamp counter is not present on this machine. High performance sample interpolation "
        "will be used instead.",
        "No Pentium TSC available");
    reference = REF_PERFORMANCE_COUNTER;
  }
  if (reference == REF_PERFORMANCE_COUNTER && !run.perf_counter_present.load()) {
    if (run.tsc_present.load()) {
      notify(
          "Hardware performance counter is not present on this machine. Max performance sample interpolation "
          "will be used instead.",
          "No performance counter available");
      reference = REF_TSC;
    } else {
      notify(
          "Hardware performance counter is not present on this machine. Low performance sample interpolation "
          "will be used instead.",
          "No performance counter available");
      reference = REF_TICK_COUNTER;
    }
  }
  if (reference != configured) config.Set(config::SYNC_IntClkReference, reference);
}

void SequencerClock::Bind(std::function<StreamPosition()> engine_clock) {
  const uint32_t reference = Config().Get(config::SYNC_IntClkReference);
  if (reference > REF_BLOCK_START) return;  // any other value leaves the binding as it was
  if (engine_clock) {
    engineClocks_.push_back(std::make_unique<std::function<StreamPosition()>>(std::move(engine_clock)));
    engineClock_.store(engineClocks_.back().get(), std::memory_order_release);
  }
  reference_.store(reference, std::memory_order_release);
}

double SequencerClock::Frequency(ClockIndex clock) const noexcept { return Loaded(clock).second; }

bool SequencerClock::Present(ClockIndex clock) const noexcept {
  return present_[clock].load(std::memory_order_relaxed);
}

int64_t SequencerClock::Stamp(ClockIndex clock) const noexcept { return Loaded(clock).first; }

std::pair<int64_t, double> SequencerClock::Loaded(ClockIndex clock) const noexcept {
  std::pair<int64_t, double> loaded;
  Load(clock, loaded.first, loaded.second);
  return loaded;
}

int64_t SequencerClock::Read(ClockIndex clock) const noexcept {
  if (testReaders_[clock]) return testReaders_[clock]();
  switch (clock) {
    case CLOCK_TICK:
      return static_cast<int64_t>(platform::TickMilliseconds());
    case CLOCK_COUNTER:
      return static_cast<int64_t>(platform::CounterTicks());
    case CLOCK_TSC:
      return static_cast<int64_t>(platform::ReadTSC());
  }
  return 0;
}

void SequencerClock::Publish(ClockIndex clock, int64_t stamp, double frequency) noexcept {
  const uint32_t s = sequence_.load(std::memory_order_relaxed);
  sequence_.store(s + 1, std::memory_order_relaxed);
  // Released: a reader that sees either new value also sees the odd count before it.
  stamps_[clock].store(stamp, std::memory_order_release);
  frequencies_[clock].store(frequency, std::memory_order_release);
  sequence_.store(s + 2, std::memory_order_release);
}

void SequencerClock::Load(ClockIndex clock, int64_t& stamp, double& frequency) const noexcept {
  for (;;) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before & 1) {
      platform::SpinPause();
      continue;
    }
    stamp = stamps_[clock].load(std::memory_order_acquire);
    frequency = frequencies_[clock].load(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) == before) return;
  }
}

StreamPosition SequencerClock::Position(StreamPosition block_start, StreamPosition fa_magic) const noexcept {
  const uint32_t reference = reference_.load(std::memory_order_acquire);
  auto from = [&](ClockIndex clock) -> StreamPosition {
    int64_t stamp = 0;
    double frequency = 0.0;
    Load(clock, stamp, frequency);
    if (!(frequency > 0.0)) return 0;
    const double counts = static_cast<double>(Read(clock) - stamp);
    return Truncated(counts / frequency * rate_.load(std::memory_order_relaxed));
  };
  switch (reference) {
    case REF_ENGINE_POSITION: {
      const auto* clock = engineClock_.load(std::memory_order_acquire);
      return clock ? (*clock)() : 0;
    }
    case REF_TICK_COUNTER:
      return from(CLOCK_TICK);
    case REF_PERFORMANCE_COUNTER:
      return from(CLOCK_COUNTER);
    case REF_TSC:
      return from(CLOCK_TSC);
    case REF_BLOCK_START:
      return fa_magic <= block_start ? block_start - fa_magic : 0;
    default:
      return 0;
  }
}

void SequencerClock::TakeTimeStamps() noexcept {
  for (uint32_t c = 0; c < kClockCount; ++c) {
    const auto clock = static_cast<ClockIndex>(c);
    if (Present(clock)) Publish(clock, Read(clock), Frequency(clock));
  }
}

template <typename F>
void SequencerClock::MoveStamps(F&& move) noexcept {
  for (uint32_t c = 0; c < kClockCount; ++c) {
    const auto clock = static_cast<ClockIndex>(c);
    if (!Present(clock)) continue;
    const auto [stamp, frequency] = Loaded(clock);
    Publish(clock, move(clock, stamp, frequency), frequency);
  }
}

void SequencerClock::RefineTimeStamps() noexcept {
  const bool safe_counter = Config().Get(config::SYNC_AssumeSafePerfCounter);
  MoveStamps([&](ClockIndex clock, int64_t stamp, double frequency) {
    const int64_t r = Read(clock);
    if (r < stamp) return r;
    if (clock == CLOCK_COUNTER && !safe_counter && static_cast<double>(r - stamp) > 1.5 * frequency) return r;
    return stamp + (r - stamp) / 2;
  });
}

bool SequencerClock::RebaseTimeStamps(StreamPosition position) noexcept {
  const double rate = SampleRate();
  if (!(rate > 0.0)) return false;
  MoveStamps([&](ClockIndex, int64_t stamp, double frequency) {
    return stamp - Truncated(CountsFor(static_cast<double>(position), rate, frequency));
  });
  lastReadings_.fill(0);
  leapCheckTick_ = 0;
  estimateCountdown_ = kEstimateCountdown;
  alignCountdown_ = kAlignCountdown;
  return true;
}

void SequencerClock::Resync(StreamPosition block_start, uint32_t frames) noexcept {
  ClockIndex clock;
  switch (reference_.load(std::memory_order_relaxed)) {
    case REF_TICK_COUNTER:
      clock = CLOCK_TICK;
      break;
    case REF_PERFORMANCE_COUNTER:
      clock = CLOCK_COUNTER;
      break;
    case REF_TSC:
      clock = CLOCK_TSC;
      break;
    default:
      return;
  }
  const double rate = SampleRate();
  if (!(rate > 0.0)) return;
  const ResyncRule& rule = kResyncRules[clock];
  int64_t stamp = 0;
  double f = 0.0;
  Load(clock, stamp, f);
  if (!(f > 0.0)) return;
  const double position = static_cast<double>(block_start);
  const int64_t r = Read(clock);
  int64_t& last = lastReadings_[clock];

  if (r < last) {  // the clock went backwards or wrapped
    Publish(clock, r - Truncated(CountsFor(position, rate, f)), f);
    last = r;
    return;
  }
  if (rule.leapCheck && !Config().Get(config::SYNC_AssumeSafePerfCounter)) {
    const int64_t t = Read(CLOCK_TICK);
    const int64_t q = Truncated(static_cast<double>(r - last) * 1000.0 / f);
    const int64_t d = t - leapCheckTick_;
    if (d > 0 && q > d && q - d > 500) stamp = Truncated(static_cast<double>(stamp) + (q - d) * f * 0.001);
    leapCheckTick_ = t;
  }
  const double expected_position = position - static_cast<double>(frames);
  --alignCountdown_;
  if (alignCountdown_ <= 2) {
    const double e =
        static_cast<double>(r) - (static_cast<double>(stamp) + CountsFor(expected_position, rate, f));
    if (e != 0.0) stamp += Truncated(alignCountdown_ == 0 ? e * 0.25 : e);
  }
  if (estimateCountdown_ != 0) {
    --estimateCountdown_;
  } else {
    const double x = CountsFor(expected_position, rate, f);
    if (x > 0.0) {
      const double estimate = f * (static_cast<double>(r - stamp) / x);
      const double tolerance = 0.1 * f;
      if (estimate >= f - tolerance && estimate <= f + tolerance) {
        f -= rule.gain * (f - estimate);
      } else {
        stamp += Truncated(static_cast<double>(r) - (static_cast<double>(stamp) + x));
      }
    }
    estimateCountdown_ = rule.reload;
  }
  Publish(clock, stamp, f);
  last = r;
}

void SequencerClock::Clear() noexcept {
  Unbind();
  for (uint32_t c = 0; c < kClockCount; ++c) {
    const auto clock = static_cast<ClockIndex>(c);
    Publish(clock, 0, Frequency(clock));
  }
  lastReadings_.fill(0);
  leapCheckTick_ = 0;
  rate_.store(0.0, std::memory_order_relaxed);
}

}  // namespace kd::seq
