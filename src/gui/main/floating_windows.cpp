// The long-lived windows: created once after the core, registered with their View items and remembered
// places, released once at exit. GUI thread.
#include "gui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <filesystem>
#include <stdexcept>

#include "base/config.h"
#include "base/guard.h"
#include "core/zarnow.h"
#include "gui/console/console_requests.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/metronome/metronome_window.h"
#include "gui/dialogs/midi/midi_effect_dialogs.h"
#include "gui/dialogs/midi/midi_mapper_window.h"
#include "gui/dialogs/monitor/groups_dialog.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/dialogs/samples/sample_dialogs.h"
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"
#include "gui/forms/form.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/hover_menu.h"
#include "gui/main/key_filter.h"
#include "gui/main/module_popups.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_menus.h"
#include "gui/main/transport_key_filter.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/sync/sync_input.h"

void TZNGUI_MainMenu::SetErrorLogVisible(bool visible) {
  if (log_window_) log_window_->SetShown(visible);
}

void TZNGUI_MainMenu::PreCreateDialogs() {
  TDELWIN::LogInfo("[GUI] PRE-CREATING DIALOGS");
  const kd::MasterCallback::ServedBy serving_master(master_, this);
  const kd::CoreCallback::ServedBy serving_core(core_callback_, this);
  try {
    log_window_ = new TZNGUI_LogWindow(this);
    TDELWIN::SetWindowCallback(FW_ERROR_LOG, [this](uint32_t id, bool visible) {
      // The logs' listener calls from the GUI thread (the window reports its own showing and closing).
      OnFloatingWindowVisibilityChange(id, visible);
    });
    connect(log_window_->btn_MAIL, &QPushButton::clicked, this, [this] { SendErrorLogs(); });
    log_window_->btn_MAIL->setEnabled(true);
    kd::Config().StoreFloatingWindow(FW_ERROR_LOG, log_window_, &(*items_)["mit_VIEW_DELW"],
                                     [this](bool visible) { SetErrorLogVisible(visible); });
    TDELWIN::LogInfo("[SAM] CREATING EXTENDED OPEN AUDIO DIALOG...");
    try {
      if (core_) InstallSampleDialogs(core_->Samples());
    } catch (...) {
      TDELWIN::LogUXError("COULD NOT CREATE OPEN AUDIO DIALOG");
      throw std::runtime_error("Custom open audio dialog creation failed");
    }
    TDELWIN::LogInfo("[OK] OPEN AUDIO DIALOG CREATED");
    // The screens first: the floating windows below register with them.
    screen_desk_ = std::make_unique<TZNGUI_ScreenDesk>(*this, master_, core_callback_);
    CreatePresetPopups();
    CreateVirtualKeyboard();
    CreateTapWindows();
    CreateMetronomeWindow();
    // After the screens' own filter: the application calls the newest filter first.
    if (!key_filter_) key_filter_ = new TZNGUI_KeyFilter(*this);
    midi_mapper_ = std::make_unique<TZNGUI_MIDIMapper>();
    midi_mapper_->SetOwnerCallback(
        FW_MIDI_MAPPER, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
    midi_mapper_->SetSource(
        [this] { return core_ ? MidiMonitorViewOf(core_->MidiEngine()) : MIDI_MONITOR_VIEW{}; });
    kd::Config().StoreFloatingWindow(FW_MIDI_MAPPER, midi_mapper_.get(), &(*items_)["mit_VIEW_MIDI_MAPPER"],
                                     [this](bool visible) { midi_mapper_->SetShown(visible); });
    // The mapper's caption names its key: the key shows and hides it as its View item would, while the
    // item itself stays out of the menu.
    if (!midi_mapper_key_) {
      midi_mapper_key_ = new QAction(this);
      midi_mapper_key_->setObjectName(QStringLiteral("MidiMapperKey"));
      midi_mapper_key_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
      midi_mapper_key_->setShortcutContext(Qt::ApplicationShortcut);
      addAction(midi_mapper_key_);
      connect(midi_mapper_key_, &QAction::triggered, this, kd::forms::Guarded([this] {
                QAction& item = (*items_)["mit_VIEW_MIDI_MAPPER"];
                item.setChecked(!item.isChecked());  // as a click on the item leaves it
                OnViewItem("mit_VIEW_MIDI_MAPPER", FW_MIDI_MAPPER);
              }));
    }
    CreateLiveConsole();
    RegisterRefreshHandlers();
    CreateHoverMenu();

    HideDocumentMenus();
    patch_menus_->BuildMenus();
    popups_->BuildModulePopupMenu();
    popups_->BuildControlPopupMenu();
    modules_tree_->BuildModulesTree();
    ShowNavigationBars(false);
    // Items of features still unfinished in the product itself.
    for (const char* item :
         {"mit_VIEW_FREERIDE", "mit_VIEW_META_SEQ", "mit_VIEW_PATTERNS", "mit_VIEW_LIVE_CONSOLE",
          "mit_VIEW_SHOW_IN_MLC", "mit_ENABLE_CONTROL_OUT", "mit_ENABLE_SYNCH_OUT", "mit_PATCH_MODE",
          "mit_VIEW_MLC_FREERIDE", "mit_VIEW_CPU_WATCH"}) {
      (*items_)[item].setVisible(false);
      (*items_)[item].setEnabled(false);
    }
    for (const char* separator : {"mit_VIEW_SEP2", "mit_VIEW_SEP3", "mit_PATCH_SEP"}) {
      (*items_)[separator].setVisible(false);
    }
    QAction& bay_mode = patch_menus_->PopupItem("mit_PB_MODE");
    bay_mode.setVisible(false);
    bay_mode.setEnabled(false);
    patch_menus_->PopupItem("mit_PB_SEP3").setVisible(false);
    std::error_code error;
    if (!std::filesystem::exists(kd::Config().InstallFolder() / "manual" / "index.html", error)) {
      (*items_)["mit_HELP_MANUAL"].setText(QStringLiteral("&User manual (www)"));
    }
    items_->RefreshShortcuts();
    // The screen selectors are open at every start, whatever the last run left.
    for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.WindowId == FW_SCREEN_SELECTORS) record.Visible = true;
    }
    RestoreFloatingWindowPositions();
    // A floating window that grows (more octaves, more meters) stays on its monitor.
    for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.Window) kd::forms::KeepOnMonitorWhenResized(*record.Window);
    }
    WatchSystemPower();
    SetStatusText(QStringLiteral("Ready"));
  } catch (const std::exception& error) {
    kd::LogFailure("PRE-CREATING MAIN DIALOGS", error);
    throw std::runtime_error("Dialog pre-creation unexpected error");
  }
}

