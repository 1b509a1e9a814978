/*
 * Joins the main window, the screens and the panel dispatch. The constructor builds the screens,
 * then the dispatch that works on them, and registers handlers on the master and core callbacks;
 * menu commands and mouse activity on the screens are passed to the dispatch. It also answers the
 * dispatch's questions about the window as its host. When the desktop changes, it ends any running
 * dispatch, has the monitor objects rebuilt and registers the selector window again. The
 * destructor undoes this in the opposite direction, handlers first.
 */
#include "gui/screens/screen_desk.h"

#include <QCoreApplication>
#include <QMenu>
#include <QResizeEvent>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/document.h"
#include "core/zarnow.h"
#include "engines/wave_engine.h"
#include "framework/module.h"
#include "gui/forms/form.h"
#include "gui/main/main_window.h"
#include "gui/panels/panel.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/garage.h"
#include "gui/screens/screen_manager.h"
#include "midi/engine/midi_brain.h"
#include "midi/keyboard/kbd_mapper.h"

TZNGUI_ScreenDesk::TZNGUI_ScreenDesk(TZNGUI_MainMenu& window, kd::MasterCallback& master,
                                     kd::CoreCallback& core)
    : window_(window), master_(master), core_(core) {
  // While these two objects live, the handlers served on both callbacks are recorded under this
  // desk, including those of ServeRequests below. The destructor withdraws them all by the same
  // key.
  const kd::MasterCallback::ServedBy serving_master(master_, this);
  const kd::CoreCallback::ServedBy serving_core(core_, this);
  kd::screens::Garage();
  master_place_ = new TZNGUI_GarageScreen(&window);
  master_place_->resize(480, 150);
  master_place_->LoadRegion();
  master_place_->ApplyRegion();
  master_place_->hide();
  PlaceMasterPlace();

  screens_ = std::make_unique<TZNGUI_MetaScrSelect>(
      [this](ScreenActivity code, QPoint global) { OnScreenActivity(code, global); }, core, master);
  screens_->SetCore(window.Core());
  screens_->SetOwnerCallback(FW_SCREEN_SELECTORS, 9, [this](uint32_t id, bool visible) {
    window_.OnFloatingWindowVisibilityChange(id, visible);
  });
  // The request is only posted here; the screens are switched when HandleScreenSelectMessage
  // consumes it on the window's side.
  screens_->SetWakeClosure([this] { return window_.PostMessage(MSG_SCREEN_SELECT); });
  screens_->SetDisplayChangeHandler([this] { HandleRezChange(); });
  if (screens_->CreateMonitorObjects() != 0) throw std::runtime_error("Meta screen selector error");
  screens_->DisableScreenSelectors();
  // The screen hot keys count only while the keyboard hook is installed, and not in patch or modal
  // mode.
  screens_->InstallHotKeys([this] {
    return window_.KeyboardHookInstalled() && window_.Mode() != GM_PATCH && window_.Mode() != GM_MODAL;
  });
  // The dispatch keeps a reference to the screens, so it is made after them and must be destroyed
  // before them.
  dispatch_ = std::make_unique<TZNGUI_PanelDispatch>(*screens_, *this, core);
  dispatch_->ServeRequests();

  // After every block: the ports' requests, then the core's own work and the request between two blocks,
  // then the reports the window's full queue refused before.
  master.Serve(kd::MCB_AUDIO_BLOCK_DONE, [this] {
    screens_->PollScreenSelectPorts();
    if (TZarnow* zarnow = window_.Core()) zarnow->AfterBlock();
    window_.PostRefusedReportsAgain();
  });
  master.Serve(kd::MCB_GUI_REFRESH_TICK, [this] { screens_->DSPBoundRefreshTick(); });
  master.Serve(kd::MCB_SHOW_STATUS_TEXT, [this](std::string_view text) {
    window_.SetStatusText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    screens_->ShowMessageOnAllMonitors(text);
  });
  core.Serve(kd::CCB_FOCUS_MODULE, [this](TModule& module, TMod_GUI* panel) {
    TZN_Document* document = Core() ? Core()->Document() : nullptr;
    // Without a document, or for a panel that refuses focus, the request ends here and the former
    // focus stays.
    if (!document || (panel && (panel->Options() & PO_NO_FOCUS))) return;
    // The old frame goes first, because a module focused without a panel gets no new one.
    screens_->HideDispatchSelector();
    const bool audio = Core()->Engine() && Core()->Engine()->IsRunning();
    if (panel) screens_->ShowFocusFrame(panel, audio);
    window_.OnModuleFocused(&module);
    // Focusing the focused module again only refreshes the frame and the presets popup.
    if (document->focused == &module) return;
    document->focused = &module;
    window_.FollowFocusInVirtualKeyboard(&module);
    Core()->KBDMapper().SetFocusModule(&module);
    // The MIDI keyboard plays into the focused module unless it is locked on another one.
    TZN_MIDIBrain& midi = Core()->MidiEngine();
    // With the lock on module A, focusing module B moves the frame and the key mapper to B, while
    // the MIDI keyboard goes on playing into A.
    if (midi.GetKeyboardLock() && midi.GetKeyboardLock() != &module) return;
    // A module without note ports is still focused, with a null port; otherwise its first port is
    // used.
    midi.SetKeyboardFocus(&module, module.notePorts.empty() ? nullptr : module.notePorts.front().get());
  });

  RegisterSelectorWindow();
  BindCommands();
  screens_->StartGUIRefresh(true);
}

