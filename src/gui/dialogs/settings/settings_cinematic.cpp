/*
 * Runs the settings dialog until the user is done and puts the changes into effect in the running
 * program. RunConfigCinematic holds the main window in settings mode and calls Show repeatedly;
 * each showing ends in a result that means apply, scan or leave. Apply goes by the `modified_`
 * flags the sheets have set: it writes a sheet to the configuration first and then updates or
 * restarts the parts concerned, so they start from the new values. ApplyConfigDialog does that one
 * step for a dialog that is already filled in.
 */
#include "gui/dialogs/settings/settings_cinematic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <exception>
#include <string>
#include <string_view>

#include "base/config.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "base/types.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "engines/asio/asio_detection.h"
#include "engines/device/device_detection.h"
#include "gui/dialogs/settings/settings_dialog.h"
#include "gui/dialogs/settings/sheet_audio_devices.h"
#include "gui/dialogs/settings/sheet_general.h"
#include "gui/dialogs/settings/sheet_midi_devices.h"
#include "gui/dialogs/settings/sheet_vst.h"
#include "gui/dialogs/settings/sheet_wave_engines.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/engine/midi_brain.h"
#include "midi/metronome/metronome.h"

namespace cfg = kd::config;
using namespace kd::settings;

namespace {

// One switch of the Enable menu that a MIDI restart turns off, with force, and on again silently: what fails
// is counted and told once, at the end.
struct Switch {
  // The menu item's key in the main window; its check mark tells whether the switch is on.
  const char* item;
  // Plain function pointers are enough because the lambdas capture nothing and get the window
  // passed in.
  POWER_RESULT (*off)(TZNGUI_MainMenu&);
  POWER_RESULT (*on)(TZNGUI_MainMenu&);
  const char* off_error;
  const char* on_error;
};

const Switch kControlInput{"mit_ENABLE_CONTROL_IN",
                           [](TZNGUI_MainMenu& w) { return w.DisableSwitch(SW_CONTROL_INPUT, true); },
                           [](TZNGUI_MainMenu& w) { return w.EnableSwitch(SW_CONTROL_INPUT, true); },
                           "PROBLEM WHILE DISABLING TRANSPORT INPUT", "PROBLEM WHILE ENABLING CONTROL INPUT"};
const Switch kSynchroInput{"mit_ENABLE_SYNCH_IN",
                           [](TZNGUI_MainMenu& w) { return w.DisableSwitch(SW_SYNCHRO_INPUT, true); },
                           [](TZNGUI_MainMenu& w) { return w.EnableSwitch(SW_SYNCHRO_INPUT, true); },
                           "PROBLEM WHILE DISABLING SYNCHRO INPUT", "PROBLEM WHILE ENABLING SYNCHRO INPUT"};
// Entries are switched off in this order, so feedback, filters and routing stop before the ports
// they run on close. `kMIDIEnableOrder` refers to the entries by index: 3, 4, 2, 1, 0 means input,
// output, routing, filters, feedback. Whoever adds or moves an entry must adjust those indices
// too.
const Switch kMIDISwitches[] = {
    {"mit_ENABLE_MIDI_FEEDBACK", [](TZNGUI_MainMenu& w) { return w.DisableSwitch(SW_MIDI_FEEDBACK, true); },
     [](TZNGUI_MainMenu& w) { return w.EnableSwitch(SW_MIDI_FEEDBACK, true); },
     "PROBLEM WHILE DISABLING MIDI CONTROL FEEDBACK", "PROBLEM WHILE ENABLING MIDI CONTROL FEEDBACK"},
    {"mit_ENABLE_MIDI_FILTERS", [](TZNGUI_MainMenu& w) { return w.DisableSwitch(SW_MIDI_FILTERS, true); },
     [](TZNGUI_MainMenu& w) { return w.EnableSwitch(SW_MIDI_FILTERS, true); },
     "PROBLEM WHILE DISABLING MIDI FILTERS", "PROBLEM WHILE ENABLING MIDI FILTERS"},
    {"mit_ENABLE_MIDI_ROUTING", [](TZNGUI_MainMenu& w) { return w.DisableSwitch(SW_MIDI_ROUTING, true); },
     [](TZNGUI_MainMenu& w) { return w.EnableSwitch(SW_MIDI_ROUTING, true); },
     "PROBLEM WHILE DISABLING MIDI ROUTING", "PROBLEM WHILE ENABLING MIDI ROUTING"},
    {"mit_ENABLE_MIDI_IN", [](TZNGUI_MainMenu& w) { return w.CloseMIDIInput(true); },
     [](TZNGUI_MainMenu& w) { return w.OpenMIDIInput(true); }, "PROBLEM WHILE CLOSING MIDI INPUT",
     "PROBLEM WHILE OPENING MIDI INPUT"},
    {"mit_ENABLE_MIDI_OUT", [](TZNGUI_MainMenu& w) { return w.CloseMIDIOutput(true); },
     [](TZNGUI_MainMenu& w) { return w.OpenMIDIOutput(true); }, "PROBLEM WHILE CLOSING MIDI OUTPUT",
     "PROBLEM WHILE OPENING MIDI OUTPUT"},
};

// Inputs and outputs first, then what runs on them.
constexpr size_t kMIDIEnableOrder[] = {3, 4, 2, 1, 0};

// Before a core exists the count is shown as 0.
size_t PluginCount(TZarnow* core) { return core ? core->GetVSTPluginCount() : 0; }

class ConfigCinematic {
 public:
  ConfigCinematic(TZNGUI_MainMenu& window, TZNGUI_ConfigMenu& dialog) : window_(window), dialog_(dialog) {}

