// The ticker events dialog: seven check boxes, one for each kind of event that the per-monitor ticker bars
// may announce. It has no logic of its own: its opener sets the boxes and reads them back on OK. GUI thread.
#pragma once

#include <array>

#include "gui/forms/form.h"

class QCheckBox;
class QFrame;

// The sub-dialogs' framed row of "OK" (result 1) and "Cancel" (result 2), at the right.
QFrame* OkCancelBar(kd::forms::Form& form);

class TZNGUI_MUDConfigDlg : public kd::forms::Form {
 public:
  TZNGUI_MUDConfigDlg();

  QCheckBox* cb_APP_MODE_CHANGE;
  QCheckBox* cb_LIVESET_SELECT;
  QCheckBox* cb_KBDM_SUBMAP;
  QCheckBox* cb_KBDM_FOCUS;
  QCheckBox* cb_KBDM_PRESETS;
  QCheckBox* cb_KBDM_BANK;
  QCheckBox* cb_KBDM_SNAPSHOT;

  // The boxes in the order of the general sheet's working copies: mode changes, sub-maps, focus target,
  // bank, preset, snapshot, live-set selection.
  std::array<QCheckBox*, 7> InKeyOrder() const {
    return {cb_APP_MODE_CHANGE, cb_KBDM_SUBMAP,   cb_KBDM_FOCUS,    cb_KBDM_BANK,
            cb_KBDM_PRESETS,    cb_KBDM_SNAPSHOT, cb_LIVESET_SELECT};
  }

 protected:
  void ReturnPressed() override { EndModal(kd::forms::kModalOk); }
};
