// Audio power: the document connected to the current wave engine and disconnected from it, the engine
// started, stopped and rebuilt, what each outcome means to the user, and the whole power sequence in its
// fixed orders. GUI thread only.
#include <chrono>
#include <thread>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/metronome/metronome_window.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/dialogs/settings/settings_flags.h"
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"
#include "gui/forms/message_box.h"
#include "gui/main/main_window.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/sync/sync_input.h"
#include "modules/masters/master.h"

namespace {

// Turns a step that the guard had to break off into PR_FAILED, so the callers below deal with one
// kind of failure only. PR_FAILED gets no box from ReportPowerResult.
POWER_RESULT Guarded(const char* what, const std::function<POWER_RESULT()>& step) {
  return kd::GuardedStepOr(what, step, PR_FAILED);
}

// The streams switched off before audio, in this order; through the requests, which the window serves.
const std::function<int(kd::MasterCallback&, bool)> kStreamsOff[] = {
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_SYNCHRO_INPUT, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_CONTROL_INPUT, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_SYNCHRO_OUTPUT, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_CONTROL_OUTPUT, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_FEEDBACK, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_FILTERS, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_ROUTING, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_CLOSE_MIDI_INPUT, f); },
    [](kd::MasterCallback& m, bool f) { return m(kd::MCB_CLOSE_MIDI_OUTPUT, f); },
};

// PowerOn waits out this time in slices, and serves a refresh tick before each slice. With ticks
// that take no time the passes begin at 0, 30, ... 480 ms: at most 17 passes, ending at about 510
// ms.
constexpr auto kSettleTime = std::chrono::milliseconds(500);
constexpr auto kSettleStep = std::chrono::milliseconds(30);

}  // namespace

// Binds the power requests to the methods below. The result codes travel as plain ints, and the
// callers in this file cast them back to POWER_RESULT, so a handler must return a value of that
// enumeration. The engine restart is the exception: it answers true or false.
void TZNGUI_MainMenu::ServePowerRequests() {
  core_callback_.Serve(kd::CCB_NOTIFY, [this](MESSAGE_BOX_PARAMS& box) { Notify(box); });
  // A quiet caller gets the result alone and must tell the user itself; RestartWaveEngine relies
  // on this, so that a failure inside a restart is not reported twice.
  master_.Serve(kd::MCB_ENABLE_AUDIO, [this](bool quiet) -> int {
    const POWER_RESULT result = EnableAudio();
    if (!quiet) ReportPowerResult(result, true);
    return result;
  });
  master_.Serve(kd::MCB_DISABLE_AUDIO, [this](bool force) -> int { return DisableAudio(force); });
  // The pause holds up the GUI thread for 100 ms before the restart begins. The answer is true for
  // PR_OK alone; the reason for a failure goes to the user and not to the caller.
  master_.Serve(kd::MCB_RESTART_WAVE_ENGINE, [this](bool quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return RestartWaveEngineReported(quiet, true) == PR_OK;
  });
  // There is no quiet form of this request: a failed power-on is reported here, after PowerOn has
  // already tried to take back what it had switched on.
  master_.Serve(kd::MCB_POWER_ON, [this]() -> int {
    const POWER_RESULT result = PowerOn();
    if (result != PR_OK) ReportPowerResult(result, true);
    return result;
  });
  master_.Serve(kd::MCB_POWER_OFF, [this](bool force) -> int { return PowerOff(force); });
}

// In performance mode only the caption is shown and the text is dropped, so a caption must make
// sense without its text. The default button must also be an answer that can be given unattended:
// the stop time-out question in DisableAudio has MBF_DEFAULT_2, so on stage it is answered with no
// and does not retry over and over.
void TZNGUI_MainMenu::Notify(MESSAGE_BOX_PARAMS& box) {
  if (core_ && core_->InPerformanceMode()) {
    SetStatusText(QString::fromStdString(box.Caption));
    if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors(box.Caption);
    // No box on stage: the answer is that of the box's default button.
    box.Answer = GetMessageBoxDefaultResult(box.Flags);
    return;
  }
  ShowMessageBox(box);
}

