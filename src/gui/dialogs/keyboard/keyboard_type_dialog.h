// The keyboard configuration dialog: which of the five layouts the keyboard mapper assumes and how the
// numeric pad is used, with the layout's picture and a description; the way to start a calibration. Ok is
// offered only for the stored layout of a calibrated keyboard. GUI thread only.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>

#include "gui/forms/form.h"

class TZNGUI_KBDMapperCfgDlg : public kd::forms::Form {
 public:
  // Calibrate ends the run with this result.
  static constexpr kd::forms::ModalResult kModalCalibrate = 4;

  explicit TZNGUI_KBDMapperCfgDlg(bool calibrated);

  void combo_TYPEChange();
  void combo_NUMPAD_TYPEChange();

  QLabel* lbl_TYPE;
  QComboBox* combo_TYPE;
  QLabel* lbl_NUMPAD_TYPE;
  QComboBox* combo_NUMPAD_TYPE;
  QFrame* bvl_PREVIEW;
  QLabel* preview;
  QPlainTextEdit* memo_DESC;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
  QPushButton* btn_CALIBRATE;

 protected:
  void ReturnPressed() override;

 private:
  uint32_t stored_type_;
  bool calibrated_;
};
