/*
 * Turns readings of three clocks into stream positions. Each clock has a stamp, its reading at
 * stream position 0, and a frequency; a position is the counts since the stamp, divided by the
 * frequency and multiplied by the sample rate. Calibration supplies the frequencies, the reference
 * check settles on a clock the machine has, and binding makes that choice visible to readers. At
 * an engine start the stamps are taken, refined and rebased in that order, and from then on the
 * resync corrects the bound clock once a block. Stamp and frequency change together under one
 * sequence count, so a reader on another thread gets a matching pair.
 */
#include "midi/event_sequencer_clock.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/log.h"
#include "platform/clock_calibration.h"
#include "platform/clocks.h"

namespace kd::seq {

namespace {

void Info(const std::string& text) { TDELWIN::LogInfo("[SEQ] " + text); }

// The re-synchronisation of each clock: how fast its rate follows the estimate and how often it is estimated.
struct ResyncRule {
  // Share of the gap between the present rate and the new estimate that one estimate closes.
  double gain;
  // Blocks passed over between two estimates; 0 estimates in every block.
  uint32_t reload;
  bool leapCheck;
};
// Indexed by ClockIndex, so the rows must keep the order of that enum.
constexpr std::array<ResyncRule, kClockCount> kResyncRules{{
    {2.0 / 3.0, 0, false},  // tick counter: every block
    {1.0 / 6.0, 3, true},   // counter: every 4th block
    {1.0 / 3.0, 1, false},  // time-stamp counter: every 2nd block
}};

// Both countdowns start at a rebase. Alignment acts in the 4th, 5th and 6th block and the first
// rate estimate comes in the 9th, so the rate is judged against a stamp that has already been
// aligned.
constexpr uint32_t kEstimateCountdown = 8;
constexpr uint32_t kAlignCountdown = 6;

int64_t Truncated(double value) { return static_cast<int64_t>(value); }

// Counts of a clock for `position` samples.
double CountsFor(double position, double rate, double frequency) { return position / rate * frequency; }

}  // namespace

// Only a reference to the callback is kept, so it must outlive this object. The tick counter
// counts as present at 1000 counts a second even before calibration, which leaves one clock usable
// at all times.
SequencerClock::SequencerClock(const CoreCallback& core) : core_(core) {
  frequencies_[CLOCK_TICK].store(1000.0);
  present_[CLOCK_TICK].store(true);
}

void SequencerClock::Calibrate() {
  // The clocks do not change within a run: they are measured once (the launcher begins the measurement
  // early), the first sequencer writes the measurement's report, and every one takes the results.
  const platform::ClockCalibrationReport& measured = platform::ClockCalibrationResults();
  // Static, so it is shared by all sequencers of the process: the report and the config setting
  // below happen once, while the code after it runs for each of them.
  static std::once_flag reported;
  std::call_once(reported, [&] {
    for (const platform::CalibrationLine& line : measured.lines) {
      switch (line.kind) {
        case platform::CalibrationLine::kStep:
          Info(line.text);
          break;
        case platform::CalibrationLine::kResult:
          TDELWIN::LogInfo(line.text);
          break;
        case platform::CalibrationLine::kWarning:
          TDELWIN::LogWarning(line.text);
          break;
        case platform::CalibrationLine::kCrash:
          TDELWIN::LogUXError(line.text);
          break;
        case platform::CalibrationLine::kReason:
          TDELWIN::LogInfo("EXCEPTION: " + line.text);
          break;
      }
    }
    // The counter is taken as free of leaps until a chipset known for them is found, which never is here.
    Config().Set(config::SYNC_AssumeSafePerfCounter, true);
  });
  const platform::ClockCalibration& calibration = measured.clocks;

  ConfigRunTimeValues& run = Config().RunTime();
  run.tsc_present.store(calibration.tscPresent);
  run.perf_counter_present.store(calibration.counterPresent);
  run.perf_counter_slow.store(calibration.counterSlow);
  // Without a time-stamp counter the earlier CPU frequency stays in place.
  if (calibration.tscPresent) run.cpu_frequency.store(calibration.tscFrequency);
  run.tick_frequency.store(calibration.tickFrequency);
  run.tick_source.store(calibration.tickSource);

  present_[CLOCK_COUNTER].store(calibration.counterPresent);
  present_[CLOCK_TSC].store(calibration.tscPresent);
  // Publishing also sets each stamp to 0, so the stamps must be taken again after a calibration.
  Publish(CLOCK_TICK, 0, calibration.tickFrequency);
  Publish(CLOCK_COUNTER, 0, calibration.counterFrequency);
  Publish(CLOCK_TSC, 0, calibration.tscFrequency);
}

// Relies on the presence flags that Calibrate stores, and must come before Bind, which reads the
// configured reference. The order of the two tests matters: a missing time-stamp counter falls
// back to the performance counter, which is then tested itself. With neither present, the
// reference goes from 3 to 2 to 1 and the user gets two notices.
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
    // Each function has its own heap allocation, so its address stays valid when the vector grows.
    engineClocks_.push_back(std::make_unique<std::function<StreamPosition()>>(std::move(engine_clock)));
    engineClock_.store(engineClocks_.back().get(), std::memory_order_release);
  }
  // Stored after the engine clock, so a reader that sees the new reference also finds the clock it
  // needs. An empty function leaves the previous clock in use.
  reference_.store(reference, std::memory_order_release);
}

