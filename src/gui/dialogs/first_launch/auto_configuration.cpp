/*
 * Chooses initial settings from detected hardware and lets the user correct them step by step.
 * Configure writes the clock source, drivers, devices, refresh rate, profile limits and plug-in
 * folder straight into the shared configuration, and AutomaticConfiguration wraps it so that a
 * standard exception ends in a log entry. WizardConfiguration runs that first, so its questions
 * start from detected values, and then hands over to Wizard. The wizard's steps run in a fixed
 * order and read the configuration afresh, because a later step can depend on an earlier choice.
 * Leaving early keeps whatever has been set so far.
 */
#include "gui/dialogs/first_launch/auto_configuration.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "base/config.h"
#include "base/log.h"
#include "base/request_types.h"
#include "base/types.h"
#include "gui/dialogs/settings/settings_flags.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/form.h"
#include "gui/main/main_window.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "platform/sound/sound_backend.h"

namespace kd::first_launch {

namespace cfg = kd::config;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRealtimeClass = 256;
constexpr int32_t kThreadHighest = 2;
constexpr int32_t kThreadTimeCritical = 15;
constexpr uint32_t kMinimumRefreshRate = 30;

// Outputs leave out the ports that would loop back; inputs are taken as detected.
void StoreMIDIDevices(DeviceDirection side) {
  // The slot number advances only for ports that are taken, so a skipped port leaves no gap:
  // outputs A, "Midi Through", B fill slots 0 and 1 with A and B. Ports beyond the last slot are
  // dropped, and slots beyond the last port keep their old names.
  auto& slots = kd::Config().MIDIDeviceMap(side);
  size_t slot = 0;
  for (const ZN_MIDI_DRIVER_INFO& device : kd::Config().MIDIDrivers(side)) {
    if (slot == slots.size()) break;
    if (side == DEVICE_OUTPUT && IsSkippedMIDIPort(device.name)) continue;
    slots[slot++].name = device.name;
  }
}

// Settings are written one by one as it goes, so an exception leaves the earlier ones changed. The
// window may be null; it serves only for the announcement.
void Configure(bool quiet, int32_t profile, TZNGUI_MainMenu* window) {
  TZN_ConfigObject& config = kd::Config();
  const ConfigRunTimeValues& facts = config.RunTime();
  TDELWIN::LogInfo("[CORE] STARTING AUTOMATIC CONFIGURATION...");
  if (!quiet && window && window->ScreenDesk())
    window->ScreenDesk()->Screens().ShowMessageOnAllMonitors("AUTOMATIC CONFIGURATION");

  // An invariant time stamp counter is preferred, then the performance counter. A counter that is
  // present but not invariant is used only when there is no performance counter, and 1 is left for
  // machines with neither.
  const bool tsc = facts.tsc_present.load(std::memory_order_relaxed);
  if (tsc && facts.tsc_invariant.load(std::memory_order_relaxed))
    config.Set(cfg::SYNC_IntClkReference, 3u);
  else if (facts.perf_counter_present.load(std::memory_order_relaxed))
    config.Set(cfg::SYNC_IntClkReference, 2u);
  else
    config.Set(cfg::SYNC_IntClkReference, tsc ? 3u : 1u);

  const AudioDriverList& jack = config.AudioDrivers(ASIO_DRIVERS);
  const AudioDriverList& dx_out = config.AudioDrivers(DX_OUTPUTS);
  // The silent device that stands in for a missing sound server is no sound card to choose.
  const bool dx_card = !dx_out.empty() && dx_out.front().name != kd::sound::kSilentDeviceName;
  // The ASIO_DRIVERS list wins over DirectSound. With neither, the preferred type stays as it was,
  // even if MME devices are found below.
  if (!jack.empty())
    config.Set(cfg::CORE_PrefDriverType, 2u);
  else if (dx_card)
    config.Set(cfg::CORE_PrefDriverType, 1u);
  if (!jack.empty()) {
    config.Set(cfg::ASIO_wxDeviceName, jack.front().name);
    // The same threshold of four output channels decides in MonitoringOffered whether the wizard
    // asks about monitoring.
    if (config.Get(cfg::CORE_PrefDriverType) == 2 && jack.front().output_channels >= 4)
      config.Set(cfg::MON_MonitorMode, 0u);
  }
  if (dx_card) {
    // Each family takes its first detected device, and an input is looked at only when that family
    // has a usable output.
    config.Set(cfg::SDX_woDeviceName, dx_out.front().name);
    if (const AudioDriverList& in = config.AudioDrivers(DX_INPUTS); !in.empty())
      config.Set(cfg::SDX_wiDeviceName, in.front().name);
  }
  if (const AudioDriverList& out = config.AudioDrivers(MME_OUTPUTS); !out.empty()) {
    config.Set(cfg::SMME_woDeviceID, out.front().device_id);
    if (const AudioDriverList& in = config.AudioDrivers(MME_INPUTS); !in.empty())
      config.Set(cfg::SMME_wiDeviceID, in.front().device_id);
  }
  StoreMIDIDevices(DEVICE_OUTPUT);
  StoreMIDIDevices(DEVICE_INPUT);

  const uint32_t rate = DisplayRefreshRate();
  config.RunTime().display_refresh_rate = rate;
  // On a 144 Hz display the maximum profile gives 144, medium 60 and low 30; on a 50 Hz display
  // medium stays at 50.
  config.Set(cfg::GUI_ScrRefreshRate, profile == PERF_MAXIMUM  ? rate
                                      : profile == PERF_MEDIUM ? std::min<uint32_t>(rate, 60)
                                                               : 30u);

  const bool realtime = facts.realtime_class_granted.load(std::memory_order_relaxed);
  // Only the low profile writes the affinity, scheduling granularity, preset mode and MIDI turbo
  // settings; the others leave them as they stand.
  if (profile == PERF_LOW) {
    config.Set(cfg::CPU_ThreadAffinityModel, 2u);
    config.Set(cfg::GUI_PatcherAnimations, false);
    config.Set(cfg::ACU_MinimizeTableCount, true);
    config.Set(cfg::ACU_MinimizeCtrlTables, true);
    config.Set(cfg::CORE_AggressiveSchedGranularity, false);
    if (realtime) config.Set(cfg::CORE_ProcessPriority, kRealtimeClass);
    config.Set(cfg::VST_DefPresetMode, 0u);
    config.Set(cfg::MIDI_TurboOutputMode, false);
  } else {
    config.Set(cfg::GUI_PatcherAnimations, true);
    config.Set(cfg::ACU_MinimizeTableCount, false);
    config.Set(cfg::ACU_MinimizeCtrlTables, false);
  }
  if (profile == PERF_MAXIMUM) {
    if (realtime) config.Set(cfg::CORE_ProcessPriority, kRealtimeClass);
    // Once the realtime class has been granted, the thread takes the lower of the two levels; the
    // time-critical one is used only without it.
    config.Set(cfg::CORE_DSPthreadPriority, realtime ? kThreadHighest : kThreadTimeCritical);
    // Doubles the values now configured, not fixed defaults: a limit of 8 becomes 16, and a second
    // run with this profile makes it 32.
    for (auto key : {cfg::ACU_MaxStdWaveTables, cfg::ACU_MaxHighWaveTables, cfg::ACU_MaxDeluxeWaveTables,
                     cfg::ACU_MaxBestWaveTables})
      config.Set(key, config.Get(key) * 2);
    config.Set(cfg::VST_ControlRate, 0u);
  } else {
    config.Set(cfg::VST_ControlRate, ZN_NONE);
  }

  // The first folder that exists wins, so the order of the candidates matters. The error code
  // keeps an unreadable path from throwing and ending the configuration; if none exists, the
  // setting is left alone.
  for (const fs::path& folder : VSTFolderCandidates()) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
      config.Set(cfg::VST_FXpath, folder.string());
      break;
    }
  }
  TDELWIN::LogInfo("[OK] AUTOCONF COMPLETE");
}

