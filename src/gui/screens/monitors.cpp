/*
 * Chooses the monitors to use and answers where they lie. DetectScreens() enumerates and filters
 * into a local table and copies it to the configuration only on success. The lookups then read
 * that table, but fetch each rectangle from the live desktop through the record's desktop index.
 */
#include "gui/screens/monitors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <string>

#include "base/config.h"
#include "base/log.h"

namespace cfg = kd::config;

namespace kd::screens {
namespace {

// The desktop's screens with the primary one first, the others in the system's order.
QList<QScreen*> DesktopScreens() {
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  const qsizetype at = screens.indexOf(primary);
  // An index of 0 needs no move, and -1 means the primary screen isn't in the list.
  if (at > 0) screens.move(at, 0);
  return screens;
}

}  // namespace

uint32_t ComputeGridColumns(uint32_t width, bool maximized) {
  uint32_t columns = width / kCellWidth;
  // A width of 1920 holds 9 cells, which become 8 here; a maximised grid keeps the 9.
  if (!maximized) columns -= columns % 4;
  return std::min(columns, kMaxGridColumns);
}

uint32_t ComputeGridRows(uint32_t height) { return std::min(height / kCellHeight, kMaxGridRows); }

QRect DesktopMonitorRect(uint32_t desktop_index) {
  const QList<QScreen*> screens = DesktopScreens();
  // Without a screen the smallest usable size stands in, so callers still get a rectangle to work
  // with.
  if (screens.isEmpty())
    return {0, 0, static_cast<int>(kMinMonitorWidth), static_cast<int>(kMinMonitorHeight)};
  if (desktop_index >= static_cast<uint32_t>(screens.size())) desktop_index = 0;
  return screens[static_cast<qsizetype>(desktop_index)]->geometry();
}

uint32_t DesktopMonitorCount() { return static_cast<uint32_t>(DesktopScreens().size()); }

uint32_t EnumerateMonitors(MonitorRecords& table) {
  const QList<QScreen*> screens = DesktopScreens();
  const auto count = static_cast<uint32_t>(std::min<qsizetype>(screens.size(), kMonitorCount));
  for (uint32_t i = 0; i < count; ++i) {
    const QRect rect = screens[static_cast<qsizetype>(i)]->geometry();
    table[i] = {static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height()), i};
  }
  // The further records stay filled; the returned count alone limits their use.
  if (!kd::Config().Get(cfg::GUI_MultiMonitorSupport)) return std::min<uint32_t>(count, 1);
  return count;
}

bool FilterUsableMonitors(MonitorRecords& table, uint32_t& count) {
  auto usable = [](const MONITOR_INFO& m) {
    return m.width >= kMinMonitorWidth && m.height >= kMinMonitorHeight;
  };
  count = std::min<uint32_t>(count, kMonitorCount);
  // The first monitor can't be dropped like the others: if it is too small, the whole table is
  // refused.
  if (count == 0 || !usable(table[0])) return false;
  uint32_t kept = 1;
  for (uint32_t i = 1; i < count; ++i) {
    // Packs in place, which works because kept never passes i. With 1920x1080, 640x480 and
    // 1280x1024, two remain and the second keeps its desktop index of 2.
    if (usable(table[i])) table[kept++] = table[i];
  }
  count = kept;
  return true;
}

bool DetectScreens() {
  MonitorRecords found{};
  uint32_t count = EnumerateMonitors(found);
  if (!FilterUsableMonitors(found, count)) return false;
  TDELWIN::LogInfo("[OK] VALID SCREEN RESOLUTION(S)");
  MonitorTable& table = kd::Config().RunTime().monitors;
  table.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    table.monitors[i] = found[i];
    TDELWIN::LogInfo("[GUI] SCREEN " + std::to_string(i + 1) + " RESOLUTION " +
                     std::to_string(found[i].width) + "x" + std::to_string(found[i].height));
  }
  return true;
}

const MonitorTable& Monitors() { return kd::Config().RunTime().monitors; }

QRect MonitorRect(uint32_t monitor) {
  const MonitorTable& table = Monitors();
  return DesktopMonitorRect(monitor < table.count ? table.monitors[monitor].desktop_index : 0);
}

uint32_t MonitorIndexFromPoint(QPoint point, uint32_t fallback) {
  const MonitorTable& table = Monitors();
  for (uint32_t i = 0; i < table.count; ++i) {
    const QRect r = MonitorRect(i);
    // QRect::right() is one less than left plus width, so the sum is used to include the far edge.
    // Where two monitors meet at x = 1920, both hold that point and the lower number wins.
    if (point.x() >= r.left() && point.x() <= r.left() + r.width() && point.y() >= r.top() &&
        point.y() <= r.top() + r.height()) {
      return i;
    }
  }
  return fallback;
}

uint32_t GetMonitorAtCursor() { return MonitorIndexFromPoint(QCursor::pos(), 0); }

uint32_t MonitorIndexOfControl(const QWidget& control) {
  const QRect r = control.frameGeometry();
  return MonitorIndexFromPoint({r.left() + r.width() / 2, r.top() + r.height() / 2}, 0);
}

// ZN_NONE is no monitor number, so as a fallback it can only mean that none holds the point.
bool IsPointOnMonitor(QPoint point) { return MonitorIndexFromPoint(point, ZN_NONE) != ZN_NONE; }

void CenterFormOnMonitor(QWidget& form, uint32_t monitor) {
  if (monitor >= Monitors().count) return;
  const QRect r = MonitorRect(monitor);
  // Before the window is shown its frame isn't known yet, so the bare size is used.
  const QSize outer = form.isVisible() ? form.frameGeometry().size() : form.size();
  form.move(r.left() + r.width() / 2 - outer.width() / 2, r.top() + r.height() / 2 - outer.height() / 2);
}

}  // namespace kd::screens
