// The menu bar's own commands: the Enable and View items, web pages, the manual and the small cinematics of
// the Help menu. GUI thread.
#include "gui/main/main_window.h"

#include <QGuiApplication>
#include <QUrl>

#include "base/config.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/credits.h"
#include "gui/dialogs/settings/settings_cinematic.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/desktop_open.h"
#include "gui/forms/guarded_slot.h"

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
    "mit_VIEW_SCREENS",           "mit_DISPATCH_AUTO",     "mit_DISPATCH_MANUAL",     "mit_DISPATCH_HIDE_ALL",
    "mit_DISPATCH_HIDE_INACTIVE", "mit_DISPATCH_LOCK_ALL", "mit_DISPATCH_UNLOCK_ALL",
};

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

void TZNGUI_MainMenu::BindCommands() {
  MenuItems& items = *items_;
  auto on = [this, &items](const char* name, auto&& command) {
    connect(&items[name], &QAction::triggered, this,
            kd::forms::Guarded(std::forward<decltype(command)>(command)));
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
  // The action toggled its own check mark. With the menu open the floating windows are hidden: closing it
  // brings back those that were open and puts every check mark back from the registry, so the item's new
  // state is the opposite of the one restored.
  bool visible = action.isChecked();
  if (mode_ == GM_EDIT_MENU) {
    CloseMenuWindow();
    visible = !action.isChecked();
  }
  if (window_id == FW_LIVE_CONSOLE && live_console_) {
    // The console shown from the menu stays up: it is pinned, or unpinned and left to its strip.
    live_console_->SetPinned(visible);
    live_console_->SetWindowVisible(visible);
    live_console_->HoverStrip().setVisible(!visible);
    OnFloatingWindowVisibilityChange(window_id, visible);
    return;
  }
  // The registry records what the window did, so that hiding the floating windows without remembering
  // them (the menu window's activation, patch mode) and restoring them later brings it back, and the check
  // mark says whether it is shown (the keyboard mapper may run its configuration instead of showing).
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == window_id && record.SetVisible) {
      record.SetVisible(visible);
      OnFloatingWindowVisibilityChange(window_id, record.Window ? record.Window->isVisible() : visible);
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
  const std::string name = what;
  kd::forms::OpenWithDesktop(QUrl(QString::fromStdString(address)), this, [this, address, name] {
    TDELWIN::LogError("COULD NOT OPEN WEB PAGE: " + address);
    Ask(MBF_ICON_WARNING | MBF_OK,
        "The " + name + " could not be opened:\r\n\r\n" + address +
            "\r\n\r\nNo program on this computer opens it (is a web browser installed?).",
        "Web page");
  });
}

std::string TZNGUI_MainMenu::UserManualAddress() {
  const std::filesystem::path manual = kd::Config().InstallFolder() / "manual" / "index.html";
  std::error_code error;
  if (std::filesystem::exists(manual, error))
    return QUrl::fromLocalFile(QString::fromStdString(manual.string())).toString().toStdString();
  const std::string page = kd::Config().Get(cfg::CORE_WebManualPage);
  const std::string site = kd::Config().Get(cfg::CORE_WebHomePage);
  if (!page.empty() || site.empty()) return page;
  return site + (site.back() == '/' ? "" : "/") + "manual/KD/1/en/index.html";
}

void TZNGUI_MainMenu::OpenUserManual() { OpenWebPage(UserManualAddress(), "user manual"); }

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
