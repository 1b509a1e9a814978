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

TimeStampCounterFlags TimeStampCounterFlagsIn(std::string_view cpuinfo) {
  std::istringstream lines{std::string(cpuinfo)};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line);
    bool present = false, constant = false, nonstop = false;
    for (std::string word; words >> word;) {
      present |= word == "tsc";
      constant |= word == "constant_tsc";
      nonstop |= word == "nonstop_tsc";
    }
    return {present, present && constant && nonstop};
  }
  return {};
}

TimeStampCounterFlags ReadTimeStampCounterFlags(const std::filesystem::path& cpuinfo) {
#if defined(__x86_64__) || defined(__i386__)
  std::ifstream file(cpuinfo);
  std::stringstream text;
  text << file.rdbuf();
  return TimeStampCounterFlagsIn(text.str());
#else
  (void)cpuinfo;
  return {};
#endif
}

bool TimeStampCounterAvailable() noexcept {
  static const bool available = [] {
    try {
      return ReadTimeStampCounterFlags().invariant;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return available;
}

}  // namespace kd::platform
