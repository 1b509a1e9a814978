// The requests the window serves and the private messages it handles: posted from any thread, handled on
// the GUI thread in the order they came.
#include "gui/main/main_window.h"

#include <QCoreApplication>
#include <QMenuBar>

#include "base/config.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "gui/dialogs/midi/midi_effect_dialogs.h"
#include "gui/dialogs/midi/quick_midi_map_dialog.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/dialogs/presets/preset_requests.h"
#include "gui/main/hint_switch.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "modules/masters/master.h"

namespace cfg = kd::config;

bool TZNGUI_MainMenu::PostMessage(WindowMessageId id, uintptr_t first, uintptr_t second) noexcept {
  return messages_->Post({id, first, second});
}

void TZNGUI_MainMenu::PostRefusedReportsAgain() noexcept {
  if (livesets_) livesets_->RetryDroppedPosts();
  if (monitor_wake_owed_.exchange(false, std::memory_order_acq_rel) && !PostMessage(MSG_MHS_SELECTED))
    monitor_wake_owed_.store(true, std::memory_order_release);
}

// The pickers of ports, presets ports, note ports and clocks: the document's modules with the global ports
// and the marks of the ports that a mapping drives.
void TZNGUI_MainMenu::ServePickRequests() {
  const auto picker_source = [this]() -> std::optional<kd::picker::PICKER_SOURCE> {
    TZN_Document* document = core_ ? core_->Document() : nullptr;
    if (!document) return std::nullopt;
    kd::picker::PICKER_SOURCE source;
    source.modules = &document->modules;
    source.globalPort = [this](uint32_t index) { return core_callback_(kd::CCB_GET_GLOBAL_PORT, index); };
    source.keyboardMapped = [this](const TMod_CPORT& port) { return core_->KBDMapper().IsPortMapped(port); };
    source.midiMapped = [this](const TMod_CPORT& port) { return core_->MidiEngine().IsPortMapped(port); };
    return source;
  };
  // The question is a modal interaction: the GUI off and posted messages held, so that no module the tree
  // shows goes away while it is open.
  const auto pick = [this, picker_source](uint32_t selectable, uint32_t listed) -> PickedEntry {
    const auto source = picker_source();
    if (!source) return PickedEntry{};
    const kd::forms::ModalModeScope scope(this);
    TDELWIN::LogInfo("[GUI] MODULE LIST POPUP CINEMATIC");
    return kd::picker::PickModally(*source, selectable, listed, this);
  };
  core_callback_.Serve(kd::CCB_PICK_OWN_PORT, [this, picker_source](TModule* only_module) -> PickedEntry {
    const auto source = picker_source();
    if (!source) return PickedEntry{};
    const kd::forms::ModalModeScope scope(this);
    TDELWIN::LogInfo("[GUI] MODULE LIST POPUP CINEMATIC");
    return kd::picker::PickOwnPort(*source, only_module, this);
  });
  core_callback_.Serve(kd::CCB_PICK_HOOK_SLOT,
                       [pick] { return pick(PICK_MONITOR_HOOK_SLOTS, PICK_MONITOR_HOOK_SLOTS); });
  core_callback_.Serve(kd::CCB_PICK_HOOK_LIST,
                       [pick] { return pick(PICK_HOOK_LIST, PICK_MONITOR_HOOK_SLOTS); });
  core_callback_.Serve(kd::CCB_PICK_PORT, pick);
  core_callback_.Serve(kd::CCB_PICK_PRESETS_PORT,
                       [pick] { return pick(PICK_PRESETS_PORT, PICK_PRESETS_PORT); });
  core_callback_.Serve(kd::CCB_PICK_NOTE_PORT, [pick] { return pick(PICK_NOTE_PORTS, PICK_NOTE_PORTS); });
  core_callback_.Serve(kd::CCB_PICK_CLOCK, [pick] { return pick(PICK_INTERNAL_CLOCK, PICK_INTERNAL_CLOCK); });
}

