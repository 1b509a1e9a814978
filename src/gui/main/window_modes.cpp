// The window's modes (patch, edit, modal, performance), its caption and placement, and the hover menu of
// edit mode. GUI thread.
#include "gui/main/main_window.h"

#include <QMenuBar>

#include "base/config.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/splash.h"
#include "gui/main/hover_menu.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/monitors.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"

namespace cfg = kd::config;

namespace {

// The configured monitor's width, which the hover menu windows span.
int MonitorWidth(uint32_t index) {
  const MonitorTable& table = kd::Config().RunTime().monitors;
  // The configured table decides as long as it has this monitor with a width above zero; otherwise
  // the width comes from MonitorRect.
  if (index < table.count && table.monitors[index].width > 0)
    return static_cast<int>(table.monitors[index].width);
  return kd::screens::MonitorRect(index).width();
}

// Never zero: with an empty table the loops still look at monitor 0.
uint32_t MonitorCount() {
  const uint32_t count = kd::Config().RunTime().monitors.count;
  return count == 0 ? 1 : count;
}

// Whether the point lies on one of the configured monitors.
bool OnAMonitor(QPoint point) {
  for (uint32_t i = 0; i < MonitorCount(); ++i) {
    if (kd::screens::MonitorRect(i).contains(point)) return true;
  }
  return false;
}

}  // namespace

// Only records with a live window are updated; the others keep the position stored earlier.
void TZNGUI_MainMenu::StoreFloatingWindowPositions() {
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (!record.Window) continue;
    record.X = record.Window->x();
    record.Y = record.Window->y();
  }
}

// Moves a window back only if its centre would land on a monitor. A window 400 wide stored at X =
// 1800 has its centre at x = 2000, so with one monitor covering x 0 to 1919 it stays where it is.
void TZNGUI_MainMenu::RestoreFloatingWindowPositions() {
  // The unsigned marker is cast once to compare with the coordinates. One coordinate at this value
  // is enough for the record to be skipped.
  const int32_t none = static_cast<int32_t>(ZN_NONE);
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (!record.Window || record.X == none || record.Y == none) continue;
    // These three are not moved here. The live console, for one, is placed by monitor through
    // PlaceOnMonitor.
    if (record.WindowId == FW_ERROR_LOG || record.WindowId == FW_SCREEN_SELECTORS ||
        record.WindowId == FW_LIVE_CONSOLE) {
      continue;
    }
    const QPoint centre(record.X + record.Window->width() / 2, record.Y + record.Window->height() / 2);
    if (OnAMonitor(centre)) record.Window->move(record.X, record.Y);
  }
}

void TZNGUI_MainMenu::EnableGUI(bool enable) {
  gui_enabled_ = enable;
  ApplyGUIEnabled();
}

// Returns the mode to hand to LeaveAppModalMode; the two belong together, because in between the
// messages are held and the GUI is disabled. From patch mode nothing else changes, as no hook,
// screens or hover menu are up there. A call inside a running GM_MODAL returns GM_MODAL, which
// marks it as the inner one.
GuiMode TZNGUI_MainMenu::EnterAppModalMode(GuiMode new_mode) {
  TDELWIN::LogInfo("[GUI] ENTERING APP-MODAL MODE...");
  // Posted messages wait until the interaction is over.
  messages_->SetHeld(true);
  if (mode_ == GM_PATCH) {
    mode_ = new_mode;
    EnableGUI(false);
    return GM_PATCH;
  }
  // The open windows are recorded from GM_EDIT only. In GM_EDIT_MENU they are already hidden, and
  // recording them again would note them all as closed.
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
  // The end of an inner interaction: the outer one still runs, so messages stay held and the GUI
  // disabled until its own leave.
  if (previous_mode == GM_MODAL) return;
  EnableGUI(true);
  if (previous_mode == GM_PATCH) {
    mode_ = GM_PATCH;
  } else {
    // Back to the screens at rest: floating windows restored, hook installed.
    CloseMenuWindow();
  }
  // Released last, so that the messages that waited meet the restored mode when the event loop
  // delivers them.
  messages_->SetHeld(false);
}

// Pairs may nest. Two calls from patch mode push GM_PATCH and then GM_MODAL; the first Leave pops
// GM_MODAL and changes nothing more, the second pops GM_PATCH and gives the window back.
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