int32_t TZNGUI_MainMenu::Notify(uint32_t flags, const std::string& text, const std::string& caption) {
  MESSAGE_BOX_PARAMS box;
  box.Flags = flags;
  box.Text = text;
  box.Caption = caption;
  Notify(box);
  return box.Answer;
}

// ---- The document and the engine ----

POWER_RESULT TZNGUI_MainMenu::PreConnectDocument() {
  // First half of connecting: translates the core's codes into power results. Only the unexpected
  // code shows a box here, because PR_FAILED stays silent in ReportPowerResult; the other codes
  // are left for the caller to report.
  return Guarded("GUI PRE-CONNECT", [this] {
    const int core = core_->PreConnect();
    // Done whatever PreConnect answered, before its result is looked at.
    if (live_console_) live_console_->BindClock();
    switch (core) {
      case CORE_OK:
        return PR_OK;
      case CORE_SAMPLES_ERROR:
        return PR_COMPONENT_FAILED;
      case CORE_PATCH_ERROR:
        return PR_PATCH_PROBLEM;
      case CORE_BAD_MAPPING:
        return PR_BAD_DEVICE_MAPPING;
      case CORE_DEVICE_ERROR:
        return PR_ENGINE_ERROR;
      case CORE_NOTHING_TO_RUN:
        return PR_NO_AUDIO_PATCH;
      case CORE_NO_MASTER:
        return PR_NO_MASTER;
      default:
        TDELWIN::LogError("DOCUMENT NOT CONNECTED");
        Notify(MBF_ICON_ERROR | MBF_OK, "An unexpected error occurred while pre-connecting the document.",
               "Unexpected pre-connection error");
        return PR_FAILED;
    }
  });
}

// Second half of connecting, run by EnableAudio only after PreConnectDocument returned PR_OK. It
// is what sets connected_, the flag by which EnableAudio decides whether to connect at all.
POWER_RESULT TZNGUI_MainMenu::ConnectDocument() {
  return Guarded("GUI CONNECT", [this] {
    switch (core_->Connect()) {
      case CORE_OK:
        connected_ = true;
        return PR_OK;
      case CORE_PATCH_ERROR:
        return PR_PATCH_PROBLEM;
      case CORE_MONITOR_ERROR:
        return PR_MONITOR_PROBLEM;
      case CORE_NOTHING_TO_RUN:
        // The document counts as connected here although the result is not PR_OK. EnableAudio
        // stops on this result without starting the engine; when PowerOn was the caller, its
        // PowerOff then goes on to disconnect.
        connected_ = true;
        return PR_NO_AUDIO_PATCH;
      case CORE_NO_MASTER:
        return PR_NO_MASTER;
      default:
        TDELWIN::LogError("DOCUMENT NOT CONNECTED");
        Notify(MBF_ICON_ERROR | MBF_OK, "An unexpected error occurred while connecting the document.",
               "Unexpected connection error");
        return PR_FAILED;
    }
  });
}

POWER_RESULT TZNGUI_MainMenu::DisconnectDocument(bool ignore_errors) {
  // A guarded failure gives -1, which matches no case below and so ends in the default branch with
  // its box and PR_FAILED.
  const int core = kd::GuardedStepOr(
      "GUI DISCONNECT", [&] { return core_->Disconnect(ignore_errors); }, -1);
  // Cleared before the outcome is examined, so even a failed disconnection makes the next
  // EnableAudio go through both connection steps again.
  connected_ = false;
  switch (core) {
    case CORE_OK:
      return PR_OK;
    // The disconnection went through with errors passed over. This is still not PR_OK: a
    // DisableAudio without force hands it on as a failure, one with force notes it and carries on.
    case 1:
      return PR_ERRORS_IGNORED;
    case CORE_PATCH_ERROR:
      TDELWIN::LogError("PROBLEM WITHIN THE GRAPH");
      return PR_COMPONENT_FAILED;
    case CORE_DEVICE_ERROR:
      if (TWaveEngine* engine = core_->Engine()) {
        Notify(MBF_ICON_WARNING | MBF_OK,
               "The wave engine returned the following error :\r\n\r\n" +
                   GetWaveEngineErrorText(engine->LastError(), true),
               "Wave engine error");
      }
      return PR_ENGINE_ERROR;
    default:
      TDELWIN::LogError("DOCUMENT NOT DISCONNECTED");
      Notify(MBF_ICON_ERROR | MBF_OK, "An unexpected error occurred while disconnecting the document.",
             "Unexpected disconnection error");
      return PR_FAILED;
  }
}