void TZNGUI_MainMenu::ServeRequests() {
  core_callback_.Serve(kd::CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) { ShowMessageBox(box); });
  core_callback_.Serve(kd::CCB_REMOVE_KEYBOARD_HOOK, [this] { RemoveKeyboardHook(); });
  // A control's drag switches the hints off until it ends.
  auto* hints = new HintSwitch(this);
  core_callback_.Serve(kd::CCB_HIDE_HINTS, [hints] { hints->SetShown(false); });
  core_callback_.Serve(kd::CCB_SHOW_HINTS, [hints] { hints->SetShown(true); });
  // A text field gives the keys back when it loses the focus: only where the screens' keys act at all.
  core_callback_.Serve(kd::CCB_INSTALL_KEYBOARD_HOOK, [this] {
    if (mode_ == GM_EDIT || mode_ == GM_EDIT_MENU) InstallKeyboardHook();
  });
  kd::presets::ServePresetRequests(core_callback_, master_, [this]() -> TZN_MetaSequencer* {
    return core_ ? &core_->MetaSequencer() : nullptr;
  });
  InstallMidiEffectEditor(core_callback_, this);
  core_callback_.Serve(kd::CCB_QUICK_MIDI_MAP, [this](TMod_CPORT& port) {
    if (core_) RunQuickMidiMap(core_->MidiEngine(), core_callback_, port, this);
  });
  ServePickRequests();
  master_.Serve(kd::MCB_NOTIFY_WE_START, [this] { PostMessage(MSG_WE_START); });
  master_.Serve(kd::MCB_NOTIFY_WE_STOP, [this] { PostMessage(MSG_WE_STOP); });
  // A message the full queue dropped is not pending: the next notification posts again.
  master_.Serve(kd::MCB_NOTIFY_WE_RESET, [this] {
    if (!reset_pending_.exchange(true, std::memory_order_acq_rel) &&
        !PostMessage(MSG_WE_RESET, engine_restarts_.load(std::memory_order_acquire)))
      reset_pending_.store(false, std::memory_order_release);
  });
  master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { PostMessage(MSG_WE_FAIL); });
  // A panel's request (a delay tool's SET): the engine is reset as after its own reset report.
  core_callback_.Serve(kd::CCB_REQUEST_ENGINE_RESET, [this] { master_(kd::MCB_NOTIFY_WE_RESET); });
  // A plug-in that reports a new latency, from any thread: the same reset.
  core_callback_.Serve(kd::CCB_REQUEST_ENGINE_RESET_2, [this] { master_(kd::MCB_NOTIFY_WE_RESET); });
  master_.Serve(kd::MCB_NOTIFY_MODULE_FAIL, [this] { PostMessage(MSG_PATCH_FAIL); });
  master_.Serve(kd::MCB_NOTIFY_CPU_OVERLOAD, [this] {
    if (!overload_pending_.exchange(true, std::memory_order_acq_rel) && !PostMessage(MSG_CPU_OVERLOAD))
      overload_pending_.store(false, std::memory_order_release);
  });
  master_.Serve(kd::MCB_NOTIFY_MIDI_FAIL, [this](uint32_t device) { PostMessage(MSG_MIDI_FAIL, device); });
  master_.Serve(kd::MCB_NOTIFY_MIDI_XRUN, [this] { PostMessage(MSG_MIDI_XRUN); });
  // The engine counts and logs its x-runs itself; the window has nothing to add.
  master_.Serve(kd::MCB_REPORT_INPUT_XRUN, [] {});
  master_.Serve(kd::MCB_REPORT_OUTPUT_XRUN, [] {});
  core_callback_.Serve(kd::CCB_NOTIFY_GUI_SELECTED, [this](TModule* module, TMod_GUI*) {
    PostMessage(MSG_GUI_SELECTED, reinterpret_cast<uintptr_t>(module));
  });
  master_.Serve(kd::MCB_NOTIFY_GUI_REFRESH, [this] { PostMessage(MSG_GUI_REFRESH); });
  // A module's choice of monitor source, made on the audio thread (a console's listen keys): the latest one
  // waits for the GUI thread, which one message wakes. The module's port keeps the key's press, so that the
  // same press again would ask for nothing: a wake the full queue refused is posted again after the next
  // block, and the choice waits for it.
  core_callback_.Serve(kd::CCB_NOTIFY_MHS_SELECTED, [this](MONITOR_HOOK_SLOT* slot) {
    if (!slot || monitor_request_.exchange(slot, std::memory_order_acq_rel)) return;
    if (!PostMessage(MSG_MHS_SELECTED)) monitor_wake_owed_.store(true, std::memory_order_release);
  });
  master_.Serve(kd::MCB_SHOW_STATUS_TEXT, [this](std::string_view text) {
    SetStatusText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  });
}