// From GM_EDIT the way leads through OpenMenuWindow, which also ends a running dispatch and leaves
// the mode at GM_EDIT_MENU. HideFloatingWindows(false) further down then does not overwrite the
// record of open windows made there.
void TZNGUI_MainMenu::EnterPatchMode() {
  if (mode_ == GM_PATCH) return;
  if (mode_ == GM_EDIT) OpenMenuWindow(true);  // the open floating windows are remembered
  // While this is set OnHoverMenu ignores its callers, so showing and hiding windows cannot start
  // another mode change halfway through this one.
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
  // Tab sits on the item of the other mode: this mode's item gives it up and the edit item takes
  // it, EnterEditMode does the reverse, and so Tab toggles.
  items_->SetShortcut("mit_MODE_PATCH", {});
  items_->SetShortcut("mit_MODE_EDIT", QKeySequence(Qt::Key_Tab));
  // Undo and redo are offered in patch mode unless the core performs; EnterEditMode switches them
  // off. Without a core they count as offered.
  EnableUndoRedoItems(!core_ || !core_->InPerformanceMode());
  if (menu_strip_) menu_strip_->hide();
  if (menu_window_) {
    menu_window_->hide();
    menu_window_->DetachMenu();
  }
  menuBar()->setVisible(true);
  if (screen_desk_) screen_desk_->HideScreens();
  PatchBay().SetRenderingActive(true);
  // Patch mode starts with nothing selected; the module commands (paste, select all) stay offered.
  if (!core_ || !core_->InPerformanceMode()) PatchBay().ClearSelection(true, true);
  show();
  raise();
  PatchBay().Redraw(true);
  mode_switching_ = false;
  // Set at the very end, once the screens are hidden and the bay is drawn again.
  mode_ = GM_PATCH;
}

