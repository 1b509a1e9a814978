/*
 * Reads the monitor table anew at each call instead of keeping a copy.
 */
#include "gui/console/console_monitors.h"

#include "gui/screens/monitors.h"

namespace kd::console {

MonitorSource ConfiguredMonitors() {
  MonitorSource source;
  source.count = [] {
    // An empty table counts as one monitor, because the console takes remainders by this count.
    const uint32_t count = kd::screens::Monitors().count;
    return count == 0 ? 1u : count;
  };
  source.geometry = [](uint32_t monitor) { return kd::screens::MonitorRect(monitor); };
  return source;
}

}  // namespace kd::console
