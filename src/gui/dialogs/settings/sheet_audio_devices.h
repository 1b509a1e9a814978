// The "Audio Devices" sheet: the driver family, one device or several stereo devices, which detected device
// serves which engine channel on each side, and the "open all fill channels" option of each family and mode.
// It shows the lists of the last detection and edits working copies of the device keys; a device that
// detection no longer finds stays stored and is marked. GUI thread only.
#pragma once

#include <array>
#include <string>

#include "base/audio_token.h"
#include "base/config_records.h"
#include "gui/dialogs/settings/settings_sheet.h"

class QCheckBox;
class QRadioButton;

namespace kd::settings {

class DeviceGrid;

class AudioDevicesSheet : public SettingsSheet {
 public:
  explicit AudioDevicesSheet(TZNGUI_ConfigMenu& dialog);

  void Fill() override;
  void Apply() override;  // ApplyAudioDeviceSettings
  // The page became visible, or detection ran again: the grids and menus are rebuilt.
  void Refresh() override { Update(false); }

  // Rebuilds everything from the driver combo; with `spread` the wave-engine sheet takes the same family.
  void Update(bool spread);
  // Moves the driver combo to a family chosen on the wave-engine sheet, and rebuilds.
  void TakeDriverType(uint32_t family);
  // The channels the document uses (null: none known), from the running engine or the open document.
  void SetConnectionGrid(const CONNECTION_GRID* grid) { ConnectionGrid = grid; }

  // Working copies.
  std::string PendingASIODeviceName;
  std::array<uint32_t, kDevicePairCount> PendingMMEOutputIds{}, PendingMMEInputIds{};
  uint32_t PendingSMMEOutputId = 0, PendingSMMEInputId = 0;
  std::array<std::string, kDevicePairCount> PendingDXOutputNames, PendingDXInputNames;
  std::string PendingSDXOutputName, PendingSDXInputName;
  // "MME-OpenFillChans", "SMME-", "DX-", "SDX-", "ASIO-".
  std::array<bool, 5> PendingFillChannels{};

  QComboBox* combo_AD_DRIVER_TYPE;
  QPushButton* btn_AD_RESCAN_DEVICES;
  QRadioButton* rb_AD_MULTIPLE_MODE;
  QRadioButton* rb_AD_UNIQUE_MODE;
  DeviceGrid* grid_AD_INPUT_DEVICES;
  DeviceGrid* grid_AD_OUTPUT_DEVICES;
  QPushButton* btn_AD_CLEAR_INPUTS;
  QPushButton* btn_AD_CLEAR_OUTPUTS;
  QCheckBox* cb_AD_OPEN_FILL_CHANNELS;

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_AUDIO_DEVICES; }

 private:
  uint32_t Family() const;
  uint32_t& Mode(uint32_t family);
  bool& FillFlag(uint32_t family, uint32_t mode);
  void LayoutAudioInputGrid(uint32_t mode);
  void LayoutAudioOutputGrid(uint32_t mode);
  void FillDevices(uint32_t family, uint32_t mode, DeviceDirection side);
  void ChooseDevice(DeviceDirection side, const QString& caption, uint32_t tag);
  void SwitchMode(uint32_t mode);
  void Clear(DeviceDirection side);
  void Changed();

  const CONNECTION_GRID* ConnectionGrid = nullptr;
  bool ModeRadioGuard = false;
  bool FillGuard = false;
};

}  // namespace kd::settings
