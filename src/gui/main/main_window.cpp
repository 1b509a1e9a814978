#include "gui/main/main_window.h"

#include "framework/module.h"
#include "framework/note_port.h"
#include "gui/dialogs/monitor/groups_dialog.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/dialogs/samples/sample_dialogs.h"
#include "gui/main/patch_editing.h"
#include "gui/patchbay/editing/bay_editor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <filesystem>
#include <optional>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/crc32.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/liveset/document_set.h"
#include "core/zarnow.h"
#include "gui/console/console_requests.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/credits.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/metronome/metronome_window.h"
#include "gui/dialogs/midi/midi_effect_dialogs.h"
#include "gui/dialogs/midi/midi_mapper_window.h"
#include "gui/dialogs/midi/quick_midi_map_dialog.h"
#include "gui/dialogs/picker/module_picker.h"
#include "gui/dialogs/presets/preset_requests.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/dialogs/settings/settings_cinematic.h"
#include "gui/dialogs/splash.h"
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"
#include "gui/forms/message_box.h"
#include "gui/main/document_files.h"
#include "gui/main/error_report.h"
#include "gui/main/hover_menu.h"
#include "gui/main/key_filter.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/module_popups.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_bay_link.h"
#include "gui/main/patch_menus.h"
#include "gui/main/transport_key_filter.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/monitors.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "gui/skin/colours.h"
#include "midi/sync/sync_input.h"
#include "modules/masters/master.h"
#include "platform/folders.h"

namespace cfg = kd::config;

namespace {

// The Enable menu: each item switches one thing on or off through the master callback.
struct EnableItem {
  const char* item;
  int (*on)(kd::MasterCallback&);
  int (*off)(kd::MasterCallback&, bool force);
};

const EnableItem kEnableItems[] = {
    {"mit_ENABLE_POWER", [](kd::MasterCallback& m) { return m(kd::MCB_POWER_ON); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_POWER_OFF, f); }},
    {"mit_ENABLE_AUDIO", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_AUDIO, false); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_AUDIO, f); }},
    {"mit_ENABLE_MIDI_IN", [](kd::MasterCallback& m) { return m(kd::MCB_OPEN_MIDI_INPUT, false); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_CLOSE_MIDI_INPUT, f); }},
    {"mit_ENABLE_MIDI_OUT", [](kd::MasterCallback& m) { return m(kd::MCB_OPEN_MIDI_OUTPUT, false); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_CLOSE_MIDI_OUTPUT, f); }},
    {"mit_ENABLE_MIDI_ROUTING", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_MIDI_ROUTING); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_ROUTING, f); }},
    {"mit_ENABLE_MIDI_FEEDBACK", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_MIDI_FEEDBACK); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_FEEDBACK, f); }},
    {"mit_ENABLE_MIDI_FILTERS", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_MIDI_FILTERS); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_MIDI_FILTERS, f); }},
    {"mit_ENABLE_CONTROL_IN", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_CONTROL_INPUT); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_CONTROL_INPUT, f); }},
    {"mit_ENABLE_CONTROL_OUT", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_CONTROL_OUTPUT); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_CONTROL_OUTPUT, f); }},
    {"mit_ENABLE_SYNCH_IN", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_SYNCHRO_INPUT); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_SYNCHRO_INPUT, f); }},
    {"mit_ENABLE_SYNCH_OUT", [](kd::MasterCallback& m) { return m(kd::MCB_ENABLE_SYNCHRO_OUTPUT); },
     [](kd::MasterCallback& m, bool f) { return m(kd::MCB_DISABLE_SYNCHRO_OUTPUT, f); }},
};

// The View items of the floating windows, with their window ids.
struct ViewItem {
  const char* item;
  uint32_t window_id;
};
const ViewItem kViewItems[] = {
    {"mit_VIEW_SCREENS", FW_SCREEN_SELECTORS},
    {"mit_VIEW_SNAPSHOTS", FW_SNAPSHOTS},
    {"mit_VIEW_VIRTUAL_KBD", FW_VIRTUAL_KEYBOARD},
    {"mit_VIEW_MONITOR", FW_AUDIO_MONITOR},
    {"mit_VIEW_KBDM", FW_KBD_MAPPER},
    {"mit_VIEW_DELW", FW_ERROR_LOG},
    {"mit_VIEW_PRESETS", FW_PRESETS},
    {"mit_VIEW_METRONOME", FW_METRONOME},
    {"mit_VIEW_MIDI_MAPPER", FW_MIDI_MAPPER},
    {"mit_VIEW_RECORDER", FW_RECORDER},
    {"mit_VIEW_TRANSPORT", FW_LIVE_CONSOLE},
    {"mit_VIEW_LIVE_CONSOLE", FW_LIVE_CONSOLE},
};

// Items that the screens bind and enable once they exist; until then they stay disabled.
const char* const kPendingItems[] = {
    "mit_VIEW_SCREENS",      "mit_DISPATCH_AUTO",          "mit_DISPATCH_MANUAL",   "mit_DISPATCH_HIDE_ALL",
    "mit_DISPATCH_HIDE_INACTIVE", "mit_DISPATCH_LOCK_ALL", "mit_DISPATCH_UNLOCK_ALL",
};

// The configured monitor's rectangle on the desktop.
QRect MonitorRect(uint32_t index) {
  const MonitorTable& table = kd::Config().RunTime().monitors;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return {0, 0, 800, 600};
  uint32_t desktop = index < table.count ? table.monitors[index].desktop_index : 0;
  if (desktop >= static_cast<uint32_t>(screens.size())) desktop = 0;
  return screens[static_cast<qsizetype>(desktop)]->geometry();
}

// The configured monitor's width, which the hover menu windows span.
int MonitorWidth(uint32_t index) {
  const MonitorTable& table = kd::Config().RunTime().monitors;
  if (index < table.count && table.monitors[index].width > 0)
    return static_cast<int>(table.monitors[index].width);
  return MonitorRect(index).width();
}

uint32_t MonitorCount() {
  const uint32_t count = kd::Config().RunTime().monitors.count;
  return count == 0 ? 1 : count;
}

// A check item toggles itself before its command runs; the commands that leave the check mark to the
// operation they call put it back and read the state the user saw.
bool CheckedBeforeClick(QAction& action) {
  action.setChecked(!action.isChecked());
  return action.isChecked();
}

