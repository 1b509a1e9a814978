// The "MIDI" sheet: the eight MIDI input and eight output devices that the MIDI engine opens, the routing of
// each input to an output (MIDI thru), the input channel of the user's keyboard, and the input filters. It
// edits working copies of the configuration's device slots; active sense and feedback pass through
// unchanged. GUI thread only.
#pragma once

#include <array>

#include "base/config_midi_filter.h"
#include "base/config_records.h"
#include "gui/dialogs/settings/settings_sheet.h"

namespace kd::settings {

class DeviceGrid;

class MIDIDevicesSheet : public SettingsSheet {
 public:
  explicit MIDIDevicesSheet(TZNGUI_ConfigMenu& dialog);

  void Fill() override;
  void Apply() override;  // ApplyMIDISettings

  // Rebuilds the three grids and their menus from the working copies, and marks duplicates.
  void FillMIDIDeviceGrids();
  // Opens the input filters' matrix on the working copies; accepting it marks the sheet.
  void btn_MIDI_FILTERSClick();

  std::array<MIDI_DEVICE_SLOT, kMIDIDeviceSlotCount> PendingMIDIInputs;
  std::array<MIDI_DEVICE_SLOT, kMIDIDeviceSlotCount> PendingMIDIOutputs;
  std::array<MIDI_FILTER, kMIDIFilterCount> PendingMIDIFilters;

  DeviceGrid* grid_MIDI_INPUT_DEVICES;
  DeviceGrid* grid_MIDI_OUTPUT_DEVICES;
  DeviceGrid* grid_MIDI_ROUTING;
  QComboBox* combo_MIDI_KEYBOARD;
  QPushButton* btn_MIDI_RESCAN;
  QPushButton* btn_MIDI_CLEAR_MI;
  QPushButton* btn_MIDI_CLEAR_MO;
  QPushButton* btn_MIDI_CLEAR_ROUTINGS;
  QPushButton* btn_MIDI_FILTERS;

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_MIDI_DEVICES; }

 private:
  void Refresh() override;
  void ChooseDevice(DeviceDirection side, const QString& caption, uint32_t tag);
};

}  // namespace kd::settings