  // One showing: true when the dialog is to be shown again.
  bool Show() {
    // Looked up again for each showing, since an Apply in between may have restarted the engine.
    const CONNECTION_GRID* grid = Engine() ? Engine()->Grid() : nullptr;
    // Without an engine the hints show what the document's links would have it use.
    if (!grid && window_.Core() && window_.Core()->Document()) {
      document_grid_ = window_.Core()->EngineGrid();
      // The sheet gets a pointer, so the grid computed here is kept in a member; a local would be
      // gone while the dialog still shows hints from it.
      grid = &document_grid_;
    }
    dialog_.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES).SetConnectionGrid(grid);
    result_ = dialog_.ShowModal();
    bool again = false;
    switch (result_) {
      case kd::forms::kModalOk:
        dialog_.btn_APPLY->setEnabled(false);
        Apply();
        break;
      case kResultApply:
        // What was applied is already in effect and cannot be withdrawn, so the dialog comes back
        // without Cancel. "Apply" is disabled as well, as nothing is pending at this point.
        dialog_.btn_CANCEL->setEnabled(false);
        dialog_.btn_APPLY->setEnabled(false);
        Apply();
        again = true;
        break;
      case kd::forms::kModalCancel:
        // Values left pending in the running engine's own settings dialog are dropped.
        if (TWaveEngine* engine = Engine()) engine->EndConfig(false);
        break;
      case kResultScanVST:
        // Pending edits on the VST sheet are put into the configuration and saved before the scan
        // starts. Edits on the other sheets stay pending, as the dialog is shown again with its
        // flags untouched.
        if (dialog_.flags.modified_VST) {
          dialog_.ApplyVSTSettings();
          kd::Config().SaveConfig();
        }
        TDELWIN::LogInfo("[GUI] MANUAL VST PLUGINS SCAN");
        window_.ScanVSTPlugins(true);
        dialog_.SheetAs<VSTSheet>(SHEET_VST).lbl_VST_PLUG_COUNT->setText(
            QStringLiteral("Plugin count : %1").arg(PluginCount(window_.Core())));
        again = true;
        break;
      case kResultClearBlackList:
        if (TZarnow* core = window_.Core()) core->DeleteVSTBlackList();
        again = true;
        break;
      case kResultScanMIDI:
        TDELWIN::LogInfo("[GUI] MANUAL MIDI DEVICES SCAN");
        // A non-zero result is reported, but the grids are refilled in either case, so they show
        // what the detection has left.
        if (TZN_MIDIBrain::DetectDevices() != 0) ScanProblem("MIDI devices scan");
        dialog_.SheetAs<MIDIDevicesSheet>(SHEET_MIDI_DEVICES).FillMIDIDeviceGrids();
        again = true;
        break;
      // The driver is encoded in the result: each scan button returns the base code plus its
      // driver number, and the subtraction below recovers it.
      case kResultScanAudio + DRIVER_MME:
      case kResultScanAudio + DRIVER_DX:
      case kResultScanAudio + DRIVER_ASIO:
        ScanAudioDevices(result_ - kResultScanAudio);
        again = true;
        break;
      default:
        break;
    }
    // Even OK does not end the loop while a duplicate is flagged: Apply has told the user and
    // turned to the sheet concerned, and the dialog is shown again for a correction.
    return again || dialog_.flags.duplicated_MIDI_DEVICES || dialog_.flags.duplicated_AUDIO_DEVICES;
  }

