// The program's clocks: a millisecond tick and a 10 MHz counter, both from CLOCK_MONOTONIC and 64 bits wide,
// so neither wraps within a show; the processor's time-stamp counter and the pause for busy waits. Any
// thread, the audio thread included: none of these enters the kernel. Also the local calendar time, which
// may read the time-zone files and is not for the audio thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kd::platform {

// Milliseconds on the monotonic clock.
uint64_t TickMilliseconds() noexcept;

// The high-resolution counter and its rate.
inline constexpr uint64_t kCounterFrequency = 10'000'000;
uint64_t CounterTicks() noexcept;

// Nanoseconds on the monotonic clock, the source of both.
uint64_t MonotonicNanoseconds() noexcept;

// The period of the system's clock interrupt, the resolution of its coarse clocks.
uint64_t ClockInterruptNanoseconds() noexcept;

// The local date and time, for names and displays; months and days count from 1.
struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
CalendarTime LocalTime() noexcept;
// The same for a moment given in seconds since the epoch.
CalendarTime LocalTimeAt(int64_t seconds) noexcept;
// Seconds since the epoch on the real-time clock; any thread, the audio thread included.
int64_t WallSeconds() noexcept;

// What the processor's flags say of its time-stamp counter: whether it has one ("tsc"), and whether it keeps
// its rate through frequency changes and idle states ("constant_tsc" and "nonstop_tsc").
struct TimeStampCounterFlags {
  bool present = false;
  bool invariant = false;
};
// From the text of /proc/cpuinfo (the first "flags" line counts).
TimeStampCounterFlags TimeStampCounterFlagsIn(std::string_view cpuinfo);
// From the file, where the system keeps it; none on a processor family without the counter.
TimeStampCounterFlags ReadTimeStampCounterFlags(const std::filesystem::path& cpuinfo = "/proc/cpuinfo");

// Whether the processor has a time-stamp counter that runs at a constant rate.
bool TimeStampCounterAvailable() noexcept;

// The time-stamp counter; where there is none, the monotonic nanoseconds.
inline uint64_t ReadTSC() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return MonotonicNanoseconds();
#endif
}

// The same read, after every earlier instruction has completed.
inline uint64_t ReadTSCSerialized() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int processor = 0;
  return __rdtscp(&processor);
#else
  return MonotonicNanoseconds();
#endif
}

// One pause inside a busy-wait loop.
inline void SpinPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace kd::platform
