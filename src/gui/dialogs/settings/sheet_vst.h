// The "VST" sheet: the plug-in folders, scanning and listing options, the black list, the control rate of
// every plug-in module and the default presets mode. GUI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/dialogs/settings/settings_sheet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::settings {

class VSTSheet : public SettingsSheet {
 public:
  explicit VSTSheet(TZNGUI_ConfigMenu& dialog);

  void Fill() override;
  void Apply() override;  // ApplyVSTSettings

  // Asks the user for a folder; empty when cancelled. Replaceable so that a test needs no file dialog.
  std::function<std::optional<std::string>(const QString& caption)> choose_folder;

  QLineEdit* ed_VST_PATH;
  QLineEdit* ed_VSTI_PATH;
  QPushButton* btn_VST_SELECT_PATH;
  QPushButton* btn_VSTI_SELECT_PATH;
  QPushButton* btn_VST_RESCAN;
  QPushButton* btn_VST_CLEAR_CACHE;
  QPushButton* btn_VST_CLEAR_BLACKLIST;
  QCheckBox* cb_VST_NAME_CHECK;
  QCheckBox* cb_VST_CRC_CHECK;
  QCheckBox* cb_VST_ENABLE_BLACKLIST;
  QLabel* lbl_VST_PLUG_COUNT;

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_VST; }

 private:
  void SelectPath(QLineEdit& edit, const QString& caption);
  void cb_VST_ENABLE_BLACKLISTClick();

  QWidget* content_;
};

}  // namespace kd::settings