// With the hover menu open the screens are already up, and CloseMenuWindow is the way back to
// GM_EDIT.
void TZNGUI_MainMenu::EnterEditMode() {
  if (mode_ == GM_EDIT_MENU) return;
  items_->SetChecked("mit_MODE_PATCH", false);
  items_->SetChecked("mit_MODE_EDIT", true);
  (*items_)["mit_TOP_VIEW"].setVisible(true);
  (*items_)["mit_TOP_PATCH"].setVisible(false);
  (*items_)["mit_TOP_DISPATCH"].setVisible(true);
  EnableUndoRedoItems(false);
  // The boxes selected in the bay must not stay within reach of Delete, Cut and Copy on the screens.
  PatchBay().SetRenderingActive(false);
  PatchBay().ClearSelection(false, true);
  UpdateEditMenu();
  items_->SetShortcut("mit_MODE_PATCH", QKeySequence(Qt::Key_Tab));
  items_->SetShortcut("mit_MODE_EDIT", {});
  if (live_console_) live_console_->PlaceOnMonitor(live_console_->Monitor());
  mode_switching_ = true;
  // The monitor that holds the main window, found before it hides.
  const uint32_t monitor = kd::screens::MonitorIndexOfControl(*this);
  if (screen_desk_) screen_desk_->ShowScreens();
  // Without a hover menu window the main window is not hidden, since its own menu bar is then the
  // only one.
  if (menu_window_) {
    hide();
    // The menu bar moves to the hover menu window at the top of that monitor.
    const QRect area = kd::screens::MonitorRect(monitor);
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
  // The hook belongs to GM_EDIT. EnterPatchMode, OpenMenuWindow and, coming from edit mode,
  // EnterAppModalMode take it out again.
  InstallKeyboardHook();
}

// Returns 0 when perform mode is on, also if it was on before, and 3 without a core or when the
// core refuses. The core switches first, so a refusal leaves menus and bay untouched.
int TZNGUI_MainMenu::EnterPerformMode() {
  if (!core_) return 3;
  if (core_->InPerformanceMode()) return 0;
  if (core_->EnterPerformanceMode() != 0) return 3;
  AnnounceModeChange("PERFORM MODE: ON");
  for (const char* item : {"mit_TOP_CONFIG", "mit_TOP_HELP", "mit_TOP_DISPATCH"})
    (*items_)[item].setVisible(false);
  for (const char* item :
       {"mit_FILE_NEW", "mit_FILE_NEW_SET", "mit_FILE_OPEN", "mit_FILE_RECENT", "mit_FILE_RELOAD",
        "mit_FILE_CLOSE", "mit_FILE_TUTORIALS", "mit_PATCH_NEW_MODULE", "mit_EDIT_UNDO", "mit_EDIT_REDO"}) {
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

// The core's results 0 and 1 both count as having left perform mode, and 1 is passed on to the
// caller. Any other result gives 3 and changes nothing in the window.
int TZNGUI_MainMenu::ExitPerformMode(bool force) {
  if (!core_) return 3;
  const int result = core_->ExitPerformanceMode(force);
  if (result != 0 && result != 1) return 3;
  AnnounceModeChange("PERFORM MODE: OFF");
  // Dispatch is shown with the other two and then set by mode, because patch mode keeps it hidden.
  for (const char* item : {"mit_TOP_CONFIG", "mit_TOP_HELP", "mit_TOP_DISPATCH"})
    (*items_)[item].setVisible(true);
  (*items_)["mit_TOP_DISPATCH"].setVisible(mode_ != GM_PATCH);
  for (const char* item : {"mit_FILE_TUTORIALS", "mit_PATCH_NEW_MODULE"}) (*items_)[item].setEnabled(true);
  for (const char* item : {"mit_FILE_NEW", "mit_FILE_NEW_SET", "mit_FILE_OPEN"})
    (*items_)[item].setEnabled(true);
  // New and Open come back in any case, these items only if they have something to work on: Recent
  // needs a non-empty list, Reload and Close need an open document.
  items_->SetEnabled("mit_FILE_RECENT", !kd::Config().RecentFiles().empty());
  const bool document = core_->Document() != nullptr;
  for (const char* item : {"mit_FILE_RELOAD", "mit_FILE_CLOSE"}) (*items_)[item].setEnabled(document);
  items_->SetChecked("mit_MODE_PERFORM", false);
  EnableUndoRedoItems(mode_ == GM_PATCH);
  // The lock emptied the selection of every command; in the bay the module commands come back.
  if (mode_ == GM_PATCH) PatchBay().ClearSelection(true, true);
  (*items_)["mit_FILE_QUIT"].setText(QStringLiteral("&Quit"));
  items_->RefreshShortcuts();
  PatchBay().Unlock();
  patch_menus_->ShowPatchBayEditItems(true);
  TDELWIN::LogInfo("[CORE] PERFORM MODE: OFF");
  return result == 1 ? 1 : 0;
}

// View and Dispatch are left out because they go with edit mode, where EnterEditMode shows them.
void TZNGUI_MainMenu::ShowDocumentMenus() {
  for (const char* item :
       {"mit_TOP_EDIT", "mit_TOP_MODE", "mit_TOP_ENABLE", "mit_TOP_PATCH", "mit_TOP_LIVE"}) {
    (*items_)[item].setVisible(true);
  }
  items_->RefreshShortcuts();
  UpdateTimecodeItems();
  UpdateCaption();
}

// View and Dispatch are hidden as well, since they may be showing from edit mode. The check marks
// are cleared so that none is carried over to the next document.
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

// A document titled "Song A" in the file a.kdl, with a live set not saved yet, gives the product
// name followed by " - Song A - a.kdl (Untitled.kds)". An empty title drops out with its dash.
// Without a document only the product name remains, even if a live set is loaded.
void TZNGUI_MainMenu::UpdateCaption() {
  std::string caption = kProductName;
  const TZN_Document* document = core_ ? core_->Document() : nullptr;
  if (document) {
    const std::string& title = document->info.title;
    caption += " - ";
    if (!title.empty()) caption += title + " - ";
    caption += document->file_path.empty() ? std::string("Untitled.kdl")
                                           : std::filesystem::path(document->file_path).filename().string();
    if (livesets_ && livesets_->LiveSet()) {
      const std::string& path = livesets_->LiveSet()->path;
      caption += " (" + (path.empty() ? std::string("Untitled.kds") : LiveSetFileName(path)) + ")";
    }
  }
  setWindowTitle(QString::fromStdString(caption));
}

// The stored rectangle is used if it has a size and its centre lies on a monitor. A window of 1000
// by 700 at 2500, 100 has its centre at 3000, 450; with a single 1920 by 1080 monitor at the
// origin it falls back to that monitor's rectangle, which is also written to the configuration in
// place of the stale values.
void TZNGUI_MainMenu::RestoreWindowPlacement() {
  TZN_ConfigObject& config = kd::Config();
  QRect rect(config.Get(cfg::GUI_EditorWndPosX), config.Get(cfg::GUI_EditorWndPosY),
             config.Get(cfg::GUI_EditorWndSizeX), config.Get(cfg::GUI_EditorWndSizeY));
  const QPoint centre(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2);
  if (!OnAMonitor(centre) || rect.width() <= 0 || rect.height() <= 0) {
    rect = kd::screens::MonitorRect(0);
    config.Set(cfg::GUI_EditorWndPosX, rect.left());
    config.Set(cfg::GUI_EditorWndPosY, rect.top());
    config.Set(cfg::GUI_EditorWndSizeX, rect.width());
    config.Set(cfg::GUI_EditorWndSizeY, rect.height());
  }
  // Geometry comes before the state, so that a maximized window has this rectangle to return to.
  setGeometry(rect);
  setWindowState(config.Get(cfg::GUI_MaximizedEditor) ? Qt::WindowMaximized : Qt::WindowNoState);
}

// Stored places may refer to a monitor that is gone, so the hover menu and the live console go to
// monitor 0, and the main window takes a plain size that is stored at once.
void TZNGUI_MainMenu::AfterDisplayChange() {
  const QRect first = kd::screens::MonitorRect(0);
  if (menu_window_) {
    menu_window_->PlaceAt(first.topLeft(), MonitorWidth(0));
    menu_strip_->setGeometry(first.left(), first.top(), MonitorWidth(0), TZNGUI_MenuTrickMLC::kHeight);
  }
  // Leaves the maximized state first, so that the new size applies to the normal window and is
  // stored as such.
  setWindowState(Qt::WindowNoState);
  resize(800, 600);
  StoreWindowPlacement();
  if (live_console_) live_console_->PlaceOnMonitor(0);
  // Patch mode shows no floating windows, and after a modal interaction entered from the screens
  // LeaveAppModalMode restores them through CloseMenuWindow.
  if (mode_ == GM_PATCH || mode_ == GM_MODAL || mode_ == GM_SETTINGS) return;
  RestoreFloatingWindows();
  // The windows that stay on top come back above the new screens.
  if (mode_ == GM_EDIT && menu_strip_) menu_strip_->raise();
  if (mode_ == GM_EDIT_MENU && menu_window_) menu_window_->raise();
}

void TZNGUI_MainMenu::StoreWindowPlacement() {
  TZN_ConfigObject& config = kd::Config();
  config.Set(cfg::GUI_MaximizedEditor, isMaximized());
  // The geometry of a maximized window is the area it fills; the normal geometry is what it
  // returns to, and RestoreWindowPlacement needs that one.
  const QRect rect = isMaximized() ? normalGeometry() : geometry();
  config.Set(cfg::GUI_EditorWndPosX, rect.left());
  config.Set(cfg::GUI_EditorWndPosY, rect.top());
  config.Set(cfg::GUI_EditorWndSizeX, rect.width());
  config.Set(cfg::GUI_EditorWndSizeY, rect.height());
}

void TZNGUI_MainMenu::CreateHoverMenu() {
  // The strip can only ask for the menu, whatever value it passes; the flag of 1 makes
  // OpenMenuWindow record the open floating windows. The menu window sends its own codes,
  // including the one to close.
  menu_strip_ = std::make_unique<TZNGUI_MenuTrickMLC>([this](uint32_t) { OnHoverMenu(HM_SHOW, 1); });
  menu_strip_->setObjectName(QStringLiteral("MenuStrip"));
  menu_window_ =
      std::make_unique<TZNGUI_MenuTrick>([this](uint32_t code, uint32_t flag) { OnHoverMenu(code, flag); });
  menu_window_->setWindowTitle(windowTitle());
  // Each caption that UpdateCaption sets reaches the menu window too, which stands in for the
  // hidden main window in edit mode.
  connect(this, &QWidget::windowTitleChanged, menu_window_.get(), &QWidget::setWindowTitle);
  menu_strip_->setGeometry(0, 0, MonitorWidth(0), TZNGUI_MenuTrickMLC::kHeight);
  menu_window_->PlaceAt(QPoint(0, 0), MonitorWidth(0));
  // Keys that no menu item carries reach the window while the menu window has the keyboard too.
  if (midi_mapper_key_) menu_window_->addAction(midi_mapper_key_);
}

// Showing works from GM_EDIT only and closing from GM_EDIT_MENU only, so a late or repeated code
// does nothing. A running dispatch keeps the menu shut.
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

// With store_visibility false the windows are hidden but the earlier record of open ones stays.
// The mode changes and the hook goes even when there is no hover menu window.
void TZNGUI_MainMenu::OpenMenuWindow(bool store_visibility) {
  HideFloatingWindows(store_visibility);
  // A dispatch ends here: its state too, or the control and screen popups would stay shut.
  if (screen_desk_ && (screen_desk_->Screens().DispatchRunning() || GUIDispatchState != 0)) {
    screen_desk_->Screens().CancelGUIDispatch();
    GUIDispatchState = 0;
  }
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

// Also the way back from a modal interaction. LeaveAppModalMode calls it for GM_EDIT_MENU as well,
// so an interaction started from the open hover menu ends in GM_EDIT with the menu closed.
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

// Touches neither the mode nor the hook; the caller settles both. The timers stop first, so that
// no pending hover acts on the hidden windows.
void TZNGUI_MainMenu::HideHoverMenu() {
  if (!menu_window_) return;
  mode_switching_ = true;
  menu_strip_->MouseOverTimer().stop();
  menu_window_->MouseOverTimer().stop();
  menu_strip_->hide();
  menu_window_->hide();
  mode_switching_ = false;
}