// Connects the document if needed, powers the master, starts the screen refresh and then the
// engine, and only after a successful start tells the windows. Each early return hands back a
// result without reporting it, apart from the boxes shown on the spot; reporting is up to the
// caller.
POWER_RESULT TZNGUI_MainMenu::EnableAudio() {
  // Cleared first and set again only once the engine runs, so that every failing path leaves the
  // item unchecked.
  items_->SetChecked("mit_ENABLE_AUDIO", false);
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!document) return PR_FAILED;
  bool retried = false;
  // Runs twice at most: the second pass comes only after the engine was rebuilt because its thread
  // did not answer.
  for (;;) {
    if (!connected_) {
      if (const POWER_RESULT pre = PreConnectDocument(); pre != PR_OK) return pre;
      if (const POWER_RESULT connected = ConnectDocument(); connected != PR_OK) return connected;
    }
    // Fetched anew on each pass, since the restart below replaces the engine and a pointer kept
    // from the first pass would be stale.
    TWaveEngine* engine = core_->Engine();
    if (!engine || !connected_) return PR_FAILED;
    if (document->master && document->master->PowerOn() != 0) {
      Notify(MBF_ICON_WARNING | MBF_OK, "Could not enable audio.", "Power-on error");
      TDELWIN::LogInfo("[ERROR] COULD NOT ENABLE AUDIO");
      return PR_COMPONENT_FAILED;
    }
    core_->ApplySystemTuning();
    if (screen_desk_) {
      TZNGUI_MetaScrSelect& screens = screen_desk_->Screens();
      screens.SetCore(core_);
      screens.StartGUIRefresh(screens.ChooseRefreshMode());
    }
    const uint32_t started = engine->Start();
    // An engine that runs already counts as a success, so a repeated request simply brings the
    // check mark and the windows up to date.
    if (started == WE_OK || started == WE_ALREADY_RUNNING) {
      items_->SetChecked("mit_ENABLE_AUDIO", true);
      if (screen_desk_) {
        const TModule* focused = document->focused;
        // Active when no module has the focus or the focused one is powered; inactive only for a
        // focused module whose power is off.
        screen_desk_->Screens().SetDispatchSelectorActive(!focused || focused->powered.load());
      }
      if (presets_popup_) presets_popup_->PowerOn();
      if (snapshots_popup_) snapshots_popup_->PowerOn();
      if (monitor_window_) monitor_window_->PowerOn();
      if (virtual_keyboard_) virtual_keyboard_->PowerOn();
      if (recorder_window_) recorder_window_->PowerOn();
      if (live_console_) {
        live_console_->PowerOn();
        const TZN_SyncInput& sync = core_->SyncInput();
        live_console_->TransportBar().UpdateButtonStates(sync.UsesMIDIClockIn(), sync.UsesMTCIn(),
                                                         sync.UsesMIDIControlIn());
      }
      if (metronome_window_) metronome_window_->PowerOn();
      PatchBay().RefreshActiveStates();
      patch_menus_->PopupItem("mit_PB_MASTER_ENABLE_POWER").setText(QStringLiteral("Disable power"));
      return PR_OK;
    }
    // The restart's own result is not used; the next pass judges by what it finds. Disabling audio
    // inside the restart clears connected_, so that pass connects the document to the new engine.
    // If the thread is still not alive then, retried is set, and the box and PR_ENGINE_ERROR
    // follow.
    if (started == WE_THREAD_NOT_ALIVE && !retried) {
      retried = true;
      RestartWaveEngine(false);
      continue;
    }
    if (started == WE_THREAD_NOT_ALIVE) {
      Notify(MBF_ICON_ERROR | MBF_OK, "Wave engine thread is not responding.",
             "Unexpected wave engine error");
    }
    // Stores the start code in the engine, because PR_ENGINE_ERROR carries no detail and
    // ReportPowerResult reads the cause from LastError.
    if (TWaveEngine* current = core_->Engine()) current->SetLastError(started);
    return PR_ENGINE_ERROR;
  }
}