TZNGUI_ScreenDesk::~TZNGUI_ScreenDesk() {
  // The handlers hold this desk's pointer, so they go before anything they use is destroyed.
  master_.WithdrawServedBy(this);
  core_.WithdrawServedBy(this);
  // The stored record points at the first selector, which is destroyed with the screens, so it has
  // to be forgotten before that.
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (record.WindowId == FW_SCREEN_SELECTORS) record.Forget();
  }
  // The dispatch goes first because it refers to the screens.
  dispatch_.reset();
  screens_.reset();
}

void TZNGUI_ScreenDesk::RegisterSelectorWindow() {
  // The record keeps a pointer to the first monitor's selector, so this has to be called again
  // each time the monitor objects are rebuilt.
  kd::Config().StoreFloatingWindow(FW_SCREEN_SELECTORS, screens_->Selector(0),
                                   &window_.Items()["mit_VIEW_SCREENS"],
                                   [this](bool visible) { screens_->ShowScreenSelectors(visible); });
}

void TZNGUI_ScreenDesk::BindCommands() {
  MenuItems& items = window_.Items();
  auto on = [&](const char* name, std::function<void()> command) {
    QAction& action = items[name];
    action.setEnabled(true);
    // The name and the command are captured by value, since the connection outlives this call. The
    // guard keeps a command's exception from passing into Qt's event loop.
    QObject::connect(&action, &QAction::triggered, &window_,
                     [name, command] { kd::GuardedAction(name, command); });
  };
  on("mit_DISPATCH_MANUAL", [this] { dispatch_->ManualGUIDispatch(); });
  on("mit_DISPATCH_AUTO", [this] { dispatch_->AutoDispatchGUIs(); });
  on("mit_DISPATCH_HIDE_ALL", [this] { HideAllAfterConfirmation(); });
  on("mit_DISPATCH_HIDE_INACTIVE", [this] { dispatch_->HideInactiveGUIs(); });
  on("mit_DISPATCH_LOCK_ALL", [this] { dispatch_->LockAllGUIs(); });
  on("mit_DISPATCH_UNLOCK_ALL", [this] { dispatch_->UnlockAllGUIs(); });
  // Only enabled here: showing and hiding the selectors goes through the floating window record
  // made in RegisterSelectorWindow.
  items["mit_VIEW_SCREENS"].setEnabled(true);
  items.RefreshShortcuts();
}

void TZNGUI_ScreenDesk::HideAllAfterConfirmation() {
  if (window_.Ask(
          MBF_YES_NO | MBF_ICON_QUESTION | MBF_DEFAULT_1,
          "All module GUIs on all screens / monitors will have to be redispatched.\r\n\r\nAre you sure "
          "you want to continue?",
          "Confirmation") == MBA_YES) {
    dispatch_->HideAllGUIs();
  }
}