  kd::forms::ModalResult Result() const { return result_; }

  // The order of the steps matters. Each sheet is written to the configuration before the part
  // that uses it is updated, and the engine restart comes late so that one restart covers several
  // sheets. The two states read at the top describe the program before any step has changed it.
  void Apply() {
    SettingsFlags& flags = dialog_.flags;
    TZarnow* core = window_.Core();
    const bool connected = window_.DocumentConnected();
    const bool engine_runs = Engine() && Engine()->IsRunning();
    // The volume steps apply whole sheets and clear their flags: what else the user changed on those sheets
    // must still be put into effect below.
    const bool monitor_changed = flags.modified_MONITOR;
    const bool metronome_changed = flags.modified_METRONOME;

    if (flags.modified_PRIORITIES) {
      // A running engine restarts: its thread gives back its set-up and takes the new one as it starts.
      dialog_.ApplyPrioritiesSettings();
      // Raising this flag makes `restarts` true below, so the new priorities take effect through
      // the same single restart as a device change. Without a running engine, writing the
      // configuration is enough.
      if (engine_runs) flags.modified_AUDIO_DEVICES = true;
    }
    if (flags.modified_VST) {
      // The old setting has to be read before the sheet overwrites it. The menus are rebuilt only
      // when the grouping really changed.
      const bool grouped = kd::Config().Get(cfg::VST_GroupModuleListings);
      dialog_.ApplyVSTSettings();
      if (grouped != kd::Config().Get(cfg::VST_GroupModuleListings)) window_.Menus().BuildPluginMenus();
    }
    if (flags.modified_SAMPLES) dialog_.ApplySamplesSettings();
    if (flags.modified_MIDI_DEVICES) {
      dialog_.ApplyMIDISettings();
      // The channel is handed to the core whether or not a document is connected; only the restart
      // of the MIDI switches depends on a connection.
      if (core) core->MidiEngine().SetKeyboardChannel(kd::Config().Get(cfg::MIDI_KeyboardINchannel));
      if (connected) RestartMIDIEngine();
    }
    // The engine restarts below for these: its disconnect keeps the monitor's volume as the port holds it,
    // and its connect takes that back.
    const bool restarts = flags.modified_AUDIO_DEVICES || flags.modified_WAVE_ENGINES || monitor_changed;
    const auto apply_monitor_volume = [&](bool running) {
      dialog_.ApplyMonitorSettings();
      if (core) {
        // A running monitor takes its volume from its port's events block after block: it is posted.
        TMod_CPORT& volume = core->Monitor().VolumePort();
        const ControlValue value = ControlValue::FromFloat(kd::Config().Get(cfg::MON_Volume));
        // The port's events carry a position on its curve, not the plain value. `position` starts
        // as a copy of the value, so a port without a conversion function is posted the value as
        // it is: 0.5 goes out as 0.5.
        ControlValue position = value;
        if (volume.valueToCurve) volume.valueToCurve(volume, position);
        volume.Post(kPostNow, position);
        // With no engine running, no block would pick up the posted event, so the value is also
        // set directly. SetValue takes the unconverted value, unlike Post.
        if (!running) volume.SetValue(value);
      }
    };
    // Set only after a restart: posted before it, the volume would not reach the port before the
    // disconnect kept the old one.
    const bool monitor_volume_changed = flags.modified_MONITOR_VOLUME;
    if (monitor_volume_changed && !restarts) apply_monitor_volume(engine_runs);
    // The flag can be cleared here because its state is kept in `monitor_volume_changed`, which
    // the step after the restart still needs.
    flags.modified_MONITOR_VOLUME = false;
    if (flags.modified_METRONOME_VOLUME) {
      dialog_.ApplyMetronomeSettings();
      if (core) {
        // The metronome's volume is set directly on its port, and the flag is cleared afterwards
        // so that a later Apply does not repeat it.
        core->Metronome()
            .Port(METRONOME_VOLUME)
            .SetValue(ControlValue::FromFloat(kd::Config().Get(cfg::MTRO_Volume)));
      }
      flags.modified_METRONOME_VOLUME = false;
    }
    if (metronome_changed) {
      dialog_.ApplyMetronomeSettings();
      // The metronome reads its settings from the configuration, so this must follow the line that
      // writes them.
      if (core) core->Metronome().LoadSettings();
    }
    // Audio devices, wave engines and monitor are written first and then share one restart. The
    // monitor goes by the copy taken at the start, because its flag may have been cleared by a
    // volume step.
    if (restarts) {
      if (flags.modified_AUDIO_DEVICES) dialog_.ApplyAudioDeviceSettings();
      if (flags.modified_WAVE_ENGINES) dialog_.ApplyWaveEngineSettings();
      if (monitor_changed) dialog_.ApplyMonitorSettings();
      window_.RestartWaveEngineReported(false, false);
      // The engine is asked for again because `engine_runs` dates from before the restart, which
      // may have ended with another engine or with none running.
      if (monitor_volume_changed) apply_monitor_volume(Engine() && Engine()->IsRunning());
      // The wave engine sheet is refreshed only when it is attached to the dialog.
      if (dialog_.IsAttached(SHEET_WAVE_ENGINES)) {
        auto& engines = dialog_.SheetAs<WaveEnginesSheet>(SHEET_WAVE_ENGINES);
        engines.UpdateAllDisplays();
        engines.HighlightActiveEngineClass();
      }
      flags.modified_WAVE_ENGINES = false;
      // The flags are cleared after the restart, so the next Apply from the same dialog does not
      // restart the engine again without a new change.
      flags.modified_MONITOR = false;
      flags.modified_METRONOME = false;
      flags.modified_AUDIO_DEVICES = false;
      dialog_.btn_APPLY->setEnabled(false);
      dialog_.btn_CANCEL->setEnabled(false);
    }
    if (flags.modified_XTABLES) dialog_.ApplyXTablesSettings();
    if (flags.modified_ACU) {
      dialog_.ApplyACUSettings();
      // Asked for after the sheet is written, and only when there is an engine; otherwise the
      // settings just stay in the configuration.
      if (TWaveEngine* engine = Engine()) engine->GetConverters();
    }
    if (flags.modified_SYNCHRO) {
      dialog_.ApplySynchroSettings();
      if (core) {
        // The sequencer's clock reference is checked before the engine clock is bound and the
        // synchro links restart. Without a connected document there is nothing to bind or restart,
        // and only the check is made.
        core->EventSequencer().CheckClockReference(false);
        if (connected) core->BindEngineClock();
      }
      if (connected) RestartSynchro();
    }
    if (flags.modified_GENERAL) ApplyScreenSettings();
    // The duplicate flags are looked at after the sheets have been applied, so this informs the
    // user and does not hold the settings back. If MIDI and audio are both flagged, two messages
    // appear and the audio sheet, set last, is the one in front.
    if (flags.duplicated_MIDI_DEVICES) {
      window_.Notify(
          MBF_ICON_INFORMATION | MBF_OK,
          "The MIDI device mappings or routings are incorrect. Each selected device or routing must "
          "be unique.",
          "Duplicated MIDI devices");
      dialog_.SetActiveSheet(SHEET_MIDI_DEVICES);
    }
    if (flags.duplicated_AUDIO_DEVICES) {
      window_.Notify(MBF_ICON_INFORMATION | MBF_OK,
                     "The audio device mappings are incorrect. Multiple mode devices must be unique.",
                     "Duplicated audio devices");
      dialog_.SetActiveSheet(SHEET_AUDIO_DEVICES);
    }
    // Without an open document there is nothing to reload, so no message appears and the flag
    // stays as it is.
    if (flags.reload_required && core && core->Document()) {
      window_.Notify(MBF_ICON_INFORMATION | MBF_OK,
                     "Some of the changes you made require that you reload the current document.",
                     "Must reload document");
      flags.reload_required = false;
    }
  }

