#include "gui/console/console_monitors.h"

#include <QGuiApplication>
#include <QScreen>

#include "base/config.h"

namespace kd::console {

// Pending: the screen layer's monitor functions (MonitorRect) locate the monitors once they land; this is
// the same rule.
MonitorSource ConfiguredMonitors() {
  MonitorSource source;
  source.count = [] {
    const uint32_t count = kd::Config().RunTime().monitors.count;
    return count == 0 ? 1u : count;
  };
  source.geometry = [](uint32_t monitor) -> QRect {
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && screens.removeOne(primary)) {
      screens.prepend(primary);
    }
    if (screens.isEmpty()) return {0, 0, 800, 600};
    const MonitorTable& table = kd::Config().RunTime().monitors;
    uint32_t desktop = monitor < table.count ? table.monitors[monitor].desktop_index : 0;
    if (desktop >= static_cast<uint32_t>(screens.size())) desktop = 0;
    return screens[static_cast<qsizetype>(desktop)]->geometry();
  };
  return source;
}

}  // namespace kd::console
