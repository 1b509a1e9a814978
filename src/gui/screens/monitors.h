// The monitor table and the monitor functions: which monitors the program plays on and in which order, the
// size of their screen grids, and which monitor holds a point. A monitor number is a record's position in
// the configuration's monitor table (what documents, hot keys and the "Screen Select" ports use); a desktop
// index is the monitor's position in the desktop's own list, in which the primary monitor comes first, and is
// only used to ask for its rectangle. GUI thread (and the start-up before any window exists).
#pragma once

#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>

#include "base/config_records.h"

class QWidget;

namespace kd::screens {

// The cell of every screen grid, in logical pixels.
inline constexpr uint32_t kCellWidth = 197;
inline constexpr uint32_t kCellHeight = 42;
// The largest grid a page holds.
inline constexpr uint32_t kMaxGridColumns = 25;
inline constexpr uint32_t kMaxGridRows = 100;
// The smallest usable monitor.
inline constexpr uint32_t kMinMonitorWidth = 800;
inline constexpr uint32_t kMinMonitorHeight = 600;

using MonitorRecords = std::array<MONITOR_INFO, kMonitorCount>;

// Columns of a screen of this width: width / 197, rounded down to a multiple of 4 unless the grid is
// maximised; at most 25.
uint32_t ComputeGridColumns(uint32_t width, bool maximized);
// Rows of a screen of this height: height / 42, at most 100.
uint32_t ComputeGridRows(uint32_t height);

// The desktop's monitors, primary first, as rectangles in logical pixels.
QRect DesktopMonitorRect(uint32_t desktop_index);
uint32_t DesktopMonitorCount();

// Fills the table from the desktop, in its order (at most four records); answers the count to use: 1 when
// "GUI-MultiMonitorSupport" is off, else the desktop's count capped at 4.
uint32_t EnumerateMonitors(MonitorRecords& table);
// Keeps the usable monitors packed to the front: false when the first is smaller than 800 x 600; a further
// monitor smaller than that is dropped.
bool FilterUsableMonitors(MonitorRecords& table, uint32_t& count);
// The start-up detection: fills the configuration's table and logs each monitor's resolution. False when the
// start-up must stop (the first monitor is too small); nothing is stored then.
bool DetectScreens();

// The configured monitors.
const MonitorTable& Monitors();
// The configured monitor's rectangle on the desktop (the first desktop monitor for a number out of range).
QRect MonitorRect(uint32_t monitor);
// The lowest monitor number whose rectangle holds the point, both edges included; `fallback` when none.
uint32_t MonitorIndexFromPoint(QPoint point, uint32_t fallback);
uint32_t GetMonitorAtCursor();
// The monitor that holds the centre of a window.
uint32_t MonitorIndexOfControl(const QWidget& control);
bool IsPointOnMonitor(QPoint point);
// Centres a window on a configured monitor.
void CenterFormOnMonitor(QWidget& form, uint32_t monitor);

}  // namespace kd::screens
