// The rename prompt of the panels' rename commands (channels, presets, programs): shows the current name of
// an item of some kind and returns the new one. GUI thread only.
#pragma once

#include <QFrame>
#include <string>

#include "base/request_types.h"
#include "gui/forms/form.h"

class QLineEdit;
class QPushButton;

class TZNGUI_ItemRenameDlg : public kd::forms::Form {
 public:
  TZNGUI_ItemRenameDlg(const std::string& current_name, const std::string& kind);

  static constexpr int kClientWidth = 484;
  static constexpr int kClientHeight = 79;

  // The edited name, UTF-8.
  std::string GetNewName() const;
  QLineEdit* NameField() const { return ed_NAME; }

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void Shown() override;

 private:
  QLineEdit* ed_NAME;
  QFrame* bvl_DECO;
  QPushButton* btn_OK;
  QPushButton* btn_CANCEL;
};

// The rename cinematic: enters the application-modal mode, runs the dialog centred on the pointer's screen,
// and on OK replaces the name when it differs (exactly, letter case included). changed tells which happened.
void ItemRenameCinematic(ITEM_RENAME_PARAMS& request, kd::forms::AppModalMode* mode);
