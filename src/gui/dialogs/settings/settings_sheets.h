// The table of the settings dialog's sheets: number, tab caption, whether its tab is shown, and the function
// that builds it. A sheet is added by writing its file and naming its function in the table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gui/dialogs/settings/settings_flags.h"

class TZNGUI_ConfigMenu;

namespace kd::settings {

class SettingsSheet;

using MakeSheet = std::unique_ptr<SettingsSheet> (*)(TZNGUI_ConfigMenu& dialog);

struct SheetRow {
  SheetId id;
  const char* name;  // the page's object name
  const char* caption;
  bool tab_shown;
  MakeSheet make;  // null: a page without controls
};

// In sheet-number order.
std::span<const SheetRow> SheetTable();
// The tabs, left to right.
std::span<const SheetId> TabOrder();
// The order in which the dialog's constructor fills the sheets.
std::span<const SheetId> FillOrder();

// The sheets' own files.
std::unique_ptr<SettingsSheet> MakeGeneralSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeAdvancedSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeVSTSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeSamplesSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeACUSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeXTablesSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeMonitorSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeWaveEnginesSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeBuzzSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeDXSheet(TZNGUI_ConfigMenu& dialog);
std::unique_ptr<SettingsSheet> MakeControllersSheet(TZNGUI_ConfigMenu& dialog);

}  // namespace kd::settings
