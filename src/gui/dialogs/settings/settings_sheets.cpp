/*
 * Holds the fixed tables from which the settings dialog is assembled: one row per sheet with its
 * factory, the order of the tabs and the order of filling. The row table also covers sheets whose
 * tab is hidden, while the tab order lists just the ten rows marked as shown. The two orders are
 * separate because filling follows the dependencies between sheets, not their place on screen.
 */
#include "gui/dialogs/settings/settings_sheets.h"

#include <array>

#include "gui/dialogs/settings/settings_sheet.h"

namespace kd::settings {

namespace {

// Pending: the audio devices, MIDI devices, synchro and metronome sheets.
constexpr std::array<SheetRow, kSheetCount> kSheets{{
    {SHEET_WAVE_ENGINES, "sheet_WAVE_ENGINES", "Wave Engines", true, MakeWaveEnginesSheet},
    {SHEET_AUDIO_DEVICES, "sheet_AUDIO_DEVICES", "Audio Devices", true, nullptr},
    {SHEET_ACU, "sheet_ACU", "ACU", true, MakeACUSheet},
    {SHEET_MONITOR, "sheet_MONITOR", "Monitor / Preview", true, MakeMonitorSheet},
    {SHEET_MIDI_DEVICES, "sheet_MIDI_DEVICES", "MIDI", true, nullptr},
    {SHEET_SYNCHRO, "sheet_SYNCHRO", "Synchro", true, nullptr},
    {SHEET_PRIORITIES, "sheet_PRIORITIES", "Advanced", true, MakeAdvancedSheet},
    {SHEET_VST, "sheet_VST", "VST", true, MakeVSTSheet},
    {SHEET_BUZZ, "sheet_BUZZ", "BUZZ", false, MakeBuzzSheet},
    {SHEET_DX, "sheet_DX", "DX", false, MakeDXSheet},
    {SHEET_CPU, "sheet_CPU", "CPU", false, nullptr},
    {SHEET_GENERAL, "sheet_GENERAL", "General", true, MakeGeneralSheet},
    {SHEET_CONTROLLERS, "sheet_CONTROLLERS", "Controllers", false, MakeControllersSheet},
    {SHEET_REWIRE, "sheet_REWIRE", "Rewire", false, nullptr},
    {SHEET_SAMPLES, "sheet_SAMPLES", "Samples", false, MakeSamplesSheet},
    {SHEET_XTABLES, "sheet_XTABLES", "X-Tables", false, MakeXTablesSheet},
    {SHEET_METRONOME, "sheet_METRONOME", "Metronome", true, nullptr},
}};

// Must agree with the `tab_shown` column above: a sheet marked true there belongs here once, and
// the array size has to grow with it. The fill order holds these ten plus the hidden X-Tables and
// Samples sheets.
constexpr std::array<SheetId, 10> kTabOrder{SHEET_WAVE_ENGINES, SHEET_AUDIO_DEVICES, SHEET_MONITOR, SHEET_ACU,
                                            SHEET_MIDI_DEVICES, SHEET_METRONOME,     SHEET_SYNCHRO, SHEET_VST,
                                            SHEET_PRIORITIES,   SHEET_GENERAL};

// The wave-engine sheet reads the device modes that the audio devices sheet set up, and several sheets
// depend on the driver family that the audio devices sheet fills in.
constexpr std::array<SheetId, 12> kFillOrder{SHEET_PRIORITIES,    SHEET_VST,          SHEET_XTABLES,
                                             SHEET_ACU,           SHEET_SAMPLES,      SHEET_GENERAL,
                                             SHEET_AUDIO_DEVICES, SHEET_MIDI_DEVICES, SHEET_WAVE_ENGINES,
                                             SHEET_SYNCHRO,       SHEET_MONITOR,      SHEET_METRONOME};

}  // namespace

// The spans view constant arrays of static storage, so callers may keep them for the whole run.
std::span<const SheetRow> SheetTable() { return kSheets; }
std::span<const SheetId> TabOrder() { return kTabOrder; }
std::span<const SheetId> FillOrder() { return kFillOrder; }

}  // namespace kd::settings
