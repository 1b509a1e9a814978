// How the event sequencer tells the present moment as a stream position: one of four clock references (the
// engine's own position, the millisecond tick, the 10 MHz counter, the processor's time-stamp counter), or
// the start of the block for frame accuracy. The three clocks are calibrated once a run; when an engine
// starts they are stamped at stream position 0, and every block the bound reference's stamp and rate follow
// the stream's drift.
//
// Threads: calibration, checking and binding run on the GUI thread with no engine running; the stamps, the
// rebase and the per-block re-synchronisation on the engine thread; `Position` on any thread, reading the
// stamps behind a sequence lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/requests.h"
#include "base/types.h"

namespace kd::seq {

// "SYNC-IntClkReference".
enum ClockReference : uint32_t {
  REF_ENGINE_POSITION = 0,
  REF_TICK_COUNTER = 1,
  REF_PERFORMANCE_COUNTER = 2,
  REF_TSC = 3,
  REF_BLOCK_START = 4,  // frame-accurate mode
  REF_UNBOUND = 5,      // before the first binding: always position 0
};

enum ClockIndex : uint32_t { CLOCK_TICK = 0, CLOCK_COUNTER = 1, CLOCK_TSC = 2 };
inline constexpr uint32_t kClockCount = 3;

class SequencerClock {
 public:
  explicit SequencerClock(const CoreCallback& core);

  // Takes over what the run's measurement of the clocks found, waiting for it when it is still running; the
  // first sequencer of the run also logs it.
  void Calibrate();
  // Moves the configured reference to one that the machine has, telling the user unless quiet.
  void CheckClockReference(bool quiet);
  void Bind(std::function<StreamPosition()> engine_clock);
  void Unbind() noexcept { reference_.store(REF_UNBOUND, std::memory_order_release); }
  uint32_t BoundReference() const noexcept { return reference_.load(std::memory_order_acquire); }

  void SetSampleRate(double rate) noexcept { rate_.store(rate, std::memory_order_relaxed); }
  double SampleRate() const noexcept { return rate_.load(std::memory_order_relaxed); }
  double Frequency(ClockIndex clock) const noexcept;
  bool Present(ClockIndex clock) const noexcept;

  // Any thread: the stream position of the present moment by the bound reference.
  StreamPosition Position(StreamPosition block_start, StreamPosition fa_magic) const noexcept;

  // Engine thread, in the order an engine starts.
  void TakeTimeStamps() noexcept;
  void RefineTimeStamps() noexcept;
  // Makes the stamps map the block start `position` to the present; false without a sample rate.
  bool RebaseTimeStamps(StreamPosition position) noexcept;
  // After `NextBlock` took the new block start.
  void Resync(StreamPosition block_start, uint32_t frames) noexcept;
  // Document reset: stamps and readings back to 0, rates kept, nothing bound.
  void Clear() noexcept;

  uint32_t AlignmentCountdown() const noexcept { return alignCountdown_; }
  uint32_t EstimationCountdown() const noexcept { return estimateCountdown_; }
  // For tests of the re-synchronisation: the clock reading the hooks use in place of the real one.
  void SetReaderForTest(ClockIndex clock, std::function<int64_t()> reader) { testReaders_[clock] = reader; }

 private:
  int64_t Read(ClockIndex clock) const noexcept;
  // Sequence-locked stamp and rate of each clock: one writer (the engine thread, or the GUI thread while no
  // engine runs), readers anywhere.
  void Publish(ClockIndex clock, int64_t stamp, double frequency) noexcept;
  void Load(ClockIndex clock, int64_t& stamp, double& frequency) const noexcept;
  std::pair<int64_t, double> Loaded(ClockIndex clock) const noexcept;
  // Gives each present clock the stamp that `move` (clock, stamp, frequency) answers.
  template <typename F>
  void MoveStamps(F&& move) noexcept;

  const CoreCallback& core_;

  std::atomic<uint32_t> reference_{REF_UNBOUND};
  std::atomic<const std::function<StreamPosition()>*> engineClock_{nullptr};
  std::vector<std::unique_ptr<std::function<StreamPosition()>>> engineClocks_;  // kept: readers may hold one
  std::atomic<double> rate_{0.0};
  std::array<std::atomic<bool>, kClockCount> present_{};

  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<int64_t>, kClockCount> stamps_{};
  std::array<std::atomic<double>, kClockCount> frequencies_{};

  // Engine thread only.
  std::array<int64_t, kClockCount> lastReadings_{};
  int64_t leapCheckTick_ = 0;
  uint32_t estimateCountdown_ = 0;
  uint32_t alignCountdown_ = 0;
  std::array<std::function<int64_t()>, kClockCount> testReaders_;
};

}  // namespace kd::seq