void TZNGUI_MainMenu::HandleMessage(const WindowMessage& message) {
  switch (message.id) {
    case MSG_STARTUP_DONE:
      HandleZNVMessage();
      break;
    case MSG_WE_RESET:
      // Held while a dialog runs: the settings dialog may have restarted the engine meanwhile.
      HandleWEResetMessage(static_cast<uint32_t>(message.first));
      break;
    case MSG_LIVESET_PRESELECT:
      livesets_->OnPreselectMessage(static_cast<uint32_t>(message.first));
      break;
    case MSG_LIVESET_SELECT: {
      const BusyScope busy(*this);
      livesets_->OnSelectMessage(static_cast<uint32_t>(message.first));
    } break;
    case MSG_PATCH_FAIL:
      HandlePatchFailMessage();
      break;
    case MSG_CPU_OVERLOAD:
      HandleCPUOverloadMessage();
      break;
    case MSG_MIDI_XRUN:
      if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors("MIDI OUTPUT OVERLOAD");
      TDELWIN::LogWarning("MIDI OUTPUT OVERLOAD");
      break;
    case MSG_MIDI_FAIL:
      if (screen_desk_)
        screen_desk_->Screens().ShowMessageOnAllMonitors("MIDI OUTPUT FAILED - TRYING TO RESTART");
      TDELWIN::LogUXError("MIDI OUTPUT THREAD FAILED");
      if (core_) core_->MidiEngine().RespawnWorker();
      break;
    case MSG_WE_START:
      master_(kd::MCB_ENABLE_AUDIO, false);
      break;
    case MSG_WE_STOP:
      master_(kd::MCB_DISABLE_AUDIO, false);
      break;
    case MSG_GUI_REFRESH:
      master_(kd::MCB_GUI_REFRESH_TICK);
      break;
    case MSG_MHS_SELECTED:
      HandleMHSSelectedMessage();
      break;
    case MSG_MODULE_CREATE:
      patch_menus_->CreatePostedModule(message.first, message.second);
      break;
    case MSG_SCREEN_SELECT:
      if (screen_desk_) screen_desk_->HandleScreenSelectMessage();
      break;
    case MSG_WE_FAIL:
      if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors("DSP ERROR");
      ReportPowerResult(PR_ENGINE_ERROR, true);
      break;
    case MSG_GUI_SELECTED: {
      // The module may have gone since it was posted.
      auto* module = reinterpret_cast<TModule*>(message.first);
      TZN_Document* document = core_ ? core_->Document() : nullptr;
      if (module && document && document->modules.Contains(module)) {
        // The panel is not carried along: it may have gone too. The module's own, as it is now.
        if (screen_desk_) {
          screen_desk_->FocusModule(*module);
        } else {
          core_callback_(kd::CCB_FOCUS_MODULE, *module, nullptr);
        }
      }
      break;
    }
    default:
      break;
  }
}

void TZNGUI_MainMenu::HandleZNVMessage() {
  // The start-up check ran before, once per start; an update it accepted closes the program (the GUI is
  // enabled first, so that a cancelled close leaves it usable).
  const bool restart = kd::Config().RunTime().start_updater;
  EnableGUI(true);
  menuBar()->setVisible(true);
  if (screen_desk_) screen_desk_->FinishStartUp();
  // A file opened at start-up (the command line's) has told its own outcome.
  if (!status_from_file_) SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[GUI] READY");
  if (restart) close();
}

void TZNGUI_MainMenu::HandleWEResetMessage(uint32_t restarts_when_asked) {
  if (restarts_when_asked == engine_restarts_.load(std::memory_order_acquire) && mode_ != GM_SETTINGS) {
    if (!master_(kd::MCB_RESTART_WAVE_ENGINE, false)) TDELWIN::LogError("WAVE ENGINE DEFERRED RESET FAILED");
  }
  reset_pending_.store(false, std::memory_order_release);
}

void TZNGUI_MainMenu::HandleMHSSelectedMessage() {
  MONITOR_HOOK_SLOT* slot = monitor_request_.exchange(nullptr, std::memory_order_acq_rel);
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (!slot || !document) return;
  // The module that asked may have gone since: only a tap point of the document's modules is taken.
  for (const auto& element : document->modules) {
    if (!element->module) continue;
    for (const auto& owned : element->module->hookSlots) {
      if (owned.get() == slot) {
        core_callback_(kd::CCB_SOLO_MONITOR_SOURCE, slot);
        return;
      }
    }
  }
}

void TZNGUI_MainMenu::HandlePatchFailMessage() {
  TZN_Document* document = core_ ? core_->Document() : nullptr;
  TMaster* master = document ? document->master : nullptr;
  TModule* failed = master ? master->FailedModule() : nullptr;
  // The record may name a module that has gone since.
  if (failed && !document->modules.Contains(failed)) failed = nullptr;
  const std::string name = failed ? failed->identity.name : "Internal DSP chain";
  if (core_ && core_->InPerformanceMode()) {
    if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors("FAILURE: " + name);
  } else {
    Ask(MBF_ICON_ERROR | MBF_OK,
        "The following module failed :\r\n\r\n" + name + "\r\n\r\nModule has been disabled.",
        "Audio Processing Error");
  }
  // Audio goes on without it.
  if (failed && failed != master && core_->Document() == document && document->modules.Contains(failed)) {
    failed->PowerOff();
    PatchBay().RefreshActiveStates();
  }
}

void TZNGUI_MainMenu::HandleCPUOverloadMessage() {
  if (kd::Config().Get(cfg::CPU_OverloadProtection)) {
    if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors("CPU OVERLOAD PROTECTION");
    QCoreApplication::processEvents();
    master_(kd::MCB_POWER_OFF, false);
  }
  overload_pending_.store(false, std::memory_order_release);
}