double SequencerClock::Frequency(ClockIndex clock) const noexcept { return Loaded(clock).second; }

bool SequencerClock::Present(ClockIndex clock) const noexcept {
  return present_[clock].load(std::memory_order_relaxed);
}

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

// One count covers all three clocks: it goes from, say, 4 to 5 while the pair is written and to 6
// afterwards. The count is not raised by an atomic increment, so two writers at once would break
// it.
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
    // An unchanged even count proves that no write came between the two loads; otherwise the pair
    // may be mixed and is read again.
    if (sequence_.load(std::memory_order_relaxed) == before) return;
  }
}

// With a stamp of 1,000,000, a reading of 6,000,000 and 10,000,000 counts a second, half a second
// has passed, which is position 24000 at 48000 Hz. With no sample rate set, the clocks give 0.
StreamPosition SequencerClock::Position(StreamPosition block_start, StreamPosition fa_magic) const noexcept {
  const uint32_t reference = reference_.load(std::memory_order_acquire);
  auto from = [&](ClockIndex clock) -> StreamPosition {
    int64_t stamp = 0;
    double frequency = 0.0;
    Load(clock, stamp, frequency);
    // Written as a negation so that NaN is refused along with zero and negative rates.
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

// Moves each stamp halfway to a second reading: a stamp of 100 and a reading of 140 give 120.
// TakeTimeStamps must have run just before.
void SequencerClock::RefineTimeStamps() noexcept {
  const bool safe_counter = Config().Get(config::SYNC_AssumeSafePerfCounter);
  MoveStamps([&](ClockIndex clock, int64_t stamp, double frequency) {
    const int64_t r = Read(clock);
    // A reading below the stamp gives no usable midpoint, so the stamp starts afresh from it.
    if (r < stamp) return r;
    // More than 1.5 seconds between the two readings is taken for a leap of the counter, and half
    // of it must not enter the stamp.
    if (clock == CLOCK_COUNTER && !safe_counter && static_cast<double>(r - stamp) > 1.5 * frequency) return r;
    return stamp + (r - stamp) / 2;
  });
}

// Moves the stamps back by the time `position` takes: 24000 samples at 48000 Hz are 5,000,000
// counts of a 10 MHz clock. The shift is relative to the present stamps, so a second call would
// add to the first.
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

// Works on the bound clock alone and does nothing for the references without one. The steps build
// on each other: a leap is removed from the stamp first, then the alignment error, and the rate is
// estimated from the corrected stamp.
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
    // Places the stamp so that the new reading maps to the block start, and keeps the rate. The
    // countdowns do not move in such a block.
    Publish(clock, r - Truncated(CountsFor(position, rate, f)), f);
    last = r;
    return;
  }
  if (rule.leapCheck && !Config().Get(config::SYNC_AssumeSafePerfCounter)) {
    const int64_t t = Read(CLOCK_TICK);
    const int64_t q = Truncated(static_cast<double>(r - last) * 1000.0 / f);
    const int64_t d = t - leapCheckTick_;
    // If the counter advanced 2000 ms while the tick advanced 10, the stamp moves forward by the
    // surplus 1990 ms, so the leap does not show in the position. Differences up to 500 ms are let
    // pass.
    if (d > 0 && q > d && q - d > 500) stamp = Truncated(static_cast<double>(stamp) + (q - d) * f * 0.001);
    leapCheckTick_ = t;
  }
  // The block start has already advanced, so the reading is compared with the position one block
  // earlier.
  const double expected_position = position - static_cast<double>(frames);
  --alignCountdown_;
  // From 6, the count reaches 2 in the 4th block. Two blocks take over the whole error and the
  // next, at 0, a quarter of it. The unsigned count then wraps to its largest value, which ends
  // the alignment until a rebase sets it again.
  if (alignCountdown_ <= 2) {
    const double e =
        static_cast<double>(r) - (static_cast<double>(stamp) + CountsFor(expected_position, rate, f));
    if (e != 0.0) stamp += Truncated(alignCountdown_ == 0 ? e * 0.25 : e);
  }
  if (estimateCountdown_ != 0) {
    --estimateCountdown_;
  } else {
    const double x = CountsFor(expected_position, rate, f);
    // At the very start of the stream no counts are expected yet, and the division needs some.
    if (x > 0.0) {
      const double estimate = f * (static_cast<double>(r - stamp) / x);
      const double tolerance = 0.1 * f;
      if (estimate >= f - tolerance && estimate <= f + tolerance) {
        // At a gain of 1/6, a rate of 10,000,000 with an estimate of 10,000,600 becomes
        // 10,000,100.
        f -= rule.gain * (f - estimate);
      } else {
        // An estimate more than 10% off is taken as a shift in time, not as drift: the rate stays
        // and the stamp absorbs the whole error.
        stamp += Truncated(static_cast<double>(r) - (static_cast<double>(stamp) + x));
      }
    }
    estimateCountdown_ = rule.reload;
  }
  Publish(clock, stamp, f);
  last = r;
}

// Unbinds first, so that later calls of Position answer 0 while the stamps are reset. The zero
// sample rate makes RebaseTimeStamps and Resync refuse until a new one is set.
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