 private:
  // Fetched on each call instead of being kept, since a restart can replace the engine. The result
  // is null without a core or an engine, so callers test it.
  TWaveEngine* Engine() const { return window_.Core() ? window_.Core()->Engine() : nullptr; }

  void ScanProblem(const char* caption) {
    window_.Notify(MBF_ICON_WARNING | MBF_OK, "There was a problem while scanning devices...", caption);
  }

  void ScanAudioDevices(uint32_t driver) {
    static constexpr const char* kLogLines[] = {
        "[GUI] MANUAL MME DEVICES SCAN", "[GUI] MANUAL DX DEVICES SCAN", "[GUI] MANUAL ASIO DEVICES SCAN"};
    // `driver` indexes the table directly, so the three driver numbers must be 0, 1 and 2 in the
    // order MME, DX, ASIO.
    TDELWIN::LogInfo(kLogLines[driver]);
    int failed = 0;
    if (driver == DRIVER_MME) failed = DetectMMEDevices();
    if (driver == DRIVER_DX) failed = DetectDXDevices();
    if (driver == DRIVER_ASIO) failed = DetectASIODevices(window_.Master());
    if (failed != 0) ScanProblem("Audio devices scan");
    // As after a change of driver type: the grids, the menus and the wave-engine sheet follow.
    dialog_.SheetAs<AudioDevicesSheet>(SHEET_AUDIO_DEVICES).Update(true);
  }

