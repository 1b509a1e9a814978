// The modal dialog in which the user types or dials a transport location in one of the five location modes:
// the text is re-validated after every change, single digits step with "+" and "-" buttons above and below
// them, and OK gives back a location in the mode chosen last. GUI thread only.
#pragma once

#include <QFrame>
#include <array>
#include <cstdint>
#include <string>

#include "dsp/timecode/timecode.h"
#include "gui/console/location_text.h"
#include "gui/forms/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TZNGUI_LocationSelectionDlg : public kd::forms::Form {
 public:
  // With `lock_mode` the mode list cannot be changed.
  TZNGUI_LocationSelectionDlg(bool lock_mode, CLOCK_LOCATION location);

  static constexpr int kClientWidth = 228;
  static constexpr int kClientHeight = 145;
  static constexpr int kColumns = kd::location::kTextLength;

  // Fills the mode, the timecode format the dialog was given and the position of the confirmed text; false,
  // and the record as it was, when the clock cannot read the text back.
  bool GetLocation(CLOCK_LOCATION& location) const;

  QComboBox* ModeList() const { return combo_MODE; }
  QLineEdit* LocationField() const { return ed_LOCATION; }
  QPushButton* UpButton(int column) const { return btn_UP[static_cast<size_t>(column)]; }
  QPushButton* DownButton(int column) const { return btn_DOWN[static_cast<size_t>(column)]; }
  QLabel* Legend(int column) const { return lbl_LEGEND[static_cast<size_t>(column)]; }
  QPushButton* OkButton() const { return btn_OK; }
  QPushButton* CancelButton() const { return btn_CANCEL; }
  bool Editing() const { return editing_; }

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void Shown() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ModeChanged();
  void ShowDigitControls(bool show);
  // The edit's text in the selected mode: replaced by its canonical form when valid; OK follows validity.
  void NormalizeLocation();
  void SnapLocation();
  void StepColumn(int column, bool up);
  void OkClicked();
  void EditEntered();
  void EditLeft();
  uint32_t Mode() const;

  std::string opening_text_;
  uint32_t timecode_format_;
  bool editing_ = false;
  std::array<bool, kColumns> digit_{};

  QFrame* bvl_BORDER;
  QComboBox* combo_MODE;
  std::array<QPushButton*, kColumns> btn_UP{};
  QLineEdit* ed_LOCATION;
  std::array<QPushButton*, kColumns> btn_DOWN{};
  std::array<QLabel*, kColumns> lbl_LEGEND{};
  QFrame* bvl_DECO;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
};

// The location cinematic: the modal mode around the dialog centred on the pointer's monitor; true when the
// user confirmed, the record then holding the chosen location (possibly in another mode).
bool LocationPopupCinematic(CLOCK_LOCATION& location, bool lock_mode, kd::forms::AppModalMode* mode);
