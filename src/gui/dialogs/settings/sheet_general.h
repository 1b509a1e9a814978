// The "General" sheet: monitors and screens, the ticker, what follows the loading of a live file, and the
// mouse control of knobs and faders. Four of its controls (screen grid, multiple monitors, screen selector
// position, wallpaper type) are written by the settings cinematic, which applies them with their side
// effects. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/dialogs/settings/settings_sheet.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;

namespace kd::settings {

// The screens' wallpapers in list order: the item index is the stored type; "Custom..." is stored as ZN_NONE.
inline constexpr std::array<const char*, 24> kWallpaperNames{
    "(none)",       "Logo (light)", "Logo small (light)", "Logo (dark)",  "Logo small (dark)", "Carbon fiber",
    "Metal works",  "Metric space", "Logo (alt 1)",       "Logo (alt 2)", "Logo (alt 3)",      "Logo (alt 4)",
    "Logo (alt 5)", "Logo (alt 6)", "Logo (alt 7)",       "Logo (alt 8)", "Logo (alt 9)",      "Brain Fish",
    "Circles",      "Circles 2",    "Green Ooze",         "Modular",      "Texture",           "Texture 2"};
inline constexpr const char* kCustomWallpaper = "Custom...";

class GeneralSheet : public SettingsSheet {
 public:
  explicit GeneralSheet(TZNGUI_ConfigMenu& dialog);

  void Fill() override;
  void Apply() override;  // ApplyGeneralSettings

  // The wallpaper type the list shows: its index, ZN_NONE for "Custom...".
  uint32_t SelectedWallpaperType() const;

  // Asks the user for a bitmap file; empty when cancelled. Replaceable so that a test needs no file dialog.
  std::function<std::optional<std::string>()> choose_wallpaper_file;

  QCheckBox* cb_GEN_MAX_SCREEN_GRID;
  QCheckBox* cb_GEN_MULTIMON_SUPPORT;
  QComboBox* combo_GEN_WP_TYPE;
  QComboBox* combo_GEN_SCRSELECT_POSITION;
  QCheckBox* cb_GEN_AUTO_POWER_ON;
  QCheckBox* cb_GEN_AUTO_START_CLOCK;
  QSlider* tb_GEN_MUD_DISPLAY_TIME;
  QPushButton* btn_GEN_MUD_EVENTS;

  // Working copies: the custom wallpaper's file, and the seven ticker-event switches.
  std::string WallpaperFileName;
  std::array<bool, 7> TickerEvents{};

 protected:
  bool SettingsFlags::*ModifiedFlag() const override { return &SettingsFlags::modified_GENERAL; }

 private:
  void combo_GEN_WP_TYPEChange();
  void cb_GEN_AUTO_POWER_ONClick();
};

}  // namespace kd::settings