bool ModifierHeld() {
  return QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

TZNGUI_MainMenu::TZNGUI_MainMenu(kd::MasterCallback& master, kd::CoreCallback& core)
    : master_(master), core_callback_(core) {
  kd::forms::SetApplicationModalMode(this);
  setWindowTitle(QString::fromUtf8(kProductName));
  items_ = std::make_unique<MenuItems>(*this, *menuBar());
  messages_ = std::make_unique<WindowMessageQueue>([this](const WindowMessage& m) { HandleMessage(m); });

  // The modules tree beside the bay, behind a one-pixel splitter.
  auto* client = new QSplitter(Qt::Horizontal, this);
  client->setHandleWidth(1);
  client->setChildrenCollapsible(false);
  ModulesTreeHost tree_host;
  tree_host.core = [this] { return core_; };
  tree_host.create_master = [this](const PLUGLIST_ELEM& entry) { patch_menus_->CreateMaster(entry); };
  tree_host.create_module = [this](uint32_t kind, const PLUGLIST_ELEM& entry) {
    patch_menus_->CreateFromCatalogue(kind, entry);
  };
  modules_tree_ = new ModulesTree(client, std::move(tree_host));
  patch_bay_frame_ = new PatchBayFrame(client, master_);
  client->addWidget(modules_tree_);
  client->addWidget(patch_bay_frame_);
  client->setStretchFactor(0, 0);
  client->setStretchFactor(1, 1);
  patch_bay_host_ = std::make_unique<MainPatchBayHost>(*this);
  patch_bay_frame_->Bay().SetHost(patch_bay_host_.get());
  setCentralWidget(client);
  modules_tree_->AcceptDropsOn(patch_bay_frame_->Bay(),
                               [this](QPoint at) { PatchBay().SetInsertPoint(at.x(), at.y()); });
  // While the search field has the focus, Delete edits the search text.
  modules_tree_->on_search_focus = [this](bool focused) {
    items_->SetShortcut("mit_EDIT_DELETE", focused ? QKeySequence() : QKeySequence(Qt::Key_Delete));
  };
  modules_tree_->hide();
  status_text_ = new QLabel(this);
  statusBar()->addWidget(status_text_, 1);
  resize(800, 600);

  BindCommands();
  BindFileCommands();
  BindDocumentCommands();
  livesets_ = std::make_unique<LiveSetCommands>(*this);
  ServeRequests();
  ServePowerRequests();
  ServeMIDISwitches();
  ServePatchRequests();
  patch_menus_ = std::make_unique<PatchMenus>(*this);
  popups_ = std::make_unique<ModulePopups>(*this);
  popups_->synopsis = [this](TZN_ModuleList& list, TModule& module) { SynopsisCinematic(list, &module); };
  connect(&(*items_)["mit_LIVE_NOTES_OFF_INT"], &QAction::triggered, this,
          [this] { popups_->InternalMIDIPanic(); });
  connect(&(*items_)["mit_LIVE_NOTES_OFF_EXT"], &QAction::triggered, this,
          [this] { popups_->ExternalMIDIPanic(); });
}

TZNGUI_MainMenu::~TZNGUI_MainMenu() {
  // The key filter asks the window for its core as it goes: it may not wait for QObject's deletion of
  // children, which comes when only a QWidget is left of the window.
  delete key_filter_;
  key_filter_ = nullptr;
  if (kd::forms::ApplicationModalMode() == this) kd::forms::SetApplicationModalMode(nullptr);
  popups_.reset();
  patch_menus_.reset();
  ReleasePatchEditing();
  patch_bay_frame_->Bay().SetHost(nullptr);
  RemoveKeyboardHook();
  ForgetFloatingWindow(metronome_window_.get());
  ForgetFloatingWindow(virtual_keyboard_.get());
  if (log_window_) TDELWIN::SetWindowCallback(FW_ERROR_LOG, {});
}

TZNGUI_PatchBayGL& TZNGUI_MainMenu::PatchBay() const { return patch_bay_frame_->Bay(); }

// ---- Commands ----

void TZNGUI_MainMenu::BindCommands() {
  MenuItems& items = *items_;
  auto on = [this, &items](const char* name, auto&& command) {
    connect(&items[name], &QAction::triggered, this, std::forward<decltype(command)>(command));
  };
  for (size_t i = 0; i < std::size(kEnableItems); ++i)
    on(kEnableItems[i].item, [this, i] { OnEnableItem(i); });
  for (const ViewItem& view : kViewItems) {
    on(view.item, [this, view] { OnViewItem(view.item, view.window_id); });
  }
  on("mit_LIVE_MONITOR_GROUPS", [this] { EditTapGroups(false); });
  on("mit_LIVE_PRESETS_LINKS", [this] { PresetsLinksCinematic(); });
  on("mit_LIVE_SYNOPSIS", [this] {
    if (core_ && core_->Document()) SynopsisCinematic(core_->Document()->modules, nullptr);
  });
  on("mit_LIVE_RECORD_GROUPS", [this] { EditTapGroups(true); });
  on("mit_MODE_PATCH", [this] {
    if (!CheckedBeforeClick((*items_)["mit_MODE_PATCH"]) && core_ && core_->Document()) EnterPatchMode();
  });
  on("mit_MODE_EDIT", [this] {
    if (!CheckedBeforeClick((*items_)["mit_MODE_EDIT"]) && core_ && core_->Document()) EnterEditMode();
  });
  on("mit_MODE_PERFORM", [this] {
    const bool checked = CheckedBeforeClick((*items_)["mit_MODE_PERFORM"]);
    if (!core_ || !core_->Document()) return;
    if (!checked) {
      EnterPerformMode();
    } else {
      ExitPerformMode(false);
    }
  });
  on("mit_FILE_MINIMIZE", [this] { showMinimized(); });
  on("mit_FILE_QUIT", [this] {
    if (core_ && core_->InPerformanceMode()) {
      ExitPerformMode(true);
    } else {
      close();
    }
  });
  on("mit_HELP_FIRST_STEPS",
     [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebFirstStepsPage), "first steps tutorial"); });
  on("mit_HELP_FIRST_PATCH",
     [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebFirstPatchPage), "first patch tutorial"); });
  on("mit_FILE_TUTORIALS_A",
     [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebTutorialArticlesPage), "tutorial articles"); });
  on("mit_FILE_TUTORIALS_V",
     [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebTutorialVideosPage), "tutorial videos"); });
  on("mit_HELP_FAQ", [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebFAQPage), "FAQ"); });
  on("mit_HELP_FORUMS", [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebForumsPage), "support forums"); });
  on("mit_HELP_WEB", [this] { OpenWebPage(kd::Config().Get(cfg::CORE_WebHomePage), "web site"); });
  on("mit_HELP_MANUAL", [this] { OpenUserManual(); });
  on("mit_HELP_SEND_LOGS", [this] { SendErrorLogs(); });
  on("mit_HELP_LOCATE_LOGS", [this] { LocateLogFiles(); });
  on("mit_HELP_LEGAL", [this] { CreditsCinematic(); });
  on("mit_HELP_ABOUT", [this] { AboutCinematic(); });
  on("mit_CONFIG_ZN", [this] { ConfigCinematic(ZN_NONE); });
  on("mit_HELP_UPDATE", [this] { UpdateCheckCinematic(true, false); });
  on("mit_TOP_NEW_VERSION", [this] { UpdateCheckCinematic(true, false); });
  on("mit_CONFIG_UPDATES", [this] { UpdateCheckCinematic(false, false); });
  for (const char* pending : kPendingItems) items[pending].setEnabled(false);
  items.RefreshShortcuts();
}

