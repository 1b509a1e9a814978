/*
 * Turns kernel counters and tables into a processor count, a model name and a load figure. A load
 * sample reads the first line of /proc/stat, parses it into running totals and takes the
 * percentage from their growth since the totals kept by the last successful sample.
 */
#include "platform/processor_load.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>

namespace kd::platform {
namespace {

// Half the divisor is added to round to nearest: 2 of 3 gives (200 + 1) / 3 = 67.
uint32_t Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(100, (part * 100 + whole / 2) / whole));
}

}  // namespace

unsigned LogicalProcessorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may run on, which can be fewer than are online.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::string ProcessorModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  // x86 names its model; ARM systems name the board or nothing.
  for (std::string line; std::getline(cpuinfo, line);) {
    for (std::string_view key : {"model name", "Model", "Hardware"}) {
      if (line.rfind(key, 0) != 0) continue;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      if (!value.empty()) return value;
    }
  }
  return "Unknown processor";
}

std::optional<SystemTimes> ParseSystemTimes(std::string_view proc_stat) {
  // The space after "cpu" rules out per-processor lines such as "cpu0".
  if (proc_stat.substr(0, 4) != "cpu ") return std::nullopt;
  proc_stat.remove_prefix(4);
  uint64_t fields[8] = {};
  int count = 0;
  proc_stat = proc_stat.substr(0, proc_stat.find('\n'));
  const char* at = proc_stat.data();
  const char* const end = at + proc_stat.size();
  while (count < 8) {
    while (at < end && *at == ' ') ++at;
    if (at == end) break;
    const auto [next, error] = std::from_chars(at, end, fields[count]);
    if (error != std::errc{}) return std::nullopt;
    at = next;
    ++count;
  }
  if (count < 4) return std::nullopt;
  SystemTimes times;
  // Guest time, after the eighth field, is already counted in user time.
  for (int i = 0; i < count; ++i) times.total += fields[i];
  times.busy = times.total - fields[3] - fields[4];  // idle, iowait
  return times;
}

std::optional<uint32_t> SystemLoadMeter::Sample() {
  std::ifstream file("/proc/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const std::optional<SystemTimes> now = ParseSystemTimes(line);
  // Unsigned differences would wrap if a counter went back; previous_ then stays, so the next
  // successful sample covers the longer span.
  if (!now || now->total < previous_.total || now->busy < previous_.busy) return std::nullopt;
  const uint32_t load = Percent(now->busy - previous_.busy, now->total - previous_.total);
  previous_ = *now;
  return load;
}

}  // namespace kd::platform
