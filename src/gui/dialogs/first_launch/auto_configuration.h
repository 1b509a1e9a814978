// The configuration of a first launch: the automatic one, which fills the device, engine, clock, refresh,
// resource and plug-in folder settings from what detection found, and the wizard, which runs it quietly and
// then leads the user through the audio devices, the MIDI devices, the plug-in folder and the monitoring
// channels. Both change the configuration in memory; the caller saves it. GUI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TZNGUI_MainMenu;

namespace kd::first_launch {

// The answer to the performance question.
enum PerformanceProfile : int32_t { PERF_MAXIMUM = 1, PERF_LOW = 5, PERF_MEDIUM = 6 };

// The plug-in folders tried, in order: each entry of $VST_PATH, ~/.vst, /usr/local/lib/vst, /usr/lib/vst,
// /usr/lib/lxvst.
std::vector<std::filesystem::path> VSTFolderCandidates();
// The display's refresh rate now, never below 30 Hz.
uint32_t DisplayRefreshRate();
// Whether a MIDI port is one to leave alone: the system's through port, or one of our own.
bool IsSkippedMIDIPort(const std::string& name);

// Fills the settings without asking. With `window` and not quiet, the displays announce it first.
void AutomaticConfiguration(TZNGUI_MainMenu* window, bool quiet, int32_t profile);

// Asks for a folder; nothing when the user cancels.
using FolderChooser = std::function<std::optional<std::string>(const QString& title)>;
FolderChooser SystemFolderChooser();

void WizardConfiguration(TZNGUI_MainMenu& window, int32_t profile, const FolderChooser& choose_folder);

}  // namespace kd::first_launch
