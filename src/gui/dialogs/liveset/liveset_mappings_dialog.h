// The live-set's unified mappings: the keys and MIDI messages that drive "Live-set Select" and "Live-set
// Validate", the choice between direct and free selection, and a quick map for each of the five. The mode
// is written to the live-set given (the manager's working copy) at once. GUI thread only.
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/forms/form.h"

class TZN_DocumentSet;

// The results asking for a quick map.
inline constexpr kd::forms::ModalResult kQuickMapKeyNext = 3;
inline constexpr kd::forms::ModalResult kQuickMapKeyPrevious = 4;
inline constexpr kd::forms::ModalResult kQuickMapKeyValidate = 5;
inline constexpr kd::forms::ModalResult kQuickMapMIDISelect = 6;
inline constexpr kd::forms::ModalResult kQuickMapMIDIValidate = 7;

// What the dialog tells of the installed mappings.
struct UNIFIED_MAPPINGS_VIEW {
  struct MIDI {
    std::string message;  // its display name, such as "CC#7"
    uint32_t chan = 0;    // input x 16 + channel
  };
  std::optional<std::string> key_next, key_previous, key_validate;  // key names
  std::optional<MIDI> midi_select, midi_validate;
};

class TZNGUI_LivesetMappingsDlg : public kd::forms::Form {
 public:
  TZNGUI_LivesetMappingsDlg(TZN_DocumentSet& set, const UNIFIED_MAPPINGS_VIEW& mappings);

  void rb_DIRECT_SELECTClick();
  void rb_FREE_SELECTClick();

  QPlainTextEdit* memo_HELP;
  QRadioButton* rb_DIRECT_SELECT;
  QRadioButton* rb_FREE_SELECT;
  QGroupBox* group_KBD_MAPPINGS;
  QLabel* lbl_KBD_NEXT;
  QPushButton* btn_KBD_NEXT;
  QLabel* lbl_KBD_PREV;
  QPushButton* btn_KBD_PREV;
  QLabel* lbl_KBD_VALIDATE;
  QPushButton* btn_KBD_VALIDATE;
  QGroupBox* group_MIDI_MAPPINGS;
  QLabel* lbl_MIDI_SELECT;
  QPushButton* btn_MIDI_SELECT;
  QLabel* lbl_MIDI_VALIDATE;
  QPushButton* btn_MIDI_VALIDATE;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_OK;

 protected:
  void ReturnPressed() override;
  void EscapePressed() override;
  void CloseRequested() override;

 private:
  void EnableValidate(bool enabled);

  TZN_DocumentSet& set_;
};

// "... on channel #1.10": the input (chan / 16 + 1) and the MIDI channel (chan mod 16 + 1).
std::string MIDIMappingText(const char* start, const UNIFIED_MAPPINGS_VIEW::MIDI& mapping);
