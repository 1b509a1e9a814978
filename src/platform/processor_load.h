// What the processors are and how busy they are: their number and model, and the load of the whole system
// from /proc/stat. A meter belongs to the thread that samples it; the rest may be asked from any thread but
// the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kd::platform {

unsigned LogicalProcessorCount() noexcept;
// The processor's model as the system names it, such as "AMD Ryzen 7 5800X 8-Core Processor".
std::string ProcessorModel();

// Processor time counters of the whole system, in clock ticks.
struct SystemTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};
// The first line of /proc/stat ("cpu  user nice system idle iowait irq softirq steal ..."); idle and
// iowait count as not busy. None when the line cannot be read.
std::optional<SystemTimes> ParseSystemTimes(std::string_view proc_stat);

// The load in percent (0..100) since the previous sample; the first sample is since the system started.
// None while the system's times cannot be read.
class SystemLoadMeter {
 public:
  std::optional<uint32_t> Sample();
  void Reset() noexcept { previous_ = {}; }

 private:
  SystemTimes previous_;
};

}  // namespace kd::platform
