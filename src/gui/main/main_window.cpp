#include "gui/main/main_window.h"
#include "gui/main/patch_editing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <filesystem>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/crc32.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/console/console_requests.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/credits.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/settings/settings_cinematic.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/message_box.h"
#include "gui/main/document_files.h"
#include "gui/main/error_report.h"
#include "gui/main/patch_bay_link.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "gui/skin/colours.h"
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

// Items whose commands other parts of the main window provide; they stay disabled until they do.
// Pending: the edit commands, the floating windows other than the error log, the patch bay's commands,
// dispatch, the Live menu, the keyboard and update cinematics.
const char* const kPendingItems[] = {
    "mit_VIEW_SCREENS",
    "mit_VIEW_SNAPSHOTS",
    "mit_VIEW_VIRTUAL_KBD",
    "mit_VIEW_MONITOR",
    "mit_VIEW_KBDM",
    "mit_VIEW_PRESETS",
    "mit_VIEW_METRONOME",
    "mit_VIEW_RECORDER",
    "mit_PATCH_NEW_MASTER",
    "mit_PATCH_NEW_RBC",
    "mit_PATCH_NEW_INST",
    "mit_PATCH_NEW_FX",
    "mit_PATCH_NEW_VSTI",
    "mit_PATCH_NEW_VST",
    "mit_PATCH_SHOW_GRID",
    "mit_PATCH_SHOW_NAMES",
    "mit_PATCH_SHOW_LATENCIES",
    "mit_PATCH_SHOW_ZONES",
    "mit_PATCH_SHOW_TREE",
    "mit_PATCH_SHRINK",
    "mit_PATCH_ANIMATIONS",
    "mit_PATCH_INVERTED",
    "mit_PATCH_CENTRIC",
    "mit_PATCH_MAGNETIC",
    "mit_DISPATCH_AUTO",
    "mit_DISPATCH_MANUAL",
    "mit_DISPATCH_HIDE_ALL",
    "mit_DISPATCH_HIDE_INACTIVE",
    "mit_DISPATCH_LOCK_ALL",
    "mit_DISPATCH_UNLOCK_ALL",
    "mit_LIVE_INFO",
    "mit_LIVE_COMMENTS",
    "mit_LIVE_TIMECODE_FORMAT",
    "mit_LIVE_LIVESET",
    "mit_LIVE_MONITOR_GROUPS",
    "mit_LIVE_PRESETS_LINKS",
    "mit_LIVE_RECORD_GROUPS",
    "mit_LIVE_SYNOPSIS",
    "mit_LIVE_MIDI",
    "mit_CONFIG_KBD",
    "mit_CONFIG_UPDATES",
    "mit_HELP_UPDATE",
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
  setWindowTitle(QString::fromUtf8(kProductName));
  items_ = std::make_unique<MenuItems>(*this, *menuBar());
  messages_ = std::make_unique<WindowMessageQueue>([this](const WindowMessage& m) { HandleMessage(m); });

  patch_bay_frame_ = new PatchBayFrame(this, master_);
  patch_bay_host_ = std::make_unique<MainPatchBayHost>(*this);
  patch_bay_frame_->Bay().SetHost(patch_bay_host_.get());
  setCentralWidget(patch_bay_frame_);
  status_text_ = new QLabel(this);
  statusBar()->addWidget(status_text_, 1);
  resize(800, 600);

  BindCommands();
  BindFileCommands();
  ServeRequests();
  ServePowerRequests();
  ServePatchRequests();
}

TZNGUI_MainMenu::~TZNGUI_MainMenu() {
  patch_bay_frame_->Bay().SetHost(nullptr);
  RemoveKeyboardHook();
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
  // Pending: closing the hover menu window first in GM_EDIT_MENU, once it exists.
  if (mode_ == GM_EDIT_MENU) mode_ = GM_EDIT;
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
  const std::optional<uint32_t> crc = ComputeFileCRC32("/proc/self/exe");
  TDELWIN::LogInfo("[" + GetApplicationTitle() + " - STATUS DUMP]");
  TDELWIN::LogInfoF(LOG_GENERAL, "PROGRAM CRC32: %08X", crc.value_or(0));
  TDELWIN::LogInfoF(LOG_GENERAL, "GUI MODE: %u, PERFORMANCE MODE: %s", static_cast<unsigned>(mode_),
                    core_ && core_->InPerformanceMode() ? "ON" : "OFF");
  if (core_) core_->StatusDump(brief);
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
  // Pending: CloseDocumentSet once live-sets exist.
  can_close = true;
  exit_requested_ = true;
}

