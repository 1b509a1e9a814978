// What the monitor's and the recorder's windows share: the scale of their 32-LED level rows and their
// source menu. GUI thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "audio/hook_groups.h"

class QMenu;
class QObject;
class QString;
class QWidget;

namespace kd::tap_window {

// One LED a dB from 0 to -10 dB, one per 2 dB down to -40 dB, one per 5 dB down to -65 dB, one always lit.
inline uint32_t LitLeds(float peak) {
  const double d = 20.0 * std::log10(std::max(static_cast<double>(peak), 0.0000001));
  if (d >= 0.0) return 32;
  if (d >= -10.0) return 32 - static_cast<uint32_t>(std::ceil(-d));
  if (d >= -40.0) return 22 - static_cast<uint32_t>(std::ceil((-10.0 - d) / 2.0));
  if (d >= -65.0) return 7 - static_cast<uint32_t>(std::ceil((-40.0 - d) / 5.0));
  return 1;
}

// The window's caption, and the same text as its tool tip: the window keeps its narrow designed width, where
// the title bar cuts a long source name, and the tip shows it whole.
void ShowCaption(QWidget& window, const QString& caption);

// "None (disabled)", one item per group posting its number to the selection port, and "Select single
// source..." running `pick_single`.
void FillSourceMenu(QMenu& menu, const audio::HookGroupList& groups, TMod_CPORT& selection,
                    std::function<void()> pick_single);

}  // namespace kd::tap_window