void TZNGUI_MainMenu::OnEnableItem(size_t row) {
  const EnableItem& item = kEnableItems[row];
  const bool checked = CheckedBeforeClick((*items_)[item.item]);
  if (!core_ || !core_->Document()) return;
  // The operations set the check mark from their outcome and report their own failures.
  if (checked) {
    item.off(master_, ModifierHeld());
  } else {
    item.on(master_);
  }
}

void TZNGUI_MainMenu::OnViewItem(const char* item, uint32_t window_id) {
  QAction& action = (*items_)[item];
  if (mode_ == GM_PATCH) {
    CheckedBeforeClick(action);  // nothing changes, the check mark included
    return;
  }
  if (mode_ == GM_EDIT_MENU) CloseMenuWindow();
  // The action toggled its own check mark; the window follows it and the registry records it.
  const bool visible = action.isChecked();
  if (window_id == FW_LIVE_CONSOLE && live_console_) {
    // The console shown from the menu stays up: it is pinned, or unpinned and left to its strip.
    live_console_->SetPinned(visible);
    live_console_->SetWindowVisible(visible);
    live_console_->HoverStrip().setVisible(!visible);
    OnFloatingWindowVisibilityChange(window_id, visible);
    return;
  }
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == window_id && record.SetVisible) {
      record.SetVisible(visible);
      break;
    }
  }
}

void TZNGUI_MainMenu::OpenWebPage(const std::string& address, const char* what) {
  if (address.empty()) {
    Ask(MBF_ICON_INFORMATION | MBF_OK,
        std::string("No address is set for the ") + what + ".\r\n\r\nIt can be set in the configuration.",
        "Web page");
    return;
  }
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(address)))) {
    TDELWIN::LogError("COULD NOT OPEN WEB PAGE: " + address);
  }
}

void TZNGUI_MainMenu::OpenUserManual() {
  const std::filesystem::path manual = kd::Config().InstallFolder() / "manual" / "index.html";
  std::error_code error;
  if (std::filesystem::exists(manual, error)) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(manual.string())));
  } else {
    OpenWebPage(kd::Config().Get(cfg::CORE_WebManualPage), "user manual");
  }
}

void TZNGUI_MainMenu::LocateLogFiles() {
  try {
    const std::filesystem::path root = kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(root.string())));
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("LOCATE LOG FILES: ") + error.what());
  }
}

void TZNGUI_MainMenu::SendErrorLogs() {
  if (Ask(MBF_ICON_QUESTION | MBF_YES_NO | MBF_DEFAULT_2,
          "This will send error logs by mail to ostrel support.\r\n\r\nUse this function only if you "
          "encountered "
          "an error or if technical support asks you to do so explicitely.\r\n\r\nContinue?",
          "Confirmation") != MBA_YES) {
    return;
  }
  StatusDump(false);
  TDELWIN::WriteAllLogFooters();
  kd::Config().SaveConfig(true);
  const MailResult result = SendErrorLogsByMail({});
  if (result == MailResult::NoAddress) {
    Ask(MBF_ICON_WARNING | MBF_OK,
        "No support mail address is set.\r\n\r\nThe log files are shown so that you can send them by hand.",
        "Mail error");
    LocateLogFiles();
    return;
  }
  if (result != MailResult::Sent) {
    Ask(MBF_ICON_WARNING | MBF_OK,
        "The mail has not been sent, there was a problem.\r\n\r\nCheck your mail client configuration.",
        "Mail error");
    LocateLogFiles();
    // The logs keep their entries for sending by hand.
    return;
  }
  for (int log = 0; log < kLogCount; ++log) TDELWIN::StartLog(log);
}

void TZNGUI_MainMenu::RunModalForm(const char* log_line, kd::forms::Form& form, bool centre) {
  const kd::forms::ModalModeScope scope(this);
  TDELWIN::LogInfo(log_line);
  if (centre) kd::forms::CenterOnPointerScreen(form);
  form.ShowModal();
}

void TZNGUI_MainMenu::CreditsCinematic() {
  TZNGUI_CreditsDialog dialog;
  RunModalForm("[GUI] CREDITS DISPLAY CINEMATIC", dialog, true);
}

void TZNGUI_MainMenu::AboutCinematic() {
  // The about box centres itself on the first configured monitor.
  const MonitorTable& monitors = kd::Config().RunTime().monitors;
  TZNGUI_Splash about(static_cast<int>(monitors.monitors[0].desktop_index), true);
  RunModalForm("[GUI] ABOUT SCREEN CINEMATIC", about, false);
}

int TZNGUI_MainMenu::ConfigCinematic(uint32_t sheet) { return RunConfigCinematic(*this, sheet); }

