// The first-launch dialog: with no configuration file, it asks how to configure the program, and then how
// powerful the computer is. One form serves both questions; it answers the slot chosen, as its modal result:
// 1 (top: automatic, or maximum performance), 6 (middle: wizard, or medium) or 5 (bottom: defaults, or low).
// GUI thread.
#pragma once

#include <array>

#include "gui/forms/form.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace kd::first_launch {

inline constexpr kd::forms::ModalResult kSlotAuto = 1;
inline constexpr kd::forms::ModalResult kSlotDefault = 5;
inline constexpr kd::forms::ModalResult kSlotWizard = 6;

}  // namespace kd::first_launch

class TZNGUI_FirstLaunchDlg : public kd::forms::Form {
 public:
  explicit TZNGUI_FirstLaunchDlg(bool performance_mode);

  enum Slot { SLOT_AUTO, SLOT_WIZARD, SLOT_DEFAULT };
  // What a click on a slot's picture or text does: check its button and show its hint.
  void SelectSlot(Slot slot);
  void btn_GOClick();

  QLabel* lbl_INTRO;
  QLabel* lbl_HINT;
  QPushButton* btn_GO;
  std::array<QLabel*, 3> images{};
  std::array<QRadioButton*, 3> radios{};
  std::array<QLabel*, 3> texts{};

 protected:
  void ReturnPressed() override { btn_GOClick(); }
  // No key cancels; a close by the window manager answers none of the three slots.
  void EscapePressed() override {}
  void CloseRequested() override { EndModal(kd::forms::kModalCancel); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowHint(Slot slot);

  bool performance_mode_;
};