// The wizard's steps; each answers whether the wizard goes on.
class Wizard {
 public:
  // Both arguments are held by reference and must outlive the wizard, which holds for the
  // temporary made in WizardConfiguration.
  Wizard(TZNGUI_MainMenu& window, const FolderChooser& choose_folder)
      : window_(window), choose_(choose_folder) {}

  // A step that returns false ends the run at once, without the closing message or its notice of
  // the plug-in scan.
  void Run() {
    TDELWIN::LogInfo("[CORE] STARTING WIZARD CONFIGURATION...");
    if (!Step([this] {
          return DeviceStep(kd::settings::SHEET_AUDIO_DEVICES,
                            "Please select the correct driver type and audio device(s) in the "
                            "following dialog.\r\n\r\nLeave default values if you are unsure.",
                            "Step 1: audio devices");
        }))
      return;
    if (!Step([this] {
          return DeviceStep(kd::settings::SHEET_MIDI_DEVICES,
                            "Please select the MIDI device(s) you want to use.\r\n\r\nAgain leave by "
                            "default if unsure.",
                            "Step 2: MIDI devices");
        }))
      return;
    if (!Step([this] { return FolderStep(); })) return;
    // Must come after the audio device step, since the driver chosen there decides whether this
    // question makes sense.
    if (MonitoringOffered() && !Step([this] { return MonitoringStep(); })) return;
    window_.Ask(
        MBF_OK | MBF_ICON_INFORMATION,
        "Congratulations, configuration is complete!\r\n\r\nPlug-in scan will begin. If the application "
        "quits unexpectedly, just re-launch it and scan will restart from where it left.",
        "Configuration complete!");
    TDELWIN::LogInfo("[OK] WIZARD CONF COMPLETE");
  }

