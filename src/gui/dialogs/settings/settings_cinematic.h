// The settings cinematic: the main window's driver of the settings dialog. It shows the dialog, carries out
// the scans that the dialog asks for and shows it again, applies the sheets the user changed in a fixed
// order, and restarts what the new settings concern (MIDI engine, wave engine, synchro, screens). GUI thread.
#pragma once

#include <cstdint>

class TZNGUI_MainMenu;
class TZNGUI_ConfigMenu;

// The whole run, for `TZNGUI_MainMenu::ConfigCinematic`: a sheet number, or ZN_NONE for every sheet.
int RunConfigCinematic(TZNGUI_MainMenu& window, uint32_t sheet);

// The apply sequence after Ok or Apply, on its own so that a test can run it on a dialog it filled.
void ApplyConfigDialog(TZNGUI_MainMenu& window, TZNGUI_ConfigMenu& dialog);