// Takes audio down from the engine outwards: engine, windows, refresh, master, document. Without
// force the first failure returns at once and leaves the later steps undone, the check mark
// included; with force every step runs and failures only turn the result into PR_ERRORS_IGNORED.
// Having no engine counts as already off.
POWER_RESULT TZNGUI_MainMenu::DisableAudio(bool force) {
  if (!core_ || !core_->Engine()) return PR_OK;
  bool ignored = false;
  // With force a time-out is passed over and the shutdown goes on. Without it, a refusal to retry
  // returns before any window, the master or the document has been touched.
  if (core_->StopEngine() == WE_TIME_OUT && !force) {
    if (Notify(MBF_ICON_WARNING | MBF_YES_NO | MBF_DEFAULT_2, "The operation timed out. Retry?",
               "Wave engine stop time-out") == MBA_YES) {
      // The retry is a fresh call through the request, whose result replaces this one; nothing
      // after this line runs in the outer call.
      return static_cast<POWER_RESULT>(master_(kd::MCB_DISABLE_AUDIO, false));
    }
    return PR_FAILED;
  }
  if (live_console_) live_console_->PowerOff();
  if (presets_popup_) presets_popup_->PowerOff();
  if (snapshots_popup_) snapshots_popup_->PowerOff();
  if (monitor_window_) monitor_window_->PowerOff();
  if (virtual_keyboard_) virtual_keyboard_->PowerOff();
  if (recorder_window_) recorder_window_->PowerOff();
  if (metronome_window_) metronome_window_->PowerOff();
  if (screen_desk_) screen_desk_->Screens().StopIndependentRefresh();
  core_->CpuWatch().ResetLoad();
  TZN_Document* document = core_->Document();
  if (document && document->master && document->master->PowerOff() != 0) {
    TDELWIN::LogInfo("[ERROR] COULD NOT DISABLE AUDIO");
    if (!force) {
      Notify(MBF_ICON_WARNING | MBF_OK, "Could not disable audio.", "Power-off error");
      return PR_COMPONENT_FAILED;
    }
    ignored = true;
  }
  // The force flag doubles as permission for the core to ignore errors while it disconnects.
  if (const POWER_RESULT disconnected = DisconnectDocument(force); disconnected != PR_OK) {
    if (!force) return disconnected;
    ignored = true;
  }
  items_->SetChecked("mit_ENABLE_AUDIO", false);
  // Without audio the focus frame shows its active look whatever the module's power.
  if (screen_desk_) screen_desk_->Screens().SetDispatchSelectorActive(true);
  PatchBay().RefreshActiveStates();
  patch_menus_->PopupItem("mit_PB_MASTER_ENABLE_POWER").setText(QStringLiteral("Enable power"));
  return ignored ? PR_ERRORS_IGNORED : PR_OK;
}