void TZNGUI_MainMenu::closeEvent(QCloseEvent* event) {
  if (mode_ == GM_MODAL || mode_ == GM_SETTINGS) {
    // A dialog is running: closing now would pull the window from under it.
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

void TZNGUI_MainMenu::ServeRequests() {
  core_callback_.Serve(kd::CCB_MESSAGE_BOX, [this](MESSAGE_BOX_PARAMS& box) { ShowMessageBox(box); });
  master_.Serve(kd::MCB_NOTIFY_WE_START, [this] { PostMessage(MSG_WE_START); });
  master_.Serve(kd::MCB_NOTIFY_WE_STOP, [this] { PostMessage(MSG_WE_STOP); });
  master_.Serve(kd::MCB_NOTIFY_WE_RESET, [this] {
    if (!reset_pending_.exchange(true, std::memory_order_acq_rel)) PostMessage(MSG_WE_RESET);
  });
  master_.Serve(kd::MCB_NOTIFY_WE_FAIL, [this] { PostMessage(MSG_WE_FAIL); });
  master_.Serve(kd::MCB_NOTIFY_MODULE_FAIL, [this] { PostMessage(MSG_PATCH_FAIL); });
  master_.Serve(kd::MCB_NOTIFY_CPU_OVERLOAD, [this] {
    if (!overload_pending_.exchange(true, std::memory_order_acq_rel)) PostMessage(MSG_CPU_OVERLOAD);
  });
  master_.Serve(kd::MCB_NOTIFY_MIDI_FAIL, [this](uint32_t device) { PostMessage(MSG_MIDI_FAIL, device); });
  master_.Serve(kd::MCB_NOTIFY_MIDI_XRUN, [this] { PostMessage(MSG_MIDI_XRUN); });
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
    case MSG_PATCH_FAIL:
      HandlePatchFailMessage();
      break;
    case MSG_CPU_OVERLOAD:
      HandleCPUOverloadMessage();
      break;
    case MSG_MIDI_XRUN:
      // Pending: "MIDI OUTPUT OVERLOAD" on every monitor's display.
      TDELWIN::LogWarning("MIDI OUTPUT OVERLOAD");
      break;
    case MSG_MIDI_FAIL:
      // Pending: the MIDI engine's worker replacement and the displays.
      TDELWIN::LogUXError("MIDI OUTPUT THREAD FAILED");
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
    case MSG_SCREEN_SELECT:
      if (screen_desk_) screen_desk_->HandleScreenSelectMessage();
      break;
    case MSG_WE_FAIL:
    default:
      // Pending: the power report, the GUI refresh tick and the selection messages of their owners.
      break;
  }
}

void TZNGUI_MainMenu::HandleZNVMessage() {
  // Pending: the silent update check, which runs once per start (before the GUI is enabled).
  EnableGUI(true);
  menuBar()->setVisible(true);
  SetStatusText(QStringLiteral("Ready"));
  TDELWIN::LogInfo("[GUI] READY");
}

void TZNGUI_MainMenu::HandleWEResetMessage() {
  if (mode_ != GM_SETTINGS) {
    if (!master_(kd::MCB_RESTART_WAVE_ENGINE, false)) TDELWIN::LogError("WAVE ENGINE DEFERRED RESET FAILED");
  }
  reset_pending_.store(false, std::memory_order_release);
}

void TZNGUI_MainMenu::HandlePatchFailMessage() {
  // Pending: the master's record of the module that failed last, its power-off and the displays.
  const std::string name = "Internal DSP chain";
  if (core_ && core_->InPerformanceMode()) return;
  Ask(MBF_ICON_ERROR | MBF_OK,
      "The following module failed :\r\n\r\n" + name + "\r\n\r\nModule has been disabled.",
      "Audio Processing Error");
}

void TZNGUI_MainMenu::HandleCPUOverloadMessage() {
  if (kd::Config().Get(cfg::CPU_OverloadProtection)) {
    // Pending: "CPU OVERLOAD PROTECTION" on every monitor's display.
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
    // Pending: the patch bay, the sample manager's open dialog, the presets and snapshot popups, the audio
    // monitor and recorder, the virtual keyboard, the metronome, the MIDI and keyboard mappers and the hover
    // menus, each registered here in that order, between the screen manager and the live console.
    screen_desk_ = std::make_unique<TZNGUI_ScreenDesk>(*this, master_, core_callback_);
    CreateLiveConsole();

    HideDocumentMenus();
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
    SetStatusText(QStringLiteral("Ready"));
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("PRE-CREATING MAIN DIALOGS: ") + error.what());
    throw std::runtime_error("Dialog pre-creation unexpected error");
  }
}