void TZNGUI_MainMenu::ReleaseDialogs() {
  try {
    delete key_filter_;  // with the keyboard mapper's window, before the core goes
    key_filter_ = nullptr;
    StoreFloatingWindowPositions();
    StoreModulesTreeWidth();
    screen_desk_.reset();
    ForgetFloatingWindows(true);
    // Their clipboards hold records of the document's modules, which go with the core.
    presets_popup_.reset();
    snapshots_popup_.reset();
    SetMidiEffectEditor(nullptr);
    if (live_console_) WithdrawServedBy(live_console_.get());
    live_console_.reset();
    midi_mapper_.reset();
    // The metronome window and the space bar's filter reach into the core, which goes after the dialogs.
    transport_keys_.reset();
    metronome_window_.reset();
    // The monitor's and the recorder's windows follow the core's monitor, recorder and module events.
    monitor_window_.reset();
    recorder_window_.reset();
    // It writes its octaves back into the configuration, and follows the core's module events.
    virtual_keyboard_.reset();
  } catch (const std::exception& error) {
    kd::LogFailure("GUI DELETE DIALOGS", error);
  }
}

void TZNGUI_MainMenu::ForgetFloatingWindows(bool keep_log_window) {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (keep_log_window && log_window_ && record.Window == log_window_) {
      // The log window outlives the registry's use of it: the logs keep listening until the end.
      record.ViewItem = nullptr;
      record.SetVisible = nullptr;
    } else {
      record.Forget();
    }
  }
}

