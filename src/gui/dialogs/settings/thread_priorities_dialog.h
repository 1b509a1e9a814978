// The thread priorities dialog: one list of seven levels for each of the DSP, GUI, disk and MIDI threads. It
// only shows four choices; its opener selects them from the stored values and maps them back on OK. The
// levels keep the stored numbers of the configuration; the threads turn them into this system's scheduling.
// GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gui/forms/form.h"

class QComboBox;

namespace kd::settings {

// The stored value of each level, in list order.
inline constexpr std::array<int32_t, 7> kThreadPriorityLevels{-15, -2, -1, 0, 1, 2, 15};
// The list item of a stored value, if it is a level.
std::optional<int> ThreadPriorityItem(int32_t value);

}  // namespace kd::settings

class TZNGUI_ThreadsConfigDlg : public kd::forms::Form {
 public:
  TZNGUI_ThreadsConfigDlg();

  QComboBox* combo_THREAD_DSP;
  QComboBox* combo_THREAD_GUI;
  QComboBox* combo_THREAD_DIO;
  QComboBox* combo_THREAD_MIDI;

 protected:
  void ReturnPressed() override { EndModal(kd::forms::kModalOk); }
};