void TZNGUI_MainMenu::StatusDump(bool brief) {
  // The log window starts afresh; the log files keep every earlier entry.
  if (log_window_) log_window_->Lines()->clear();
  TDELWIN::LogInfo(brief ? "[SHORT SYSTEM STATUS DUMP]" : "[FULL SYSTEM STATUS DUMP]");
  if (screen_desk_) screen_desk_->Screens().ShowMessageOnAllMonitors(brief ? "QUICK STATUS DUMP..." : "FULL STATUS DUMP...");
  try {
    TDELWIN::LogInfo("[" + GetApplicationTitle() + " - STATUS DUMP]");
    TDELWIN::LogInfoF(LOG_GENERAL, "GUI MODE: %u, PERFORMANCE MODE: %s", static_cast<unsigned>(mode_),
                      core_ && core_->InPerformanceMode() ? "ON" : "OFF");
    if (core_) core_->StatusDump(brief);
    const std::optional<uint32_t> crc = ComputeFileCRC32("/proc/self/exe");
    TDELWIN::LogInfoF(LOG_GENERAL, "CRC: %08X", crc.value_or(0));
  } catch (...) {
    TDELWIN::LogUXError("STATUS DUMP FATAL ERROR");
  }
}

void TZNGUI_MainMenu::SetStatusText(const QString& text) { status_text_->setText(text); }
QString TZNGUI_MainMenu::StatusText() const { return status_text_->text(); }

// ---- Close query ----

void TZNGUI_MainMenu::FormCloseQuery(bool& can_close) {
  if (core_ && core_->Document()) {
    if (mode_ != GM_PATCH) EnterPatchMode();
    if (!AskToSaveBeforeClosing()) {
      can_close = false;
      return;
    }
    CloseDocument();
  }
  livesets_->CloseDocumentSet();
  can_close = true;
  exit_requested_ = true;
}

void TZNGUI_MainMenu::closeEvent(QCloseEvent* event) {
  if (mode_ == GM_MODAL || mode_ == GM_SETTINGS || Busy()) {
    // A dialog or a busy step is running: closing now would pull the window from under it.
    event->ignore();
    return;
  }
  bool can_close = false;
  FormCloseQuery(can_close);
  if (can_close) {
    event->accept();
    QCoreApplication::exit(0);
  } else {
    event->ignore();
  }
}

void TZNGUI_MainMenu::changeEvent(QEvent* event) { QMainWindow::changeEvent(event); }

void TZNGUI_MainMenu::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (screen_desk_) screen_desk_->PlaceMasterPlace();
}

// ---- Message box ----

void TZNGUI_MainMenu::ShowMessageBox(MESSAGE_BOX_PARAMS& params) {
  // The box's own mode: no keyboard hook, the menus and the patch bay disabled, all put back afterwards.
  struct BoxMode : kd::forms::AppModalMode {
    TZNGUI_MainMenu& window;
    bool hook = false;
    bool enabled = false;
    explicit BoxMode(TZNGUI_MainMenu& w) : window(w) {}
    void Enter() override {
      hook = window.KeyboardHookInstalled();
      enabled = window.GUIEnabled();
      window.RemoveKeyboardHook();
      window.EnableGUI(false);
      window.messages_->SetHeld(true);
      TDELWIN::LogInfo("-TRACE08-");
    }
    void Leave() override {
      if (enabled) window.EnableGUI(true);
      if (hook) window.InstallKeyboardHook();
      if (window.mode_ != GM_MODAL && window.mode_ != GM_SETTINGS) window.messages_->SetHeld(false);
    }
  } mode(*this);
  RunMessageBox(params, &mode);
}

int32_t TZNGUI_MainMenu::Ask(uint32_t flags, const std::string& text, const std::string& caption,
                             int32_t preset) {
  MESSAGE_BOX_PARAMS params;
  params.Answer = preset;
  params.Flags = flags;
  params.Text = text;
  params.Caption = caption;
  ShowMessageBox(params);
  return params.Answer;
}

// ---- Requests and messages ----

bool TZNGUI_MainMenu::PostMessage(WindowMessageId id, uintptr_t first, uintptr_t second) noexcept {
  return messages_->Post({id, first, second});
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
  const auto pick = [this, picker_source](uint32_t selectable, uint32_t listed) -> PickedEntry {
    const auto source = picker_source();
    return source ? kd::picker::PickModally(*source, selectable, listed, this) : PickedEntry{};
  };
  core_callback_.Serve(kd::CCB_PICK_OWN_PORT, [this, picker_source](TModule* only_module) -> PickedEntry {
    const auto source = picker_source();
    return source ? kd::picker::PickOwnPort(*source, only_module, this) : PickedEntry{};
  });
  core_callback_.Serve(kd::CCB_PICK_HOOK_SLOT,
                       [pick] { return pick(PICK_MONITOR_HOOK_SLOTS, PICK_MONITOR_HOOK_SLOTS); });
  core_callback_.Serve(kd::CCB_PICK_HOOK_LIST, [pick] { return pick(PICK_HOOK_LIST, PICK_MONITOR_HOOK_SLOTS); });
  core_callback_.Serve(kd::CCB_PICK_PORT, pick);
  core_callback_.Serve(kd::CCB_PICK_PRESETS_PORT,
                       [pick] { return pick(PICK_PRESETS_PORT, PICK_PRESETS_PORT); });
  core_callback_.Serve(kd::CCB_PICK_NOTE_PORT, [pick] { return pick(PICK_NOTE_PORTS, PICK_NOTE_PORTS); });
  core_callback_.Serve(kd::CCB_PICK_CLOCK, [pick] { return pick(PICK_INTERNAL_CLOCK, PICK_INTERNAL_CLOCK); });
}

