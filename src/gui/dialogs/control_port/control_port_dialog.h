// The "Parameter info..." window of one control port: its name, module, description, type, timing and unit,
// its full range and user bounds, and its value. The user bounds can be set at any time, a new value only
// while the audio engine runs. What is shown is in display units; what is stored goes back through the
// port's conversions, and a field the user did not edit keeps the port's stored word exactly. The value
// itself is only ever posted through the port, never written into it. GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

#include "dsp/blocks/control_event.h"
#include "gui/forms/form.h"

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TMod_CPORT;

namespace kd::forms {
class FloatField;
class IntField;
}  // namespace kd::forms

// The port's type as the dialog names it: "real", "u-integer", ..., or empty for a code its kind does not
// name.
QString ControlPortTypeName(const TMod_CPORT& port);
// A number rounded to `digits` significant digits and shown with `decimals` decimals.
QString SignificantText(double value, int digits, int decimals);

class TZNGUI_CPORTDialog : public kd::forms::Form {
 public:
  // The port stays the caller's and outlives the dialog.
  explicit TZNGUI_CPORTDialog(TMod_CPORT& port);

  // Stores the bounds and posts the value ("Apply"; "OK" runs it before closing).
  void btn_SETClick();

  TMod_CPORT& Port() const { return port_; }
  bool EngineRunning() const { return running_; }

  QLabel* lbl_PARAM_NAME;
  QFrame* bvl_FRAME;
  QLabel* lbl_TYPE;
  QPlainTextEdit* memo_DESC;
  QLabel* lbl_MIN;
  kd::forms::FloatField* ed_MIN;
  kd::forms::IntField* ed_IMIN;
  QLabel* lbl_MAX;
  kd::forms::FloatField* ed_MAX;
  kd::forms::IntField* ed_IMAX;
  QLabel* lbl_VALUE;
  QLabel* lbl_UNIT;
  kd::forms::FloatField* ed_VALUE;
  kd::forms::IntField* ed_IVALUE;
  QComboBox* combo_BOOL;
  QPushButton* btn_SET;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 private:
  enum class Kind { Real, Unsigned, Switch, Signed };

  void BuildForm();
  void Fill();
  // A stored word (curve space) as shown, and a shown number stored back.
  double BoundShown(kd::ControlValue curve) const;
  double ValueShown(kd::ControlValue value) const;
  kd::ControlValue Stored(double shown) const;
  QString ValueText(kd::ControlValue value) const;
  void ClearEdits();

  TMod_CPORT& port_;
  Kind kind_ = Kind::Real;
  bool running_ = false;
  // Which fields the user typed into since they were last filled.
  bool min_edited_ = false;
  bool max_edited_ = false;
  bool value_edited_ = false;
};
