// Binds one control port to a MIDI source in a single step: how the value is mapped, which kind of message
// drives it, on which input device and channel, and which controller or note number. With "Auto learn" the
// first suitable message the engine receives fills the dialog and accepts it. Accepting creates the port's
// mapping or changes the one it has; Cancel changes nothing. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <string_view>

#include "base/requests.h"
#include "gui/forms/form.h"
#include "gui/forms/number_fields.h"

class TModule;
class TMod_CPORT;
class TZN_MIDIBrain;
struct MIDI_MAPPING;

class TZNGUI_QuickMIDImapDlg : public kd::forms::Form {
 public:
  // Throws "Invalid call" without a port. Learning is on while "Auto learn" is ticked and the dialog exists.
  TZNGUI_QuickMIDImapDlg(TZN_MIDIBrain& engine, const kd::CoreCallback& core, TMod_CPORT* port);
  ~TZNGUI_QuickMIDImapDlg() override;

  // The 128 controller names, "#007 - Volume" and so on.
  static const std::array<std::string_view, 128>& ControllerNames();

  // Writes the mapping the controls describe and closes the dialog with OK.
  void btn_OKClick();
  void combo_CTRL_TYPEChange();

  QLabel* lbl_TARGET_MODULE;
  QLabel* lbl_CONTROL_PORT;
  QLabel* lbl_MAPPING_TYPE;
  QLabel* lbl_CTRL_TYPE;
  QLabel* lbl_MIDI_CHANNEL;
  QLabel* lbl_CTRL_NUMBER;
  QComboBox* combo_MAPPING_TYPE;
  QComboBox* combo_CTRL_TYPE;
  QComboBox* combo_MIDI_CHANNEL;
  QComboBox* combo_CTRL_NUMBER;
  kd::forms::IntField* ed_NUMBER;
  QCheckBox* cb_AUTO_LEARN;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 protected:
  void ReturnPressed() override;

 private:
  void SetLearning(bool on);
  // The learned message, taken from the engine on this thread.
  void PollLearned();
  void FillNoteNames();

  TZN_MIDIBrain& engine_;
  const kd::CoreCallback& core_;
  TMod_CPORT* port_;
  TModule* module_ = nullptr;
  MIDI_MAPPING* existing_ = nullptr;
  QTimer learnTimer_;
};

// A control's "Quick MIDI map..." entry: logs the cinematic and runs the dialog for the port in the
// application-modal mode; a failure is logged and shows no dialog.
void RunQuickMidiMap(TZN_MIDIBrain& engine, const kd::CoreCallback& core, TMod_CPORT& port,
                     kd::forms::AppModalMode* mode);
