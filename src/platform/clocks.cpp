#include "platform/clocks.h"

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kd::platform {

uint64_t MonotonicNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t TickMilliseconds() noexcept { return MonotonicNanoseconds() / 1'000'000u; }

uint64_t CounterTicks() noexcept { return MonotonicNanoseconds() / (1'000'000'000u / kCounterFrequency); }

uint64_t ClockInterruptNanoseconds() noexcept {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) return 0;
  return static_cast<uint64_t>(resolution.tv_sec) * 1'000'000'000u +
         static_cast<uint64_t>(resolution.tv_nsec);
}

CalendarTime LocalTime() noexcept { return LocalTimeAt(time(nullptr)); }

CalendarTime LocalTimeAt(int64_t seconds) noexcept {
  const time_t moment = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&moment, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

int64_t WallSeconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

bool TimeStampCounterAvailable() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // "constant_tsc" and "nonstop_tsc": the counter keeps its rate through frequency changes and idle states.
  static const bool available = [] {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
      if (line.rfind("flags", 0) != 0) continue;
      std::istringstream words(line);
      bool constant = false, nonstop = false;
      for (std::string word; words >> word;) {
        constant |= word == "constant_tsc";
        nonstop |= word == "nonstop_tsc";
      }
      return constant && nonstop;
    }
    return false;
  }();
  return available;
#else
  return false;
#endif
}

}  // namespace kd::platform