// Rebuilds the engine for the document and starts it again only if it was running. It goes through
// the audio requests and not the power ones, so the MIDI and synchro streams are not switched
// here. With no document or no engine there is nothing to rebuild, and the answer is PR_OK.
POWER_RESULT TZNGUI_MainMenu::RestartWaveEngine(bool quiet) {
  // Counted before any check, so calls that turn out to have nothing to do are counted as well.
  engine_restarts_.fetch_add(1, std::memory_order_acq_rel);
  return Guarded("GUI RESET WAVE ENGINE", [this, quiet] {
    if (!core_ || !core_->Document()) return PR_OK;
    TDELWIN::LogInfo("-TRACEZZ-");
    TWaveEngine* engine = core_->Engine();
    if (!engine) return PR_OK;
    // Must be read before audio is disabled below, since that stops the engine.
    const bool was_running = engine->IsRunning();
    if (was_running && !quiet && screen_desk_)
      screen_desk_->Screens().ShowMessageOnAllMonitors("RE-STARTING WAVE ENGINE...");
    // A configuration that could not be saved is reported but does not hold up the restart.
    if (engine->EndConfig(true) != WE_OK) {
      TDELWIN::LogUXError("COULD NOT SAVE WAVE ENGINE CONFIG");
      Notify(MBF_ICON_ERROR | MBF_OK, "Could not save engine config !", "Engine config save error");
    }
    // The document has to be off the old engine before that engine is destroyed. If disabling
    // fails, the old engine is kept and the result goes back to the caller.
    if (const int disabled = master_(kd::MCB_DISABLE_AUDIO, false); disabled != PR_OK) {
      return static_cast<POWER_RESULT>(disabled);
    }
    // From here on the local engine pointer must not be used; the core is asked again for the
    // current one.
    core_->WaveEngines().DestroyEngine();
    const int created = core_->CreateMatchingWaveEngine();
    if (created == TZN_MetaWaveEngine::kFailed) {
      TDELWIN::LogUXError("COULD NOT CREATE MATCHING WAVE ENGINE");
      Notify(MBF_ICON_ERROR | MBF_OK, "Could not create a matching wave engine.", "Unexpected Error");
      return PR_FAILED;
    }
    // No engine was created, yet creation did not fail outright. No box is shown here;
    // ReportPowerResult deals with PR_ENGINE_ERROR, also when there is no engine left to ask.
    if (created != TZN_MetaWaveEngine::kCreated) return PR_ENGINE_ERROR;
    if (was_running) {
      // Quiet, so that the handler does not report: the result is returned and the outer caller
      // tells the user once.
      if (const int enabled = master_(kd::MCB_ENABLE_AUDIO, true); enabled != PR_OK) {
        return static_cast<POWER_RESULT>(enabled);
      }
    }
    return PR_OK;
  });
}

// A restart after an edit, a device change or an engine's own request may leave the engine stopped (the new
// window of channels does not fit the device, say). That is told as a failed power-on is: the power goes off,
// so that the power switches and the streams show what the engine does, and the user learns why, once.
POWER_RESULT TZNGUI_MainMenu::RestartWaveEngineReported(bool quiet, bool offer_settings) {
  // Asks the core each time it is called, because the restart in between may have replaced the
  // engine or left none.
  const auto running = [this] { return core_ && core_->Engine() && core_->Engine()->IsRunning(); };
  const bool was_running = running();
  const POWER_RESULT result = RestartWaveEngine(quiet);
  if (result == PR_OK) return result;
  // Only a restart that brought down a running engine switches the power off here; if the engine
  // was stopped before, this line leaves the power state alone.
  if (was_running && !running()) PowerOff(false);
  ReportPowerResult(result, offer_settings);
  return result;
}

