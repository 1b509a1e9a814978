// The settings dialogs of the notes range, notes transpose and notes velocity effects, and the editor that
// the effects' Configure opens them through: application-modal, centred on the pointer's monitor, captioned
// with the module's name. OK applies the settings to the effect, Cancel leaves them. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "base/requests.h"
#include "gui/forms/form.h"
#include "gui/forms/number_fields.h"
#include "midi/midi_effects.h"

class QGridLayout;

// The lower and upper note lists that the range and transpose dialogs share.
class TZNGUI_MIDIFX_NotesForm : public kd::forms::Form {
 public:
  void combo_LOWERChange();

  QGroupBox* grp_BOX;
  QLabel* lbl_NOTE;
  QLabel* lbl_LOWER;
  QLabel* lbl_UPPER;
  QComboBox* combo_LOWER;
  QComboBox* combo_UPPER;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 protected:
  TZNGUI_MIDIFX_NotesForm(const QString& caption, const QString& group, const QString& note, int lower,
                          int upper);
  // Rows below the two lists.
  QGridLayout* grid_;
};

class TZNGUI_MIDIFX_NOTESRANGE_DLG final : public TZNGUI_MIDIFX_NotesForm {
 public:
  explicit TZNGUI_MIDIFX_NOTESRANGE_DLG(TMod_MIDIFX_NOTESRANGE& effect);
  void Apply();

 private:
  TMod_MIDIFX_NOTESRANGE& effect_;
};

class TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG final : public TZNGUI_MIDIFX_NotesForm {
 public:
  explicit TZNGUI_MIDIFX_NOTESTRANSPOSE_DLG(TMod_MIDIFX_NOTESTRANSPOSE& effect);
  void Apply();

  QLabel* lbl_TRANSPOSE;
  kd::forms::IntField* ed_TRANSPOSE;

 private:
  TMod_MIDIFX_NOTESTRANSPOSE& effect_;
};

class TZNGUI_MIDIFX_NOTESVELOCITY_DLG final : public kd::forms::Form {
 public:
  explicit TZNGUI_MIDIFX_NOTESVELOCITY_DLG(TMod_MIDIFX_NOTESVELOCITY& effect);
  void Apply();
  void cb_REMAPClick();

  QGroupBox* grp_BOX;
  QLabel* lbl_NOTE;
  QLabel* lbl_LOWER;
  QLabel* lbl_UPPER;
  QLabel* lbl_RLOWER;
  QLabel* lbl_RUPPER;
  QSpinBox* spin_LOWER;
  QSpinBox* spin_UPPER;
  QSpinBox* spin_RLOWER;
  QSpinBox* spin_RUPPER;
  QCheckBox* cb_REMAP;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 private:
  TMod_MIDIFX_NOTESVELOCITY& effect_;
};

// Makes the effects' Configure open these dialogs, and the message filter's the single-record filter dialog;
// `mode` is the main window's application-modal mode.
void InstallMidiEffectEditor(const kd::CoreCallback& core, kd::forms::AppModalMode* mode);
