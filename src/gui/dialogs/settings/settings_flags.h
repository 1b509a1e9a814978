// The settings dialog's sheet numbers and the flags that tell its caller what the user changed. The numbers
// are those stored in "GUI-PrevConfigTab"; they are not the order of the tabs on screen.
#pragma once

#include <cstdint>

#include "gui/forms/form.h"

namespace kd::settings {

enum SheetId : uint32_t {
  SHEET_WAVE_ENGINES = 0,
  SHEET_AUDIO_DEVICES = 1,
  SHEET_ACU = 2,
  SHEET_MONITOR = 3,
  SHEET_MIDI_DEVICES = 4,
  SHEET_SYNCHRO = 5,
  SHEET_PRIORITIES = 6,
  SHEET_VST = 7,
  SHEET_BUZZ = 8,
  SHEET_DX = 9,
  SHEET_CPU = 10,
  SHEET_GENERAL = 11,
  SHEET_CONTROLLERS = 12,
  SHEET_REWIRE = 13,
  SHEET_SAMPLES = 14,
  SHEET_XTABLES = 15,
  SHEET_METRONOME = 16,
};
inline constexpr uint32_t kSheetCount = 17;

// The dialog's results besides Ok, Cancel and Apply: each asks the caller for a scan or a clean-up and to
// show the dialog again.
inline constexpr kd::forms::ModalResult kResultApply = 4;
inline constexpr kd::forms::ModalResult kResultScanVST = 2222;
inline constexpr kd::forms::ModalResult kResultClearBlackList = 2223;
inline constexpr kd::forms::ModalResult kResultScanMIDI = 2224;
inline constexpr kd::forms::ModalResult kResultScanAudio = 2225;  // + the driver type: 2225 MME .. 2227 ASIO

// Set by the sheets' change handlers, cleared by their apply operations or by the caller.
struct SettingsFlags {
  bool modified_PRIORITIES = false;
  bool modified_VST = false;
  bool modified_GENERAL = false;
  bool modified_AUDIO_DEVICES = false;
  bool modified_WAVE_ENGINES = false;
  bool modified_ACU = false;
  bool modified_SAMPLES = false;
  bool modified_MIDI_DEVICES = false;
  bool modified_SYNCHRO = false;
  bool modified_XTABLES = false;
  bool modified_MONITOR = false;
  bool modified_MONITOR_VOLUME = false;
  bool modified_METRONOME = false;
  bool modified_METRONOME_VOLUME = false;
  bool reload_required = false;
  bool duplicated_AUDIO_DEVICES = false;
  bool duplicated_MIDI_DEVICES = false;

  // Every modified flag and the reload request; the two duplicate flags stay.
  void ClearModified() {
    const bool audio = duplicated_AUDIO_DEVICES, midi = duplicated_MIDI_DEVICES;
    *this = {};
    duplicated_AUDIO_DEVICES = audio;
    duplicated_MIDI_DEVICES = midi;
  }
  bool AnyModified() const {
    return modified_PRIORITIES || modified_VST || modified_GENERAL || modified_AUDIO_DEVICES ||
           modified_WAVE_ENGINES || modified_ACU || modified_SAMPLES || modified_MIDI_DEVICES ||
           modified_SYNCHRO || modified_XTABLES || modified_MONITOR || modified_MONITOR_VOLUME ||
           modified_METRONOME || modified_METRONOME_VOLUME;
  }
};

}  // namespace kd::settings