// Explains a failed result to the user. The configuration and patch problems end in the switch
// with a box and perhaps the settings. Only PR_ENGINE_ERROR goes past it, where the engine's last
// error picks the message and the power is switched off afterwards.
void TZNGUI_MainMenu::ReportPowerResult(POWER_RESULT result, bool offer_settings) {
  uint32_t code = WE_OK;
  if (result == PR_ENGINE_ERROR) {
    TWaveEngine* engine = core_ ? core_->Engine() : nullptr;
    // A restart that could not make an engine leaves none to ask: nothing more is said, and power goes off.
    if (!engine) {
      PowerOff(false);
      return;
    }
    code = engine->LastError();
    // An engine with no recorded error gives nothing to explain: the report ends without a box and
    // without touching the power.
    if (code == WE_OK) return;
    // A server that has gone is not a matter of the settings.
    if ((code == WE_INVALID_DEVICE || code == WE_INVALID_CHANNELS) && !engine->DriverLoss())
      result = PR_BAD_DEVICE_MAPPING;
    // Recasting the result sends the code to a case of the switch, which returns without switching
    // power off. WE_INVALID_CHANNELS with no driver loss, for example, becomes
    // PR_BAD_DEVICE_MAPPING and leads to the audio device sheet, while the same code with a driver
    // loss stays an engine error.
    if (code == WE_MIDI_START) result = PR_MIDI_PROBLEM;
  }
  // The settings at the sheet that can mend the problem, when offered.
  const auto settings = [this, offer_settings](uint32_t sheet) {
    if (offer_settings) ConfigCinematic(sheet);
  };
  switch (result) {
    case PR_BAD_DEVICE_MAPPING:
      Ask(MBF_ICON_INFORMATION | MBF_OK,
          "There seems to be a problem with the current audio settings.\r\n\r\nPlease (re)configure the "
          "audio "
          "device mappings properly, and check that all channels needed for the current document are "
          "properly "
          "mapped, including the dedicated monitoring channels, if any.",
          "Audio Channel Mappings");
      TDELWIN::LogInfo("[ERROR] INCORRECT AUDIO DEVICE MAPPINGS");
      settings(kd::settings::SHEET_AUDIO_DEVICES);
      return;
    case PR_MONITOR_PROBLEM:
      Ask(MBF_ICON_INFORMATION | MBF_OK,
          "There seems to be a problem with the current audio monitor settings.\r\n\r\nPlease make sure that "
          "enough audio channels are available when using the monitor in dedicated mode.",
          "Audio Monitor Problem");
      TDELWIN::LogError("PROBLEM WITH THE AUDIO MONITOR");
      settings(kd::settings::SHEET_MONITOR);
      return;
    case PR_MIDI_PROBLEM:
      Ask(MBF_ICON_WARNING | MBF_OK,
          "There seems to be a problem with the MIDI devices.\r\n\r\nPlease try to solve the problem and try "
          "again.",
          "MIDI Problem");
      TDELWIN::LogError("PROBLEM WITH THE MIDI BRAIN");
      settings(kd::settings::SHEET_MIDI_DEVICES);
      return;
    case PR_NO_AUDIO_PATCH:
      Ask(MBF_ICON_INFORMATION | MBF_OK,
          "The current document will not produce any sound. You need to connect something to the master "
          "module.",
          "No-audio patch");
      TDELWIN::LogWarning("NO-AUDIO PATCH");
      return;
    case PR_PATCH_PROBLEM:
      Ask(MBF_ICON_WARNING | MBF_OK,
          "There seems to be an internal problem with the patch. Operation could not be completed.\r\n\r\n"
          "Please contact technical support.",
          "Patch Problem");
      TDELWIN::LogError("PROBLEM WITH THE AUDIO PATCH");
      return;
    case PR_NO_MASTER:
      Ask(MBF_ICON_INFORMATION | MBF_OK,
          "To enable power you need to add a master module to your patch first.", "No master module");
      return;
    case PR_ENGINE_ERROR:
      break;
    // The remaining results, PR_FAILED and PR_COMPONENT_FAILED among them, add no box here;
    // several of the steps that return them have already shown their own.
    default:
      return;
  }
  const TWaveEngine* engine = core_ ? core_->Engine() : nullptr;
  if (const char* loss = engine && result == PR_ENGINE_ERROR ? engine->DriverLoss() : nullptr) {
    // Not a fault of the program: the sound server went away. Power goes off below, and on again restarts
    // the engine once the server is back.
    Ask(MBF_ICON_ERROR | MBF_OK,
        "The wave engine returned the following error :\r\n\r\nCallback not called anymore, driver probably "
        "dead.\r\n\r\n" +
            std::string(loss) +
            "\r\n\r\nPower has been switched off. Once the server runs again, switch power on to restart "
            "the engine.",
        "Wave Engine Error");
  } else if (code == WE_UNEXPECTED || code == WE_THREAD_NOT_ALIVE) {
    // Without a support address the request ends there rather than naming nobody.
    const std::string address = kd::Config().Get(kd::config::CORE_SupportMailAddress);
    Ask(MBF_ICON_ERROR | MBF_OK,
        "The WaveEngine failed.\r\n\r\n" + (address.empty() ? std::string("Please send a bug report.")
                                                            : "Please send a bug report to: " + address),
        "Bad news...");
  } else if (code == WE_DSP_PROCESSING) {
    // The failed module is looked up while the document is still powered, before PowerOff below.
    // Without a master or a failed module the message names the internal chain instead.
    const TMaster* master = core_->Document() ? core_->Document()->master : nullptr;
    const TModule* failed = master ? master->FailedModule() : nullptr;
    Ask(MBF_ICON_ERROR | MBF_OK,
        "The following module failed :\r\n\r\n" + (failed ? failed->identity.name : "Internal DSP chain") +
            "\r\n\r\nAudio processing has been halted.",
        "Audio Processing Error");
  } else {
    Ask(MBF_ICON_ERROR | MBF_OK,
        "The wave engine returned the following error :\r\n\r\n" + GetWaveEngineErrorText(code, true),
        "Wave Engine Error");
  }
  TDELWIN::LogInfo("[ERROR] PROBLEM WITH THE WAVE ENGINE");
  PowerOff(false);
  // Comes after the power-off, so the engine class is worked out and the settings open with the
  // failed engine already asked to stop.
  if (code == WE_INVALID_FORMAT && offer_settings && core_->Document()) {
    core_->WaveEngines().DetermineEngineClass(core_->EngineGrid());
    ConfigCinematic(kd::settings::SHEET_WAVE_ENGINES);
  }
}

