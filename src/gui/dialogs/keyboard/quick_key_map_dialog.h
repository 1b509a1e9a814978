// The quick keyboard mapping dialog: binds one key to a control port or a module in one step. With "Auto
// learn" on, the next key pressed whose slot in the current key map is empty gets the mapping and the dialog
// closes; an existing mapping of the same kind for the target moves to that key. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <optional>
#include <string>

#include "base/requests.h"
#include "gui/forms/form.h"
#include "midi/keyboard/kbd_mapper.h"

class TZNGUI_QuickKBDmapDlg : public kd::forms::Form, public KeyLearner {
 public:
  // The port form (the port and the mapping type to make) and the module form; both register as the
  // mapper's learner. Throws "Invalid call" without a target.
  TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core, TMod_CPORT* port, uint32_t type);
  TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core, TModule* module);
  ~TZNGUI_QuickKBDmapDlg() override;

  // KeyLearner.
  void KeyLearned(kd::keys::KeyPosition key) override;
  void KeyAlreadyMapped(std::string_view map_name) override;

  void cb_AUTO_LEARNClick();
  // A learned key (from the mapper) makes the mapping; the user's click only closes the dialog.
  void btn_OKClick(bool learned);

  QLabel* lbl_TARGET_MODULE;
  QLabel* lbl_CONTROL_PORT;
  QComboBox* combo_MAPPING_TYPE;
  QLabel* lbl_KEY_NAME;
  QLabel* lbl_KEYNAME;
  QLabel* lbl_SUBMAP;
  QLabel* lbl_SUBMAPNAME;
  QCheckBox* cb_AUTO_LEARN;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;

 protected:
  void ReturnPressed() override;

 private:
  TZNGUI_QuickKBDmapDlg(TZN_KBDMapper& mapper, const kd::CoreCallback& core);
  void Finish();
  void ShowExisting();

  TZN_KBDMapper& mapper_;
  const kd::CoreCallback& core_;
  uint32_t type_ = KMT_SELECT_MODULE;
  const KEY_MAPPING* existing_ = nullptr;
  TMod_CPORT* port_ = nullptr;
  TModule* module_ = nullptr;
  std::optional<kd::keys::KeyPosition> learned_;
};

// The text of the one type the dialog offers: empty for a type it does not name.
std::string_view QuickKeyMappingText(uint32_t type);
