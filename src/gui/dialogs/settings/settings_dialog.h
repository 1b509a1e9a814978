// The settings dialog: seventeen sheets, each a view on a group of configuration keys, behind a strip of
// ten tabs, with Ok, Apply and Cancel. The dialog never writes the configuration by itself: it copies the
// configuration into its sheets when it is built, marks the sheets the user changes, and writes a sheet back
// only through that sheet's apply operation, which the settings cinematic calls. It ends with 1 (Ok),
// 2 (Cancel), 4 (Apply) or a scan request (settings_flags.h), and can be shown again with what the user
// entered. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "base/requests.h"
#include "gui/dialogs/settings/settings_flags.h"
#include "gui/forms/form.h"

class QPushButton;
class QStackedWidget;
class TZarnow;

namespace kd::settings {
class SettingsSheet;
class SheetScroll;
class TabStrip;
}  // namespace kd::settings

class TZNGUI_ConfigMenu : public kd::forms::Form {
 public:
  // The core may be absent (no engine to show or configure); the callback serves the message box and the
  // lookups the sheets make.
  explicit TZNGUI_ConfigMenu(const kd::CoreCallback& core_callback, TZarnow* core = nullptr);
  ~TZNGUI_ConfigMenu() override;

  // Single-sheet mode: only sheet n is left, Ok takes Apply's place and Apply goes. Called before the
  // dialog is shown; above 16 no sheet is left.
  void ShowSheet(uint32_t sheet);

  // Each copies one sheet into the configuration and clears its flag; none saves the configuration file.
  void ApplyPrioritiesSettings();
  void ApplyGeneralSettings();
  void ApplyVSTSettings();
  void ApplySamplesSettings();
  void ApplySynchroSettings();
  void ApplyMetronomeSettings();
  void ApplyAudioDeviceSettings();
  void ApplyMIDISettings();
  void ApplyWaveEngineSettings();
  void ApplyACUSettings();
  void ApplyXTablesSettings();
  void ApplyMonitorSettings();

  kd::settings::SettingsFlags flags;

  // Working copies that two sheets share: the driver family (0 MME, 1 DirectSound, 2 ASIO) and the device
  // mode of the first two families (0 one device, 1 several devices).
  uint32_t PendingDriverType = 0;
  uint32_t PendingMMEDeviceMode = 0;
  uint32_t PendingDXDeviceMode = 0;

  // A change handler's last step: the user can apply, and cancel again after an Apply.
  void EnableApplyAndCancel();

  // The sheet of a number, attached to the pages or not (null for an unknown number).
  kd::settings::SettingsSheet* Sheet(uint32_t sheet) const;
  template <typename T>
  T& SheetAs(uint32_t sheet) const {
    return dynamic_cast<T&>(*Sheet(sheet));
  }
  // The active page's sheet number, ZN_NONE when no page is left.
  uint32_t ActiveSheet() const;
  void SetActiveSheet(uint32_t sheet);
  bool IsAttached(uint32_t sheet) const;

  const kd::CoreCallback& CoreCallback() const { return core_callback_; }
  TZarnow* Core() const { return core_; }
  // Asks through the program's message box; answers the button pressed.
  int32_t Ask(uint32_t flags, const std::string& text, const std::string& caption, int32_t preset = 0);

  QPushButton* btn_OK;
  QPushButton* btn_APPLY;
  QPushButton* btn_CANCEL;

 protected:
  void Shown() override;

 private:
  void AttachAll();
  // As tall as the tallest attached sheet needs, so that none scrolls, unless the screen is too short for
  // that; never below the designed height.
  void FitHeight();

  const kd::CoreCallback& core_callback_;
  TZarnow* core_;
  std::array<kd::settings::SettingsSheet*, kd::settings::kSheetCount> sheets_{};
  std::array<kd::settings::SheetScroll*, kd::settings::kSheetCount> scrolls_{};
  kd::settings::TabStrip* tabs_;
  QStackedWidget* Container;
};