// Drops and popup commands run inside GuardedAction, as they are called from the screens' own
// event handling. A code not listed here is ignored.
void TZNGUI_ScreenDesk::OnScreenActivity(uint32_t code, QPoint global) {
  switch (code) {
    case SA_DROP:
      kd::GuardedAction("[GUI] DISPATCH", [this] { dispatch_->OnDrop(); });
      break;
    case SA_MOUSE_MOVED:
      // The auto-hiding windows (the live console) stay away while the pointer moves over the screens.
      if (core_.Served(kd::CCB_MOUSE_MOVED)) core_(kd::CCB_MOUSE_MOVED);
      break;
    case SA_RIGHT_CLICK: {
      // In performance mode the panels stay where they are: no dispatch, hiding or unlocking.
      if (GUIDispatchState != 0 || !Core() || !Core()->Document() || Core()->InPerformanceMode()) return;
      // The menu lives on the stack and its commands run while RunPopupMenu does, so capturing by
      // reference is enough and their exceptions reach the same guard.
      QMenu menu;
      menu.addAction(QStringLiteral("&Manual GUI dispatch..."), [this] { dispatch_->ManualGUIDispatch(); });
      menu.addAction(QStringLiteral("&Automatic GUI dispatch"), [this] { dispatch_->AutoDispatchGUIs(); });
      menu.addSeparator();
      menu.addAction(QStringLiteral("&Hide all GUIs"), [this] { HideAllAfterConfirmation(); });
      menu.addAction(QStringLiteral("Hide all &inactive GUIs"), [this] { dispatch_->HideInactiveGUIs(); });
      menu.addSeparator();
      menu.addAction(QStringLiteral("&Lock all GUIs"), [this] { dispatch_->LockAllGUIs(); });
      menu.addAction(QStringLiteral("&Unlock all GUis"), [this] { dispatch_->UnlockAllGUIs(); });
      menu.addSeparator();
      menu.setDefaultAction(
          menu.addAction(QStringLiteral("Patch mode"), [this] { window_.EnterPatchMode(); }));
      kd::GuardedAction("[GUI] SCREENS POPUP", [&] { kd::forms::RunPopupMenu(menu, global); });
      break;
    }
    default:
      break;
  }
}

void TZNGUI_ScreenDesk::ShowScreens() {
  // Without an open document the screens are shown, but their selectors are not enabled.
  if (Core() && Core()->Document()) screens_->EnableScreenSelectors();
  screens_->ShowScreens();
}

void TZNGUI_ScreenDesk::HideScreens() {
  // A dispatch cannot go on over hidden screens, so its outline and state are cleared first.
  screens_->CancelGUIDispatch();
  GUIDispatchState = 0;
  screens_->HideScreens();
}

void TZNGUI_ScreenDesk::HandleScreenSelectMessage() { screens_->ConsumeScreenRequests(); }

// Two flags turn nested calls into a loop. If two more changes arrive while a message box is open,
// each call only sets the second flag and returns; the outer call then rebuilds once more for
// both.
void TZNGUI_ScreenDesk::HandleRezChange() {
  // The boxes below run the event loop, and the desktop's next change comes through it: it is handled
  // once this one is done, or not at all when the program is ending.
  if (rez_change_running_) {
    rez_change_again_ = true;
    return;
  }
  rez_change_running_ = true;
  try {
    do {
      rez_change_again_ = false;
      // The running flag stays set on this way out, so a change that still arrives while the
      // program ends is only noted.
      if (!RebuildForDisplayChange()) return;  // the program ends: no further change is handled
    } while (rez_change_again_);
  } catch (...) {
    // Cleared before the exception goes on; otherwise every later display change would be taken
    // for a nested one and ignored.
    rez_change_running_ = false;
    throw;
  }
  rez_change_running_ = false;
}

// Returns false only when the new resolution cannot be used and the program is ending. Dispatch,
// focus and refresh are stopped first, because they work on the pages about to be rebuilt.
bool TZNGUI_ScreenDesk::RebuildForDisplayChange() {
  screens_->CancelGUIDispatch();
  GUIDispatchState = 0;
  ReleaseFocusedModule();
  screens_->StopIndependentRefresh();
  bool lost = false;
  if (!screens_->RebuildAfterDisplayChange(lost)) {
    window_.Ask(MBF_OK | MBF_ICON_ERROR,
                "The actual screen resolution is not supported.\r\n\r\nApplication will now terminate.",
                "Invalid screen resolution");
    // The program ends: the document is offered for saving first, so that no work is lost unasked.
    if (Core() && Core()->Document() && !kd::Config().Get(kd::config::GUI_DisableSaveConfirmations))
      window_.ConfirmSaveDocument(false);
    window_.CloseDocument();
    window_.RequestExit();
    QCoreApplication::exit(0);
    return false;
  }
  // The first monitor's selector may be a new window.
  RegisterSelectorWindow();
  window_.AfterDisplayChange();
  // The message appears only when the rebuild reported a loss and a document is open, as otherwise
  // there is nothing to dispatch again.
  if (lost && Core() && Core()->Document()) {
    window_.Ask(MBF_OK | MBF_ICON_INFORMATION,
                "Screen resolution change detected.\r\n\r\nModules must be redispatched.",
                "Screen resolution change");
  }
  RestartRefresh();
  return true;
}