// ---- The power sequence ----

POWER_RESULT TZNGUI_MainMenu::PowerOn() {
  return Guarded("PROBLEM WHILE ENABLING POWER", [this] {
    items_->SetChecked("mit_ENABLE_POWER", false);
    // What was switched on before the failure is undone, but the caller gets the result of
    // EnableAudio, since that holds the reason; the outcome of PowerOff is dropped.
    if (const POWER_RESULT audio = EnableAudio(); audio != PR_OK) {
      PowerOff(false);
      return audio;
    }
    // The engine settles before the devices and streams that follow it are switched on.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kSettleTime) {
      // The tick is sent only if someone serves it. This loop blocks the GUI thread, so the
      // refresh has to be driven from here during the wait.
      if (master_.Served(kd::MCB_GUI_REFRESH_TICK)) master_(kd::MCB_GUI_REFRESH_TICK);
      std::this_thread::sleep_for(kSettleStep);
    }
    // Silently, whatever they answer: what is not configured stays off, what fails is logged.
    EnableStreamsOnPower();
    items_->SetChecked("mit_ENABLE_POWER", true);
    return PR_OK;
  });
}

// Switches the streams off in the order of kStreamsOff and then the audio. With force it runs to
// the end and answers PR_OK, even where DisableAudio reports ignored errors.
POWER_RESULT TZNGUI_MainMenu::PowerOff(bool force) {
  return Guarded("PROBLEM WHILE DISABLING POWER", [this, force] {
    for (const auto& disable : kStreamsOff) {
      const int result = disable(master_, force);
      // Without force the first refusal ends the sequence. If the fifth entry, MIDI feedback,
      // fails, the four streams before it are off already, while the four after it and the audio
      // stay as they were and the power item keeps its check mark.
      if (!force && result != PR_OK) return static_cast<POWER_RESULT>(result);
    }
    const POWER_RESULT audio = DisableAudio(force);
    if (!force && audio != PR_OK) return audio;
    items_->SetChecked("mit_ENABLE_POWER", false);
    return PR_OK;
  });
}
