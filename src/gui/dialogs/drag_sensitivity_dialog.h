// The small dialog in which the user sets the two mouse sensitivities of a drag-digit display: that of a
// plain drag and that of a Shift+drag, each from 0.0001 to 100. The display fills it, runs it and takes the
// values back on OK. GUI thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "gui/forms/form.h"
#include "gui/forms/number_fields.h"

class TGUI_GDragDigit_DLG : public kd::forms::Form {
 public:
  static constexpr double kMinimum = 0.0001;
  static constexpr double kMaximum = 100.0;

  explicit TGUI_GDragDigit_DLG(const std::string& caption);

  // Both fields take the range and their value; both range labels read "Sensitivity (0.0001 - 100.0)".
  void Fill(double drag, double shift_drag);

  QFrame* bvl_BORDER;
  QLabel* lbl_DRAG_S;
  QLabel* lbl_SDRAG_S;
  QLabel* lbl_LINEAR;
  QLabel* lbl_SHIFTDRAG;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
  kd::forms::FloatField* ed_DRAG_S;
  kd::forms::FloatField* ed_SDRAG_S;
};