void TZNGUI_ScreenDesk::RestartRefresh() {
  // Without running audio the refresh stays off, as after powering off.
  const TWaveEngine* engine = Core() ? Core()->Engine() : nullptr;
  if (engine && engine->IsRunning()) screens_->StartGUIRefresh(screens_->ChooseRefreshMode());
}

void TZNGUI_ScreenDesk::RebuildMonitorObjects() {
  const bool document = Core() && Core()->Document();
  // Read before the rebuild, so that screens that were visible can be shown again at the end.
  const bool shown = screens_->ScreensShown();
  // Panels are children of their pages and Qt deletes children with their parent, so they go to
  // the garage before the monitor objects are made anew.
  if (document) dispatch_->WithdrawPanels();
  screens_->StopIndependentRefresh();
  if (screens_->CreateMonitorObjects() != 0) return;
  RegisterSelectorWindow();
  for (uint32_t m = 0; m < screens_->MonitorCount(); ++m) {
    if (TZNGUI_ScrSelect* selector = screens_->Selector(m)) selector->raise();
  }
  if (document) {
    screens_->ShowMessageOnAllMonitors("MODULES MUST BE REDISPATCHED");
    // Only the master's panels return by themselves; the others wait in the garage for a dispatch,
    // as the message says.
    dispatch_->ShowMasterGUIs();
    screens_->EnableScreenSelectors();
  }
  if (shown) screens_->ShowScreens();
  RestartRefresh();
}

void TZNGUI_ScreenDesk::PlaceMasterPlace() {
  // Centres the place across the window and puts its bottom edge at half height. In a window of
  // 1000 by 800, a place of 480 by 150 goes to x = 500 - 240 = 260 and y = 400 - 150 = 250.
  master_place_->move(window_.width() / 2 - master_place_->width() / 2,
                      window_.height() / 2 - master_place_->height());
}

void TZNGUI_ScreenDesk::FinishStartUp() {
  master_place_->resize(master_place_->width(), 1);
  master_place_->LoadRegion();
  master_place_->ApplyRegion();
  // The position depends on the height, which has changed since the constructor, so it is worked
  // out again.
  PlaceMasterPlace();
}

TZarnow* TZNGUI_ScreenDesk::Core() const { return window_.Core(); }

bool TZNGUI_ScreenDesk::InPatchMode() const { return window_.Mode() == GM_PATCH; }

void TZNGUI_ScreenDesk::ReleaseFocusedModule() {
  // The frame is hidden even without a document; the rest needs one.
  screens_->HideDispatchSelector();
  TZN_Document* document = Core() ? Core()->Document() : nullptr;
  if (!document) return;
  window_.OnModuleFocused(nullptr);
  window_.FollowFocusInVirtualKeyboard(nullptr);
  Core()->KBDMapper().ClearFocus();
  TZN_MIDIBrain& midi = Core()->MidiEngine();
  // A locked keyboard keeps its module when the focus goes.
  if (!midi.GetKeyboardLock()) midi.SetKeyboardFocus(nullptr, nullptr);
  document->focused = nullptr;
}

void TZNGUI_ScreenDesk::FocusModule(TModule& module) {
  // A module without a panel gives null here and is focused without a frame.
  auto* panel = dynamic_cast<TMod_GUI*>(module.panel.get());
  core_(kd::CCB_FOCUS_MODULE, module, panel);
}

// The panel may be the master's input panel, which is not the module's own.
void TZNGUI_ScreenDesk::FocusPanel(TMod_GUI& panel) { core_(kd::CCB_FOCUS_MODULE, panel.Module(), &panel); }

void TZNGUI_ScreenDesk::EnterModal() { window_.EnterAppModalMode(GM_MODAL); }

void TZNGUI_ScreenDesk::LeaveModalToEdit() {
  // Does nothing outside modal mode, so ManualGUIDispatch may call it on paths that never entered
  // that mode.
  if (window_.Mode() == GM_MODAL) window_.LeaveAppModalMode(GM_EDIT);
}

void TZNGUI_ScreenDesk::CloseMenuWindow() {
  if (window_.Mode() == GM_EDIT_MENU) window_.CloseMenuWindow();
}

void TZNGUI_ScreenDesk::Inform(const std::string& text, const std::string& caption) {
  window_.Ask(MBF_OK | MBF_ICON_INFORMATION, text, caption);
}
