// The editors of the MIDI input filters. `TZNGUI_MIDIFilterConfigDlg` edits the classes one record drops;
// it serves the message-filter effect of a module and each record of the input filters.
// `TZNGUI_MIDIFiltersConfigDlg` is the matrix of every record of the configuration's block (global, default
// per module, one per input device, one per device and channel): it edits a working copy, so that Cancel
// drops every change made in it, the accepted single-record edits included. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>

#include "base/config_midi_filter.h"
#include "gui/forms/form.h"

class TZNGUI_MIDIFilterConfigDlg final : public kd::forms::Form {
 public:
  // The caption the opener completes with the record's name.
  static constexpr const char* kCaption = "MIDI Filter - ";
  static constexpr size_t kCheckCount = 7;

  explicit TZNGUI_MIDIFilterConfigDlg(const MIDI_FILTER& record);

  // The boxes from the record copy, and back; storing makes the record active exactly when it drops a class.
  void LoadChecks();
  void StoreChecks();

  MIDI_FILTER filter;  // the working copy

  QGroupBox* group_FILTERED;
  QCheckBox* cb_NOTES;
  QCheckBox* cb_AFTERTOUCH;
  QCheckBox* cb_CC;
  QCheckBox* cb_PROGRAM_CHANGE;
  QCheckBox* cb_CHAN_PRESSURE;
  QCheckBox* cb_PITCH_WHEEL;
  QCheckBox* cb_SYSTEM;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 private:
  std::array<QCheckBox*, kCheckCount> checks_{};
};

class TZNGUI_MIDIFiltersConfigDlg final : public kd::forms::Form {
 public:
  // The tags of the Configure buttons: below 128 a channel record (device-major), then the eight devices,
  // the global record and the default per-module record.
  static constexpr uint32_t kTagFirstDevice = 128;
  static constexpr uint32_t kTagGlobal = 136;
  static constexpr uint32_t kTagModule = 137;

  TZNGUI_MIDIFiltersConfigDlg();

  // The ten "Enabled" boxes of the global, device and per-module records from their active flags, and back;
  // the channel records' active flags are not stored here.
  void LoadFilters();
  void StoreFilters();
  void combo_SELECT_CHANNELChange();
  void cb_ENABLE_CHANNELClick();
  // Edits the record of a Configure button's tag in the single-record dialog; OK takes the record back.
  void btn_CONFIGClick(uint32_t tag);

  // The index in the record block, and the name the single dialog's caption ends with, of a tag.
  static size_t RecordOfTag(uint32_t tag);
  static QString NameOfTag(uint32_t tag);

  std::array<MIDI_FILTER, kMIDIFilterCount> filters{};  // the working copy, in the block's order

  QGroupBox* group_GLOBAL;
  QGroupBox* group_DEVICES;
  QGroupBox* group_CHANNELS;
  QGroupBox* group_MODULE;
  QCheckBox* cb_ENABLE_GLOBAL;
  QPushButton* btn_CONFIG_GLOBAL;
  std::array<QCheckBox*, kMIDIDeviceSlotCount> cb_ENABLE_DEVICE{};
  std::array<QPushButton*, kMIDIDeviceSlotCount> btn_CONFIG_DEVICE{};
  QLabel* lbl_SELECT_CHANNEL;
  QComboBox* combo_SELECT_CHANNEL;
  QCheckBox* cb_ENABLE_CHANNEL;
  QPushButton* btn_CONFIG_CHANNEL;
  QCheckBox* cb_ENABLE_MODULE;
  QPushButton* btn_CONFIG_MODULE;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 private:
  uint32_t channel_tag_ = 0;  // the Configure tag of the selected channel
};

// Opens the matrix on a copy of `records`; on OK the edited copy is written back and the answer is true.
// Failures are logged as user-visible errors and answer false.
bool RunMIDIFiltersDialog(std::array<MIDI_FILTER, kMIDIFilterCount>& records);
// Edits one record in the single dialog, captioned with `name`, centred on the pointer's monitor, inside the
// application-modal mode when one is given; on OK the record is replaced whole and the answer is true.
bool RunMIDIFilterDialog(MIDI_FILTER& record, const QString& name, kd::forms::AppModalMode* mode);