void TZNGUI_MainMenu::ServeRequests() {
  core_callback_.Serve(kd::CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) { ShowMessageBox(box); });
  core_callback_.Serve(kd::CCB_REMOVE_KEYBOARD_HOOK, [this] { RemoveKeyboardHook(); });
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
  master_.Serve(kd::MCB_NOTIFY_WE_RESET, [this] {
    if (!reset_pending_.exchange(true, std::memory_order_acq_rel)) PostMessage(MSG_WE_RESET);
  });
  master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { PostMessage(MSG_WE_FAIL); });
  // A panel's request (a delay tool's SET): the engine is reset as after its own reset report.
  core_callback_.Serve(kd::CCB_REQUEST_ENGINE_RESET, [this] { master_(kd::MCB_NOTIFY_WE_RESET); });
  master_.Serve(kd::MCB_NOTIFY_MODULE_FAIL, [this] { PostMessage(MSG_PATCH_FAIL); });
  master_.Serve(kd::MCB_NOTIFY_CPU_OVERLOAD, [this] {
    if (!overload_pending_.exchange(true, std::memory_order_acq_rel)) PostMessage(MSG_CPU_OVERLOAD);
  });
  master_.Serve(kd::MCB_NOTIFY_MIDI_FAIL, [this](uint32_t device) { PostMessage(MSG_MIDI_FAIL, device); });
  master_.Serve(kd::MCB_NOTIFY_MIDI_XRUN, [this] { PostMessage(MSG_MIDI_XRUN); });
  core_callback_.Serve(kd::CCB_NOTIFY_GUI_SELECTED, [this](TModule* module, TMod_GUI*) {
    PostMessage(MSG_GUI_SELECTED, reinterpret_cast<uintptr_t>(module));
  });
  master_.Serve(kd::MCB_NOTIFY_GUI_REFRESH, [this] { PostMessage(MSG_GUI_REFRESH); });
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
      HandleWEResetMessage();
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
      // A module's choice of monitor source made on the audio thread (a console's listen keys).
      if (core_) core_->TakeMonitorRequest();
      master_(kd::MCB_GUI_REFRESH_TICK);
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
  // The start-up check runs here only, once per start; accepting its update closes the program (the GUI is
  // enabled first, so that a cancelled close leaves it usable).
  const bool restart = kd::Config().Get(cfg::CORE_AutomaticUpdateCheck) && UpdateCheckCinematic(true, true);
  EnableGUI(true);
  menuBar()->setVisible(true);
  if (screen_desk_) screen_desk_->FinishStartUp();
  SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[GUI] READY");
  if (restart) close();
}

void TZNGUI_MainMenu::HandleWEResetMessage() {
  if (mode_ != GM_SETTINGS) {
    if (!master_(kd::MCB_RESTART_WAVE_ENGINE, false)) TDELWIN::LogError("WAVE ENGINE DEFERRED RESET FAILED");
  }
  reset_pending_.store(false, std::memory_order_release);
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

// ---- The floating-window registry ----

void TZNGUI_MainMenu::SetErrorLogVisible(bool visible) {
  if (log_window_) log_window_->SetShown(visible);
}

void TZNGUI_MainMenu::PreCreateDialogs() {
  TDELWIN::LogInfo("[GUI] PRE-CREATING DIALOGS");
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
    if (core_) InstallSampleDialogs(core_->Samples());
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
    kd::Config().StoreFloatingWindow(FW_MIDI_MAPPER, midi_mapper_.get(), &(*items_)["mit_VIEW_MIDI_MAPPER"],
                                     [this](bool visible) { midi_mapper_->SetShown(visible); });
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
    std::error_code error;
    if (!std::filesystem::exists(kd::Config().InstallFolder() / "manual" / "index.html", error)) {
      (*items_)["mit_HELP_MANUAL"].setText(QStringLiteral("&User manual (www)"));
    }
    items_->RefreshShortcuts();
    RestoreFloatingWindowPositions();
    WatchSystemPower();
    SetStatusText(QStringLiteral("Ready"));
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("PRE-CREATING MAIN DIALOGS: ") + error.what());
    throw std::runtime_error("Dialog pre-creation unexpected error");
  }
}

void TZNGUI_MainMenu::ReleaseDialogs() {
  try {
    delete key_filter_;  // with the keyboard mapper's window, before the core goes
    key_filter_ = nullptr;
    StoreFloatingWindowPositions();
    screen_desk_.reset();
    for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.Window == log_window_) {
        // The log window outlives the registry's use of it: the logs keep listening until the end.
        record.ViewItem = nullptr;
        record.SetVisible = nullptr;
      }
    }
    ForgetFloatingWindow(presets_popup_.get());
    ForgetFloatingWindow(snapshots_popup_.get());
    // Their clipboards hold records of the document's modules, which go with the core.
    presets_popup_.reset();
    snapshots_popup_.reset();
    ForgetFloatingWindow(live_console_.get());
    ForgetFloatingWindow(metronome_window_.get());
    ForgetFloatingWindow(midi_mapper_.get());
    ForgetFloatingWindow(monitor_window_.get());
    ForgetFloatingWindow(recorder_window_.get());
    ForgetFloatingWindow(virtual_keyboard_.get());
    SetMidiEffectEditor(nullptr);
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
    TDELWIN::LogUXError(std::string("GUI DELETE DIALOGS: ") + error.what());
  }
}

void TZNGUI_MainMenu::ForgetFloatingWindow(const QWidget* window) {
  if (!window) return;
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.Window != window) continue;
    record.Window = nullptr;
    record.ViewItem = nullptr;
    record.SetVisible = nullptr;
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
    if (record.SetVisible) record.SetVisible(false);
  }
  if (live_console_) live_console_->HoverStrip().hide();
}

void TZNGUI_MainMenu::StoreFloatingWindowPositions() {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (!record.Window) continue;
    record.X = record.Window->x();
    record.Y = record.Window->y();
  }
}

void TZNGUI_MainMenu::RestoreFloatingWindowPositions() {
  const int32_t none = static_cast<int32_t>(ZN_NONE);
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (!record.Window || record.X == none || record.Y == none) continue;
    if (record.WindowId == FW_ERROR_LOG || record.WindowId == FW_SCREEN_SELECTORS ||
        record.WindowId == FW_LIVE_CONSOLE) {
      continue;
    }
    const QPoint centre(record.X + record.Window->width() / 2, record.Y + record.Window->height() / 2);
    for (uint32_t i = 0; i < MonitorCount(); ++i) {
      if (MonitorRect(i).contains(centre)) {
        record.Window->move(record.X, record.Y);
        break;
      }
    }
  }
}

// ---- Modes ----

void TZNGUI_MainMenu::EnableGUI(bool enable) {
  gui_enabled_ = enable;
  ApplyGUIEnabled();
}

GuiMode TZNGUI_MainMenu::EnterAppModalMode(GuiMode new_mode) {
  TDELWIN::LogInfo("[GUI] ENTERING APP-MODAL MODE...");
  // Posted messages wait until the interaction is over.
  messages_->SetHeld(true);
  if (mode_ == GM_PATCH) {
    mode_ = new_mode;
    EnableGUI(false);
    return GM_PATCH;
  }
  if (mode_ == GM_EDIT) HideFloatingWindows(true);
  RemoveKeyboardHook();
  EnableGUI(false);
  TDELWIN::LogInfo("-TRACE03-");
  HideHoverMenu();
  const GuiMode previous = mode_;
  mode_ = new_mode;
  return previous;
}