  bool IsOn(const char* item) { return window_.Items()[item].isChecked(); }

  void ShowOnAllMonitors(std::string_view text) {
    if (TZNGUI_ScreenDesk* desk = window_.ScreenDesk()) desk->Screens().ShowMessageOnAllMonitors(text);
  }

  void RestartMIDIEngine() {
    // Transport protocols from 2 on and every clock protocol but "None" listen to MIDI.
    const bool control_in = IsOn(kControlInput.item) && kd::Config().Get(cfg::SYNC_ControlInProtocol) >= 2;
    // Both answers are taken before anything is switched off and are used again at the end to
    // decide what to switch back on. A transport protocol of 1, for example, gives false, and the
    // transport input is left alone.
    const bool synchro_in = IsOn(kSynchroInput.item) && kd::Config().Get(cfg::SYNC_ClockInProtocol) != 0;
    ShowOnAllMonitors("RE-STARTING MIDI ENGINE...");
    int problems = 0;
    // A failed step is logged and counted but does not stop the sequence, so one faulty device
    // does not keep the other switches from being handled.
    auto step = [&problems](POWER_RESULT result, const char* error) {
      if (result != PR_OK) {
        TDELWIN::LogError(error);
        ++problems;
      }
    };
    if (control_in) step(kControlInput.off(window_), kControlInput.off_error);
    if (synchro_in) step(kSynchroInput.off(window_), kSynchroInput.off_error);
    for (const Switch& midi : kMIDISwitches)
      if (IsOn(midi.item)) step(midi.off(window_), midi.off_error);
    if (problems != 0) {
      window_.Notify(MBF_ICON_INFORMATION | MBF_OK, "There was a problem with the previous MIDI settings.",
                     "MIDI Engine Error");
    }
    // Blocks the GUI thread for a tenth of a second between closing the ports and opening them
    // again.
    QThread::msleep(100);
    // Each acts only when the configuration asks for it.
    for (size_t index : kMIDIEnableOrder)
      step(kMIDISwitches[index].on(window_), kMIDISwitches[index].on_error);
    // The two inputs come back in the reverse order of their switching off, after the MIDI ports
    // they listen to have been opened.
    if (synchro_in) step(kSynchroInput.on(window_), kSynchroInput.on_error);
    if (control_in) step(kControlInput.on(window_), kControlInput.on_error);
    if (problems != 0) {
      window_.Notify(
          MBF_ICON_WARNING | MBF_OK,
          "There is a problem with the MIDI engine.\r\n\r\nDouble-check the configuration and try again.",
          "MIDI Engine Error");
    }
  }

