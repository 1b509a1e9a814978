// The small modal dialog in which the user picks a new time signature for the document's clock: beats per
// bar and the beat unit. GUI thread only.
#pragma once

#include <cstdint>

#include "gui/forms/form.h"

class QComboBox;
class QFrame;
class QPushButton;
class QSpinBox;

// A clock's "Time Signature" value: numerator in the low 16 bits, denominator in the high 16 bits.
struct TIME_SIGNATURE {
  uint32_t packed = 0x00040004;
};

class TZNGUI_TimeSignatureSelectionDlg : public kd::forms::Form {
 public:
  explicit TZNGUI_TimeSignatureSelectionDlg(uint32_t signature);

  static constexpr int kClientWidth = 192;
  static constexpr int kClientHeight = 117;

  // The numerator from the spinner and the denominator of the selected item; with no item selected (a beat
  // unit the list does not offer) the denominator the dialog was opened with.
  uint32_t GetTimeSignature() const;

  QSpinBox* NumeratorField() const { return spin_NUM; }
  QComboBox* DenominatorList() const { return combo_DEN; }

 protected:
  void Shown() override;

 private:
  uint32_t incoming_denominator_;
  QFrame* bvl_BORDER;
  QSpinBox* spin_NUM;
  QComboBox* combo_DEN;
  QFrame* bvl_DECO;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
};

// The time-signature cinematic: the modal mode around the dialog centred on the pointer's monitor; on OK the
// value is replaced.
void TimeSignaturePopupCinematic(TIME_SIGNATURE& signature, kd::forms::AppModalMode* mode);