void TZNGUI_MainMenu::LeaveAppModalMode(GuiMode previous_mode) {
  TDELWIN::LogInfo("[GUI] LEAVING APP-MODAL MODE...");
  if (previous_mode == GM_MODAL) return;
  EnableGUI(true);
  if (previous_mode == GM_PATCH) {
    mode_ = GM_PATCH;
  } else {
    // Back to the screens at rest: floating windows restored, hook installed.
    CloseMenuWindow();
  }
  messages_->SetHeld(false);
}

void TZNGUI_MainMenu::Enter() { modal_stack_.push_back(EnterAppModalMode(GM_MODAL)); }

void TZNGUI_MainMenu::Leave() {
  if (modal_stack_.empty()) return;
  const GuiMode previous = modal_stack_.back();
  modal_stack_.pop_back();
  LeaveAppModalMode(previous);
}

// A mode change, on every monitor's ticker when the user wants mode changes announced.
void TZNGUI_MainMenu::AnnounceModeChange(std::string_view text) {
  if (screen_desk_ && kd::Config().Get(kd::config::MUD_ShowAppModeChanges))
    screen_desk_->Screens().ShowMessageOnAllMonitors(text);
}

void TZNGUI_MainMenu::EnterPatchMode() {
  if (mode_ == GM_PATCH) return;
  if (mode_ == GM_EDIT) OpenMenuWindow(true);  // the open floating windows are remembered
  mode_switching_ = true;
  if (menu_strip_) menu_strip_->MouseOverTimer().stop();
  if (menu_window_) menu_window_->MouseOverTimer().stop();
  if (live_console_) live_console_->HoverStrip().MouseOverTimer().stop();
  HideFloatingWindows(false);
  AnnounceModeChange("PATCH MODE");
  RemoveKeyboardHook();
  items_->SetChecked("mit_MODE_EDIT", false);
  items_->SetChecked("mit_MODE_PATCH", true);
  (*items_)["mit_TOP_PATCH"].setVisible(true);
  (*items_)["mit_TOP_DISPATCH"].setVisible(false);
  (*items_)["mit_TOP_VIEW"].setVisible(false);
  items_->SetShortcut("mit_MODE_PATCH", {});
  items_->SetShortcut("mit_MODE_EDIT", QKeySequence(Qt::Key_Tab));
  EnableUndoRedoItems(!core_ || !core_->InPerformanceMode());
  if (menu_strip_) menu_strip_->hide();
  if (menu_window_) {
    menu_window_->hide();
    menu_window_->DetachMenu();
  }
  menuBar()->setVisible(true);
  if (screen_desk_) screen_desk_->HideScreens();
  PatchBay().SetRenderingActive(true);
  show();
  raise();
  mode_switching_ = false;
  mode_ = GM_PATCH;
}

void TZNGUI_MainMenu::EnterEditMode() {
  if (mode_ == GM_EDIT_MENU) return;
  items_->SetChecked("mit_MODE_PATCH", false);
  items_->SetChecked("mit_MODE_EDIT", true);
  (*items_)["mit_TOP_VIEW"].setVisible(true);
  (*items_)["mit_TOP_PATCH"].setVisible(false);
  (*items_)["mit_TOP_DISPATCH"].setVisible(true);
  EnableUndoRedoItems(false);
  items_->SetShortcut("mit_MODE_PATCH", QKeySequence(Qt::Key_Tab));
  items_->SetShortcut("mit_MODE_EDIT", {});
  if (live_console_) live_console_->PlaceOnMonitor(live_console_->Monitor());
  mode_switching_ = true;
  // The monitor that holds the main window, found before it hides.
  const uint32_t monitor = kd::screens::MonitorIndexOfControl(*this);
  if (screen_desk_) screen_desk_->ShowScreens();
  if (menu_window_) {
    hide();
    // The menu bar moves to the hover menu window at the top of that monitor.
    const QRect area = MonitorRect(monitor);
    menu_window_->AttachMenu(items_->TopItems());
    menu_window_->PlaceAt(area.topLeft(), MonitorWidth(monitor));
    menu_strip_->setGeometry(area.left(), area.top(), MonitorWidth(monitor), TZNGUI_MenuTrickMLC::kHeight);
    menu_strip_->show();
    menu_strip_->raise();
  }
  AnnounceModeChange("EDIT MODE");
  RestoreFloatingWindows();
  mode_switching_ = false;
  mode_ = GM_EDIT;
  InstallKeyboardHook();
}

int TZNGUI_MainMenu::EnterPerformMode() {
  if (!core_) return 3;
  if (core_->InPerformanceMode()) return 0;
  if (core_->EnterPerformanceMode() != 0) return 3;
  AnnounceModeChange("PERFORM MODE: ON");
  for (const char* item : {"mit_TOP_CONFIG", "mit_TOP_HELP", "mit_TOP_DISPATCH"})
    (*items_)[item].setVisible(false);
  for (const char* item :
       {"mit_FILE_NEW", "mit_FILE_OPEN", "mit_FILE_RECENT", "mit_FILE_RELOAD", "mit_FILE_CLOSE",
        "mit_FILE_TUTORIALS", "mit_PATCH_NEW_MODULE", "mit_EDIT_UNDO", "mit_EDIT_REDO"}) {
    (*items_)[item].setEnabled(false);
  }
  EnableUndoRedoItems(false);
  items_->SetChecked("mit_MODE_PERFORM", true);
  (*items_)["mit_FILE_QUIT"].setText(QStringLiteral("Exit perform mode"));
  items_->RefreshShortcuts();
  PatchBay().Lock();
  patch_menus_->ShowPatchBayEditItems(false);
  TDELWIN::LogInfo("[CORE] PERFORM MODE: ON");
  return 0;
}

int TZNGUI_MainMenu::ExitPerformMode(bool force) {
  if (!core_) return 3;
  const int result = core_->ExitPerformanceMode(force);
  if (result != 0 && result != 1) return 3;
  AnnounceModeChange("PERFORM MODE: OFF");
  for (const char* item : {"mit_TOP_CONFIG", "mit_TOP_HELP", "mit_TOP_DISPATCH"})
    (*items_)[item].setVisible(true);
  (*items_)["mit_TOP_DISPATCH"].setVisible(mode_ != GM_PATCH);
  for (const char* item : {"mit_FILE_TUTORIALS", "mit_PATCH_NEW_MODULE"}) (*items_)[item].setEnabled(true);
  for (const char* item : {"mit_FILE_NEW", "mit_FILE_OPEN"}) (*items_)[item].setEnabled(true);
  items_->SetEnabled("mit_FILE_RECENT", !kd::Config().RecentFiles().empty());
  const bool document = core_->Document() != nullptr;
  for (const char* item : {"mit_FILE_RELOAD", "mit_FILE_CLOSE"}) (*items_)[item].setEnabled(document);
  items_->SetChecked("mit_MODE_PERFORM", false);
  EnableUndoRedoItems(mode_ == GM_PATCH);
  (*items_)["mit_FILE_QUIT"].setText(QStringLiteral("&Quit"));
  items_->RefreshShortcuts();
  PatchBay().Unlock();
  patch_menus_->ShowPatchBayEditItems(true);
  TDELWIN::LogInfo("[CORE] PERFORM MODE: OFF");
  return result == 1 ? 1 : 0;
}