  void RestartSynchro() {
    kd::MasterCallback& master = window_.Master();
    ShowOnAllMonitors("SYNCHRO RESTART");
    // All four links go down before the first one comes up, so none still working with the old
    // settings runs beside one started with the new. The configuration has been written before
    // this is called.
    master(kd::MCB_DISABLE_CONTROL_INPUT, true);
    master(kd::MCB_DISABLE_CONTROL_OUTPUT, true);
    master(kd::MCB_DISABLE_SYNCHRO_INPUT, true);
    master(kd::MCB_DISABLE_SYNCHRO_OUTPUT, true);
    master(kd::MCB_ENABLE_CONTROL_INPUT);
    master(kd::MCB_ENABLE_CONTROL_OUTPUT);
    master(kd::MCB_ENABLE_SYNCHRO_INPUT);
    master(kd::MCB_ENABLE_SYNCHRO_OUTPUT);
  }

  void ApplyScreenSettings() {
    auto& general = dialog_.SheetAs<GeneralSheet>(SHEET_GENERAL);
    TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
    // The old file name must be read before ApplyGeneralSettings writes the new one; afterwards
    // the change could not be noticed.
    const std::string wallpaper_file = kd::Config().Get(cfg::GUI_ScreenWallpaperFilename);
    dialog_.ApplyGeneralSettings();
    // From here on the widgets are compared with the configuration and written by this method
    // itself. If ApplyGeneralSettings stored these values, the comparisons would find no
    // difference and the screens would not be updated.
    const uint32_t type = general.SelectedWallpaperType();
    if (wallpaper_file != kd::Config().Get(cfg::GUI_ScreenWallpaperFilename) ||
        type != kd::Config().Get(cfg::GUI_ScreenWallPaperType)) {
      kd::Config().Set(cfg::GUI_ScreenWallPaperType, type);
      // Each setting is stored before the desk acts on it. Without a desk the new value still goes
      // into the configuration.
      if (desk) desk->Screens().ReloadWallpapers();
    }
    if (general.cb_GEN_MULTIMON_SUPPORT->isChecked() != kd::Config().Get(cfg::GUI_MultiMonitorSupport)) {
      kd::Config().Set(cfg::GUI_MultiMonitorSupport, general.cb_GEN_MULTIMON_SUPPORT->isChecked());
      if (desk) desk->HandleRezChange();
    }
    // An empty selection gives -1. It is tested first, because as an unsigned number it would
    // become 4294967295 and look like a change.
    const int position = general.combo_GEN_SCRSELECT_POSITION->currentIndex();
    const bool position_changed =
        position >= 0 && static_cast<uint32_t>(position) != kd::Config().Get(cfg::GUI_ScrSelectorPosition);
    if (general.cb_GEN_MAX_SCREEN_GRID->isChecked() != kd::Config().Get(cfg::GUI_MaximizedScreenGrid) ||
        position_changed) {
      // Grid size and selector position are stored together, so changing both costs a single
      // rebuild.
      kd::Config().Set(cfg::GUI_MaximizedScreenGrid, general.cb_GEN_MAX_SCREEN_GRID->isChecked());
      if (position >= 0) kd::Config().Set(cfg::GUI_ScrSelectorPosition, static_cast<uint32_t>(position));
      if (desk) desk->RebuildMonitorObjects();
    }
    if (desk) desk->Screens().SetMessageDuration(kd::Config().Get(cfg::MUD_DisplayTime));
  }

