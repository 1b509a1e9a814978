// The records that the configuration keeps beside its keys: the devices found by detection, the MIDI device
// slots, the floating windows and the configured monitors. Plain values; the configuration owns them and they
// belong to the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

class QWidget;
class QAction;

enum DeviceDirection : uint8_t { DEVICE_OUTPUT = 0, DEVICE_INPUT = 1 };

inline constexpr size_t kDevicePairCount = 16;     // entries of an audio device map: one per channel pair
inline constexpr size_t kMIDIDeviceSlotCount = 8;  // MIDI devices the MIDI engine opens on each side
inline constexpr size_t kDriverChannelNameCount = 32;
inline constexpr size_t kRecentFileCount = 10;
inline constexpr size_t kMonitorCount = 4;

// One audio device or driver found by detection.
struct ZN_AUDIO_DRIVER_INFO {
  std::string name;  // the lookup key, compared exactly
  uint32_t input_channels = 0;
  uint32_t output_channels = 0;
  uint32_t device_id = 0;  // the device's number in its list; for a driver its index among the drivers
  std::array<uint8_t, 16> guid{};  // a hash of the name; all zero for the default device
  std::array<std::string, kDriverChannelNameCount> input_channel_names;
  std::array<std::string, kDriverChannelNameCount> output_channel_names;
};
using AudioDriverList = std::vector<ZN_AUDIO_DRIVER_INFO>;

// The five lists that device detection fills, one per family and direction.
enum AudioDriverListId : uint8_t { MME_OUTPUTS, MME_INPUTS, DX_OUTPUTS, DX_INPUTS, ASIO_DRIVERS };
inline constexpr size_t kAudioDriverListCount = 5;

// The first record whose name equals the text exactly, or null.
const ZN_AUDIO_DRIVER_INFO* FindAudioDriverInfoByName(const AudioDriverList& list, std::string_view name);
// The first record with that device id, or null.
const ZN_AUDIO_DRIVER_INFO* FindAudioDriverInfoById(const AudioDriverList& list, uint32_t device_id);

// One MIDI device found by detection.
struct ZN_MIDI_DRIVER_INFO {
  std::string name;
  uint32_t device_number = 0;
};
using MIDIDriverList = std::vector<ZN_MIDI_DRIVER_INFO>;

// One slot of the MIDI engine's device maps. Routing and feedback belong to inputs only.
struct MIDI_DEVICE_SLOT {
  std::string name = "none";
  bool active_sense = true;
  uint32_t routing = ZN_NONE;  // the output slot that the input is sent to (MIDI thru)
  uint32_t feedback = ZN_NONE;
  bool operator==(const MIDI_DEVICE_SLOT&) const = default;
};

// A floating tool window of the main window. The configuration stores its position and whether it was open;
// the main window registers the form, its View menu item and its show/hide operation.
struct FLOATING_WINDOW {
  uint32_t WindowId = 0;
  QWidget* Window = nullptr;
  QAction* ViewItem = nullptr;
  std::function<void(bool)> SetVisible;
  int32_t X = static_cast<int32_t>(ZN_NONE);  // ZN_NONE until first stored
  int32_t Y = static_cast<int32_t>(ZN_NONE);
  bool Visible = false;

  // The window goes: the record keeps its place and visibility only.
  void Forget() {
    Window = nullptr;
    ViewItem = nullptr;
    SetVisible = nullptr;
  }
};

// One monitor the program uses: its size and the index of the system's monitor.
struct MONITOR_INFO {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t desktop_index = 0;
};

// The monitors found at start-up; never saved.
struct MonitorTable {
  uint32_t count = 1;  // 1 to 4
  std::array<MONITOR_INFO, kMonitorCount> monitors{};
};