void TZNGUI_MainMenu::ShowDocumentMenus() {
  for (const char* item :
       {"mit_TOP_EDIT", "mit_TOP_MODE", "mit_TOP_ENABLE", "mit_TOP_PATCH", "mit_TOP_LIVE"}) {
    (*items_)[item].setVisible(true);
  }
  items_->RefreshShortcuts();
  UpdateTimecodeItems();
  UpdateCaption();
}

void TZNGUI_MainMenu::HideDocumentMenus() {
  for (const char* item : {"mit_TOP_EDIT", "mit_TOP_VIEW", "mit_TOP_MODE", "mit_TOP_ENABLE", "mit_TOP_PATCH",
                           "mit_TOP_DISPATCH", "mit_TOP_LIVE"}) {
    (*items_)[item].setVisible(false);
  }
  for (const char* item : {"mit_FILE_RELOAD", "mit_FILE_SAVE", "mit_FILE_SAVE_AS", "mit_FILE_CLOSE"}) {
    (*items_)[item].setEnabled(false);
  }
  for (const char* item :
       {"mit_ENABLE_AUDIO", "mit_ENABLE_MIDI_IN", "mit_ENABLE_MIDI_OUT", "mit_ENABLE_CONTROL_IN",
        "mit_ENABLE_CONTROL_OUT", "mit_ENABLE_SYNCH_IN", "mit_ENABLE_SYNCH_OUT", "mit_LIVE_TC_1",
        "mit_LIVE_TC_2", "mit_LIVE_TC_3", "mit_LIVE_TC_4", "mit_LIVE_TC_5", "mit_LIVE_TC_6", "mit_LIVE_TC_7",
        "mit_LIVE_TC_8", "mit_LIVE_TC_9", "mit_LIVE_TC_10"}) {
    items_->SetChecked(item, false);
  }
  items_->RefreshShortcuts();
  UpdateCaption();
}

void TZNGUI_MainMenu::UpdateCaption() {
  std::string caption = kProductName;
  const TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (document) {
    const std::string& title = document->info.title;
    caption += " - ";
    if (!title.empty()) caption += title + " - ";
    caption += document->file_path.empty() ? std::string("Untitled.kdl")
                                           : std::filesystem::path(document->file_path).filename().string();
    if (livesets_ && livesets_->LiveSet())
      caption += " (" + LiveSetFileName(livesets_->LiveSet()->path) + ")";
  }
  setWindowTitle(QString::fromStdString(caption));
}