 private:
  // LEAVE_ASKED is only a request: Step confirms it with the user before the wizard ends.
  enum Outcome { DONE, LEAVE_ASKED };

  // Runs a step until it is done, or until the user confirms leaving the wizard. A question that goes
  // unanswered (a box that fails) leaves it too: a box failing every time would repeat the step for ever.
  template <typename F>
  bool Step(F step) {
    while (step() == LEAVE_ASKED) {
      if (window_.Ask(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1,
                      "Do you want to exit this wizard?\r\n\r\nSelect 'No' to restart from where you left.",
                      "Confirmation", MBA_YES) != MBA_NO)
        return false;
    }
    return true;
  }

  // Cancelling the message or the settings sheet both ask to leave. If the user then decides to
  // stay, the step starts again from its message.
  Outcome DeviceStep(uint32_t sheet, const char* text, const char* caption) {
    if (window_.Ask(MBF_OK_CANCEL | MBF_ICON_INFORMATION | MBF_DEFAULT_1, text, caption, MBA_CANCEL) !=
        MBA_OK)
      return LEAVE_ASKED;
    return window_.ConfigCinematic(sheet) == kd::forms::kModalCancel ? LEAVE_ASKED : DONE;
  }

  // Yes keeps the folder shown, No opens the chooser, and other answers ask to leave. A refused or
  // unconfirmed folder leads back to the first question.
  Outcome FolderStep() {
    for (;;) {
      const int32_t answer =
          window_.Ask(MBF_YES_NO_CANCEL | MBF_ICON_INFORMATION | MBF_DEFAULT_1,
                      "Now select the directory where your VST plug-ins are installed.\r\n\r\nClick 'yes' if "
                      "the following "
                      "directory is correct or click 'no' to select another directory:\r\n\r\n" +
                          kd::Config().Get(kd::config::VST_FXpath),
                      "Step 3: VST path", MBA_YES);
      if (answer == MBA_YES) return DONE;
      if (answer != MBA_NO) return LEAVE_ASKED;
      const std::optional<std::string> chosen = choose_(QStringLiteral("Select the root VST directory..."));
      if (!chosen) return LEAVE_ASKED;
      // Only the file system's root is refused: it would make the scan read every file there is.
      if (fs::path(*chosen).lexically_normal() == "/" || chosen->empty()) {
        // The path is normalised before the comparison, so "/usr/.." is caught as well as "/". An
        // empty choice gets the same message.
        window_.Ask(MBF_OK | MBF_ICON_WARNING,
                    "You can not select a root directory, please pick another one.", "Invalid path");
        continue;
      }
      // Stored before it is confirmed: after a No the first question comes back showing this
      // folder, and leaving at that point keeps it.
      kd::Config().Set(kd::config::VST_FXpath, *chosen);
      if (window_.Ask(MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1,
                      "Please confirm that this path is correct:\r\n\r\n" + *chosen, "Step 3: confirmation",
                      MBA_YES) == MBA_YES)
        return DONE;
    }
  }

