// The monitors the live console docks on: how many are configured and where each lies on the desktop.
// GUI thread only.
#pragma once

#include <QRect>
#include <cstdint>
#include <functional>

namespace kd::console {

struct MonitorSource {
  std::function<uint32_t()> count;          // 1 to 4
  std::function<QRect(uint32_t)> geometry;  // of a configured monitor, in logical pixels
};

// The configuration's monitor table, each monitor located through its desktop index (primary first).
MonitorSource ConfiguredMonitors();

}  // namespace kd::console