void TZNGUI_MainMenu::RestoreWindowPlacement() {
  TZN_ConfigObject& config = kd::Config();
  QRect rect(config.Get(cfg::GUI_EditorWndPosX), config.Get(cfg::GUI_EditorWndPosY),
             config.Get(cfg::GUI_EditorWndSizeX), config.Get(cfg::GUI_EditorWndSizeY));
  const QPoint centre(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
  bool on_monitor = false;
  for (uint32_t i = 0; i < MonitorCount() && !on_monitor; ++i) on_monitor = MonitorRect(i).contains(centre);
  if (!on_monitor || rect.width() <= 0 || rect.height() <= 0) {
    rect = MonitorRect(0);
    config.Set(cfg::GUI_EditorWndPosX, rect.left());
    config.Set(cfg::GUI_EditorWndPosY, rect.top());
    config.Set(cfg::GUI_EditorWndSizeX, rect.width());
    config.Set(cfg::GUI_EditorWndSizeY, rect.height());
  }
  setGeometry(rect);
  setWindowState(config.Get(cfg::GUI_MaximizedEditor) ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TZNGUI_MainMenu::AfterDisplayChange() {
  const QRect first = MonitorRect(0);
  if (menu_window_) {
    menu_window_->PlaceAt(first.topLeft(), MonitorWidth(0));
    menu_strip_->setGeometry(first.left(), first.top(), MonitorWidth(0), TZNGUI_MenuTrickMLC::kHeight);
  }
  setWindowState(Qt::WindowNoState);
  resize(800, 600);
  StoreWindowPlacement();
  if (live_console_) live_console_->PlaceOnMonitor(0);
  if (mode_ == GM_PATCH || mode_ == GM_MODAL || mode_ == GM_SETTINGS) return;
  RestoreFloatingWindows();
  // The windows that stay on top come back above the new screens.
  if (mode_ == GM_EDIT && menu_strip_) menu_strip_->raise();
  if (mode_ == GM_EDIT_MENU && menu_window_) menu_window_->raise();
}

void TZNGUI_MainMenu::StoreWindowPlacement() {
  TZN_ConfigObject& config = kd::Config();
  config.Set(cfg::GUI_MaximizedEditor, isMaximized());
  const QRect rect = isMaximized() ? normalGeometry() : geometry();
  config.Set(cfg::GUI_EditorWndPosX, rect.left());
  config.Set(cfg::GUI_EditorWndPosY, rect.top());
  config.Set(cfg::GUI_EditorWndSizeX, rect.width());
  config.Set(cfg::GUI_EditorWndSizeY, rect.height());
}

// ---- The metronome ----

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

// ---- The virtual keyboard ----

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

// ---- The monitor's and the recorder's windows ----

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
  if (dialog.exec() != 1) return;
  dialog.CommitGroups();
  // The window no longer shows a group of the old list, and its menu lists the new one.
  if (record && recorder_window_) recorder_window_->ClearSource();
  if (!record && monitor_window_) monitor_window_->ClearSource();
}

// ---- The refresh tick's windows ----

void TZNGUI_MainMenu::RegisterRefreshHandlers() {
  TZNGUI_MetaScrSelect& screens = screen_desk_->Screens();
  if (monitor_window_) screens.RegisterFloatingWindow([this] { monitor_window_->OnRefreshTimer(); });
  if (snapshots_popup_) screens.RegisterFloatingWindow([this] { snapshots_popup_->OnRefreshTimer(); });
  if (presets_popup_) screens.RegisterFloatingWindow([this] { presets_popup_->OnRefreshTimer(); });
  if (recorder_window_) screens.RegisterFloatingWindow([this] { recorder_window_->OnRefreshTimer(); });
  screens.RegisterFloatingWindow([this] { live_console_->TransportBar().OnRefreshTimer(); });
  if (metronome_window_) screens.RegisterFloatingWindow([this] { metronome_window_->OnRefreshTimer(); });
}

// ---- The live console ----

void TZNGUI_MainMenu::CreateLiveConsole() {
  live_console_ = std::make_unique<TZNGUI_LiveConsole>(core_callback_, master_);
  live_console_->SetVisibilityCallback(
      FW_LIVE_CONSOLE, [this](uint32_t id, bool visible) { OnFloatingWindowVisibilityChange(id, visible); });
  FLOATING_WINDOW& record =
      kd::Config().StoreFloatingWindow(FW_LIVE_CONSOLE, live_console_.get(), &(*items_)["mit_VIEW_TRANSPORT"],
                                       [this](bool visible) { live_console_->SetWindowVisible(visible); });
  record.Visible = live_console_->Pinned();
  items_->SetChecked("mit_VIEW_TRANSPORT", live_console_->Pinned());
  kd::console::ServeConsoleRequests(master_, core_callback_, this, live_console_->TransportBar(),
                                    [this]() { return core_ ? core_->Document() : nullptr; });
  core_callback_.Serve(kd::CCB_MOUSE_MOVED, [this] {
    if (live_console_) live_console_->NoteScreenMouseActivity();
    // The pointer is back on the screens: the open menu closes one delay later, and a show request of the
    // strip that has not run out yet is dropped.
    if (!menu_window_) return;
    if (mode_ == GM_EDIT_MENU) {
      // The screen under the menu window reports the pointer too while the window maps over it.
      if (menu_window_->geometry().contains(QCursor::pos())) return;
      if (!menu_window_->MouseOverTimer().isActive()) menu_window_->MouseOverTimer().start();
    } else {
      menu_strip_->MouseOverTimer().stop();
    }
  });
  // The console follows its monitor when the monitors change.
  if (screen_desk_) {
    screen_desk_->Screens().SetMonitorsChangedListener([this] {
      if (live_console_) live_console_->PlaceOnMonitor(live_console_->Monitor());
    });
  }
}

// ---- The bay's surroundings ----

void TZNGUI_MainMenu::ShowModulesTree(bool shown) { modules_tree_->setVisible(shown); }

void TZNGUI_MainMenu::ShowNavigationBars(bool shown) {
  patch_bay_frame_->HorizontalNav().setVisible(shown);
  patch_bay_frame_->VerticalNav().setVisible(shown);
  patch_bay_frame_->ZoomBar().setVisible(shown);
  for (QLabel* caption : patch_bay_frame_->findChildren<QLabel*>()) caption->setVisible(shown);
}

int TZNGUI_MainMenu::ScanVSTPlugins(bool show_notice) {
  const BusyScope busy(*this);
  return patch_menus_->ScanVSTPlugins(show_notice);
}

void TZNGUI_MainMenu::SwapSelectedBoxes() { bay_editor_->SwapSelection(); }
// The modules leave their chains, what fed them joined to what they fed.
void TZNGUI_MainMenu::DisconnectSelectedBoxes() { bay_editor_->DisconnectSelection(false); }

// ---- The hover menu of edit mode ----

void TZNGUI_MainMenu::CreateHoverMenu() {
  menu_strip_ = std::make_unique<TZNGUI_MenuTrickMLC>([this](uint32_t) { OnHoverMenu(HM_SHOW, 1); });
  menu_strip_->setObjectName(QStringLiteral("MenuStrip"));
  menu_window_ =
      std::make_unique<TZNGUI_MenuTrick>([this](uint32_t code, uint32_t flag) { OnHoverMenu(code, flag); });
  menu_window_->setWindowTitle(windowTitle());
  connect(this, &QWidget::windowTitleChanged, menu_window_.get(), &QWidget::setWindowTitle);
  menu_strip_->setGeometry(0, 0, MonitorWidth(0), TZNGUI_MenuTrickMLC::kHeight);
  menu_window_->PlaceAt(QPoint(0, 0), MonitorWidth(0));
}

void TZNGUI_MainMenu::OnHoverMenu(uint32_t code, uint32_t flag) {
  if (mode_switching_) return;
  if (code == HM_SHOW && mode_ == GM_EDIT && !(screen_desk_ && screen_desk_->Screens().DispatchRunning())) {
    if (live_console_) {
      live_console_->MouseOverTimer().stop();
      live_console_->HoverStrip().MouseOverTimer().stop();
    }
    OpenMenuWindow(flag != 0);
  } else if (code == HM_CLOSE && mode_ == GM_EDIT_MENU) {
    CloseMenuWindow();
  }
}

void TZNGUI_MainMenu::OpenMenuWindow(bool store_visibility) {
  HideFloatingWindows(store_visibility);
  if (screen_desk_ && screen_desk_->Screens().DispatchRunning()) screen_desk_->Screens().CancelGUIDispatch();
  if (menu_window_) {
    mode_switching_ = true;
    menu_strip_->hide();
    menu_window_->show();
    menu_window_->raise();
    menu_window_->activateWindow();
    mode_switching_ = false;
  }
  mode_ = GM_EDIT_MENU;
  RemoveKeyboardHook();
}

void TZNGUI_MainMenu::CloseMenuWindow() {
  if (menu_window_) {
    mode_switching_ = true;
    menu_window_->MouseOverTimer().stop();
    menu_window_->hide();
    menu_strip_->show();
    menu_strip_->raise();
    mode_switching_ = false;
  }
  mode_ = GM_EDIT;
  RestoreFloatingWindows();
  InstallKeyboardHook();
}

void TZNGUI_MainMenu::HideHoverMenu() {
  if (!menu_window_) return;
  mode_switching_ = true;
  menu_strip_->MouseOverTimer().stop();
  menu_window_->MouseOverTimer().stop();
  menu_strip_->hide();
  menu_window_->hide();
  mode_switching_ = false;
}