void TZNGUI_MainMenu::ReleaseDialogs() {
  try {
    StoreFloatingWindowPositions();
    screen_desk_.reset();
    for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
      if (record.Window == log_window_) {
        // The log window outlives the registry's use of it: the logs keep listening until the end.
        record.ViewItem = nullptr;
        record.SetVisible = nullptr;
      }
      if (live_console_ && record.Window == live_console_.get()) {
        record.Window = nullptr;
        record.ViewItem = nullptr;
        record.SetVisible = nullptr;
      }
    }
    live_console_.reset();
  } catch (const std::exception& error) {
    TDELWIN::LogUXError(std::string("GUI DELETE DIALOGS: ") + error.what());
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

bool TZNGUI_MainMenu::GUIEnabled() const { return (*items_)["mit_TOP_FILE"].isEnabled(); }

void TZNGUI_MainMenu::EnableGUI(bool enable) {
  if (GUIEnabled() != enable) {
    for (QAction* top : items_->TopItems()) top->setEnabled(enable);
    items_->RefreshShortcuts();
  }
  // Pending: the patch bay's popups follow (SetPopupsEnabled).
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
  // Pending: hiding the hover menu strip and window.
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
    mode_ = GM_EDIT;
    RestoreFloatingWindows();
    InstallKeyboardHook();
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

void TZNGUI_MainMenu::EnterPatchMode() {
  if (mode_ == GM_PATCH) return;
  if (mode_ == GM_EDIT) HideFloatingWindows(true);
  mode_switching_ = true;
  HideFloatingWindows(false);
  RemoveKeyboardHook();
  items_->SetChecked("mit_MODE_EDIT", false);
  items_->SetChecked("mit_MODE_PATCH", true);
  (*items_)["mit_TOP_PATCH"].setVisible(true);
  (*items_)["mit_TOP_DISPATCH"].setVisible(false);
  (*items_)["mit_TOP_VIEW"].setVisible(false);
  items_->SetShortcut("mit_MODE_PATCH", {});
  items_->SetShortcut("mit_MODE_EDIT", QKeySequence(Qt::Key_Tab));
  EnableUndoRedoItems(!core_ || !core_->InPerformanceMode());
  // Pending: the hover menus and the patch bay's rendering and selection.
  if (screen_desk_) screen_desk_->HideScreens();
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
  // Pending: the hover menu that carries the menu bar; until it exists the main window stays up with its
  // menu, above the screens.
  if (screen_desk_) screen_desk_->ShowScreens();
  if (live_console_) live_console_->PlaceOnMonitor(live_console_->Monitor());
  RestoreFloatingWindows();
  raise();
  mode_ = GM_EDIT;
  InstallKeyboardHook();
}

int TZNGUI_MainMenu::EnterPerformMode() {
  if (!core_) return 3;
  if (core_->InPerformanceMode()) return 0;
  if (core_->EnterPerformanceMode() != 0) return 3;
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
  // Pending: the patch bay's lock and its popup's editing items.
  TDELWIN::LogInfo("[CORE] PERFORM MODE: ON");
  return 0;
}

int TZNGUI_MainMenu::ExitPerformMode(bool force) {
  if (!core_) return 3;
  const int result = core_->ExitPerformanceMode(force);
  if (result != 0 && result != 1) return 3;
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
  TDELWIN::LogInfo("[CORE] PERFORM MODE: OFF");
  return result == 1 ? 1 : 0;
}

void TZNGUI_MainMenu::ShowDocumentMenus() {
  for (const char* item :
       {"mit_TOP_EDIT", "mit_TOP_MODE", "mit_TOP_ENABLE", "mit_TOP_PATCH", "mit_TOP_LIVE"}) {
    (*items_)[item].setVisible(true);
  }
  items_->RefreshShortcuts();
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
    // Pending: " (" + the live-set's file name + ")" once live-sets exist.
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

void TZNGUI_MainMenu::StoreWindowPlacement() {
  TZN_ConfigObject& config = kd::Config();
  config.Set(cfg::GUI_MaximizedEditor, isMaximized());
  const QRect rect = isMaximized() ? normalGeometry() : geometry();
  config.Set(cfg::GUI_EditorWndPosX, rect.left());
  config.Set(cfg::GUI_EditorWndPosY, rect.top());
  config.Set(cfg::GUI_EditorWndSizeX, rect.width());
  config.Set(cfg::GUI_EditorWndSizeY, rect.height());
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
  // Pending: the screens' pointer report also drives the menu strip's and menu window's timers.
  core_callback_.Serve(kd::CCB_MOUSE_MOVED, [this] {
    if (live_console_) live_console_->NoteScreenMouseActivity();
  });
}