  // Window and dialog are only referred to, so both must outlive this object.
  TZNGUI_MainMenu& window_;
  TZNGUI_ConfigMenu& dialog_;
  kd::forms::ModalResult result_ = kd::forms::kModalNone;
  CONNECTION_GRID document_grid_;
};

}  // namespace

void ApplyConfigDialog(TZNGUI_MainMenu& window, TZNGUI_ConfigMenu& dialog) {
  ConfigCinematic(window, dialog).Apply();
}

int RunConfigCinematic(TZNGUI_MainMenu& window, uint32_t sheet) {
  // Settings mode doubles as a lock: a second request while the dialog is up returns 0 and opens
  // nothing.
  if (window.Mode() == GM_SETTINGS) return 0;
  const GuiMode previous = window.EnterAppModalMode(GM_SETTINGS);
  TDELWIN::LogInfo("[GUI] BEGIN CONFIG CINEMATIC");
  // Saved before it is overwritten, so the normal way out can put it back.
  const QString status = window.StatusText();
  window.SetStatusText(QStringLiteral("Configuration in progress..."));
  int result = 0;
  try {
    TZNGUI_ConfigMenu dialog(window.CoreCallback(), window.Core());
    // ZN_NONE means no particular sheet was asked for, and the dialog keeps the one it opens with.
    if (sheet != ZN_NONE) dialog.ShowSheet(sheet);
    dialog.SheetAs<VSTSheet>(SHEET_VST).lbl_VST_PLUG_COUNT->setText(
        QStringLiteral("Plugin count: %1").arg(PluginCount(window.Core())));
    kd::forms::CenterOnPointerScreen(dialog);
    // Declared after the dialog it refers to, so it is destroyed before it.
    ConfigCinematic cinematic(window, dialog);
    // The body is empty because each call of Show does a whole round, from showing the dialog to
    // acting on the answer.
    while (cinematic.Show()) {
    }
    result = static_cast<int>(cinematic.Result());
  } catch (const std::exception& error) {
    // When the handler runs, the dialog has already been destroyed by unwinding, but the window is
    // still in settings mode. That mode must be left here too, or the check at the top would
    // refuse later calls. The status line keeps "Fatal error" instead of getting its old text
    // back.
    kd::LogFailure("FATAL ERROR - GUI CONFIG", error);
    window.Notify(MBF_ICON_ERROR | MBF_OK, "Severe error. Please send a bug report.", "Unexpected error");
    window.SetStatusText(QStringLiteral("Fatal error"));
    TDELWIN::LogInfo("[GUI] END CONFIG CINEMATIC");
    window.LeaveAppModalMode(previous);
    return 2;
  }
  TDELWIN::LogInfo("[GUI] END CONFIG CINEMATIC");
  window.LeaveAppModalMode(previous);
  window.SetStatusText(status);
  return result;
}