void TZNGUI_MainMenu::OnFloatingWindowVisibilityChange(uint32_t window_id, bool visible) {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId != window_id) continue;
    record.Visible = visible;
    if (record.ViewItem) record.ViewItem->setChecked(visible);
  }
}

void TZNGUI_MainMenu::RestoreFloatingWindows() {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.Visible && record.SetVisible) {
      record.SetVisible(true);
      if (record.Window) record.Window->raise();
    }
    if (record.ViewItem) record.ViewItem->setChecked(record.Visible);
  }
  // The hover strip stands in for a hidden console.
  if (live_console_) live_console_->HoverStrip().setVisible(!live_console_->isVisible());
}

void TZNGUI_MainMenu::HideFloatingWindows(bool store_visibility) {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (store_visibility && record.Window) record.Visible = record.Window->isVisible();
    // A window that reports its own hiding (the keyboard mapper's) is only hidden here, not closed: it stays
    // recorded as open, and its item checked, for the restore.
    const bool open = record.Visible;
    if (record.SetVisible) record.SetVisible(false);
    if (open != record.Visible) OnFloatingWindowVisibilityChange(record.WindowId, open);
  }
  if (live_console_) live_console_->HoverStrip().hide();
}

void TZNGUI_MainMenu::CreateMetronomeWindow() {
  if (!core_) return;
  metronome_window_ = std::make_unique<TZNGUI_Metronome>(core_callback_, core_->Metronome());
  metronome_window_->SetVisibilityCallback(
      FW_METRONOME, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  kd::Config().StoreFloatingWindow(FW_METRONOME, metronome_window_.get(), &(*items_)["mit_VIEW_METRONOME"],
                                   [this](bool visible) { metronome_window_->SetWindowVisible(visible); });
  transport_keys_ = std::make_unique<TransportKeyFilter>([this] { return KeyboardHookInstalled(); },
                                                         [this](const TRANSPORT_KEY& key) {
                                                           if (core_)
                                                             core_->SyncInput().HandleTransportKey(key);
                                                         });
  QApplication::instance()->installEventFilter(transport_keys_.get());
}

void TZNGUI_MainMenu::CreateVirtualKeyboard() {
  virtual_keyboard_ = std::make_unique<TZNGUI_VirtualKeyboard>(core_callback_);
  virtual_keyboard_->SetVisibilityCallback(FW_VIRTUAL_KEYBOARD, [this](uint32_t id, bool visible) {
    OnFloatingWindowVisibilityChange(id, visible);
  });
  kd::Config().StoreFloatingWindow(FW_VIRTUAL_KEYBOARD, virtual_keyboard_.get(),
                                   &(*items_)["mit_VIEW_VIRTUAL_KBD"],
                                   [this](bool visible) { virtual_keyboard_->SetWindowVisible(visible); });
}

void TZNGUI_MainMenu::FollowFocusInVirtualKeyboard(TModule* module) {
  if (!virtual_keyboard_) return;
  if (!module) return virtual_keyboard_->ReleaseModule();
  virtual_keyboard_->SelectModule(module->notePorts.empty() ? nullptr : module->notePorts.front().get());
}

void TZNGUI_MainMenu::CreateTapWindows() {
  if (!core_) return;
  monitor_window_ = std::make_unique<TZNGUI_AudioMonitor>(core_->Monitor(), core_callback_);
  monitor_window_->SetVisibilityCallback(
      FW_AUDIO_MONITOR, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  kd::Config().StoreFloatingWindow(FW_AUDIO_MONITOR, monitor_window_.get(), &(*items_)["mit_VIEW_MONITOR"],
                                   [this](bool visible) { monitor_window_->SetWindowVisible(visible); });
  recorder_window_ = std::make_unique<TZNGUI_AudioRecorder>(core_callback_, core_->Recorder());
  recorder_window_->SetVisibilityCallback(
      FW_RECORDER, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  kd::Config().StoreFloatingWindow(FW_RECORDER, recorder_window_.get(), &(*items_)["mit_VIEW_RECORDER"],
                                   [this](bool visible) { recorder_window_->SetWindowVisible(visible); });
}

void TZNGUI_MainMenu::EditTapGroups(bool record, MONITOR_HOOK_SLOT* slot) {
  if (!core_) return;
  if (!slot) TDELWIN::LogInfo(record ? "[GUI] RECORD GROUPS CINEMATIC" : "[GUI] MONITOR GROUPS CINEMATIC");
  kd::forms::ModalModeScope modal(this);
  kd::audio::HookSources& target = record ? core_->Recorder().Sources() : core_->Monitor().Sources();
  TZNGUI_TapGroups dialog(record ? kRecordGroupsDialog : kMonitorGroupsDialog, target, core_callback_, slot,
                          this);
  if (kd::forms::ExecOnTopThroughHiding(dialog) != 1) return;
  dialog.CommitGroups();
  // The window no longer shows a group of the old list, and its menu lists the new one.
  if (record && recorder_window_) recorder_window_->ClearSource();
  if (!record && monitor_window_) monitor_window_->ClearSource();
}

void TZNGUI_MainMenu::RegisterRefreshHandlers() {
  TZNGUI_MetaScrSelect& screens = screen_desk_->Screens();
  if (monitor_window_) screens.RegisterFloatingWindow([this] { monitor_window_->OnRefreshTimer(); });
  if (snapshots_popup_) screens.RegisterFloatingWindow([this] { snapshots_popup_->OnRefreshTimer(); });
  if (presets_popup_) screens.RegisterFloatingWindow([this] { presets_popup_->OnRefreshTimer(); });
  if (recorder_window_) screens.RegisterFloatingWindow([this] { recorder_window_->OnRefreshTimer(); });
  screens.RegisterFloatingWindow([this] { live_console_->TransportBar().OnRefreshTimer(); });
  if (metronome_window_) screens.RegisterFloatingWindow([this] { metronome_window_->OnRefreshTimer(); });
}

void TZNGUI_MainMenu::CreateLiveConsole() {
  live_console_ = std::make_unique<TZNGUI_LiveConsole>(core_callback_, master_);
  live_console_->SetVisibilityCallback(
      FW_LIVE_CONSOLE, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  FLOATING_WINDOW& record =
      kd::Config().StoreFloatingWindow(FW_LIVE_CONSOLE, live_console_.get(), &(*items_)["mit_VIEW_TRANSPORT"],
                                       [this](bool visible) { live_console_->SetWindowVisible(visible); });
  record.Visible = live_console_->Pinned();
  items_->SetChecked("mit_VIEW_TRANSPORT", live_console_->Pinned());
  {
    // They go with the console's transport bar.
    const kd::MasterCallback::ServedBy serving_master(master_, live_console_.get());
    const kd::CoreCallback::ServedBy serving_core(core_callback_, live_console_.get());
    kd::console::ServeConsoleRequests(master_, core_callback_, this, live_console_->TransportBar(),
                                      [this]() { return core_ ? core_->Document() : nullptr; });
  }
  core_callback_.Serve(kd::CCB_MOUSE_MOVED, [this] {
    // The pointer is back on the screens: the open menu closes one delay later, and a show request of the
    // strip that has not run out yet is dropped. Outside the two edit modes the hover menu is not in use.
    if (menu_window_ && mode_ == GM_EDIT_MENU) {
      // The screen under the menu window reports the pointer too while the window maps over it.
      if (!menu_window_->geometry().contains(QCursor::pos()) && !menu_window_->MouseOverTimer().isActive())
        menu_window_->MouseOverTimer().start();
    } else if (menu_strip_ && mode_ == GM_EDIT) {
      menu_strip_->MouseOverTimer().stop();
    }
    // The same for the live console: shown unpinned, it hides one delay later; hidden, the show request
    // of its strip is dropped.
    if (!live_console_) return;
    if (live_console_->isVisible() && !live_console_->Pinned()) {
      live_console_->NoteScreenMouseActivity();
    } else if (live_console_->HoverStrip().isVisible()) {
      live_console_->HoverStrip().MouseOverTimer().stop();
    }
  });
  // The console follows its monitor when the monitors change.
  if (screen_desk_) {
    screen_desk_->Screens().SetMonitorsChangedListener([this] {
      if (live_console_) live_console_->PlaceOnMonitor(live_console_->Monitor());
    });
  }
}