  // The driver is looked up by its configured name, and one that is no longer in the list means no
  // question.
  static bool MonitoringOffered() {
    if (kd::Config().Get(kd::config::CORE_PrefDriverType) != 2) return false;
    const ZN_AUDIO_DRIVER_INFO* driver = FindAudioDriverInfoByName(
        kd::Config().AudioDrivers(ASIO_DRIVERS), kd::Config().Get(kd::config::ASIO_wxDeviceName));
    return driver && driver->output_channels >= 4;
  }

  // No stores mode 1 and finishes. Yes stores mode 0 before the sheet opens, and cancelling the
  // sheet does not take it back; cancelling the question itself leaves the mode untouched.
  Outcome MonitoringStep() {
    const int32_t answer = window_.Ask(
        MBF_YES_NO_CANCEL | MBF_ICON_QUESTION | MBF_DEFAULT_1,
        "Do you want to use dedicated audio channels for real-time audio monitoring?\r\n\r\nIf yes, "
        "please select the correct channels in the following dialog.",
        "Step 4: audio monitoring", MBA_YES);
    if (answer == MBA_NO) {
      kd::Config().Set(kd::config::MON_MonitorMode, 1u);
      return DONE;
    }
    if (answer != MBA_YES) return LEAVE_ASKED;
    kd::Config().Set(kd::config::MON_MonitorMode, 0u);
    return window_.ConfigCinematic(kd::settings::SHEET_MONITOR) == kd::forms::kModalCancel ? LEAVE_ASKED
                                                                                           : DONE;
  }

  TZNGUI_MainMenu& window_;
  const FolderChooser& choose_;
};

}  // namespace

std::vector<fs::path> VSTFolderCandidates() {
  std::vector<fs::path> folders;
  if (const char* list = std::getenv("VST_PATH")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      // Without a colon the position is npos, and substr then takes all that is left.
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) folders.emplace_back(entry);
      // The npos case needs its own branch: npos + 1 wraps to 0, which would yield the same text
      // again and never end the loop. "/a::/b" gives "/a" and "/b", the empty entry being skipped
      // above.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  // An empty HOME is passed over because it would give the relative path ".vst", looked up in
  // whatever directory is current.
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(fs::path(home) / ".vst");
  for (const char* folder : {"/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst"})
    folders.emplace_back(folder);
  return folders;
}

uint32_t DisplayRefreshRate() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double rate = screen ? screen->refreshRate() : 0.0;
  // Adding 0.5 rounds to the nearest whole rate, so 59.94 becomes 60. No screen, or a rate of 0 or
  // less, counts as 0 and is raised to 30, as is a real 24.
  return std::max(kMinimumRefreshRate, rate > 0.0 ? static_cast<uint32_t>(rate + 0.5) : 0u);
}

// Matches any part of the name, with case, so "Midi Through Port-0" is found. StoreMIDIDevices
// applies it to outputs only.
bool IsSkippedMIDIPort(const std::string& name) {
  return name.find("Midi Through") != std::string::npos || name.find(kProductName) != std::string::npos;
}

// A failure is logged but not reported to the caller, so the wizard goes on with whatever was set
// before it.
void AutomaticConfiguration(TZNGUI_MainMenu* window, bool quiet, int32_t profile) {
  try {
    Configure(quiet, profile, window);
  } catch (const std::exception&) {
    TDELWIN::LogUXError("AUTOMATIC CONFIGURATION FAILED");
  }
}

FolderChooser SystemFolderChooser() { return kd::forms::AskForFolder; }

// The automatic part runs quietly, without the announcement on the monitors, and must come first:
// run afterwards, it would overwrite the user's choices.
void WizardConfiguration(TZNGUI_MainMenu& window, int32_t profile, const FolderChooser& choose_folder) {
  AutomaticConfiguration(&window, true, profile);
  Wizard(window, choose_folder).Run();
}

}  // namespace kd::first_launch
