#include "gui/main/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "base/config.h"
#include "core/zarnow.h"
#include "gui/console/hover_strip.h"
#include "gui/console/live_console.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/metronome/metronome_window.h"
#include "gui/dialogs/midi/midi_mapper_window.h"
#include "gui/dialogs/monitor/monitor_window.h"
#include "gui/dialogs/presets/presets_popup.h"
#include "gui/dialogs/presets/snapshots_popup.h"
#include "gui/dialogs/recorder/recorder_window.h"
#include "gui/dialogs/splash.h"
#include "gui/dialogs/virtual_keyboard/virtual_keyboard.h"
#include "gui/forms/form.h"
#include "gui/forms/guarded_slot.h"
#include "gui/forms/message_box.h"
#include "gui/main/document_files.h"
#include "gui/main/hover_menu.h"
#include "gui/main/liveset_commands.h"
#include "gui/main/module_popups.h"
#include "gui/main/modules_tree.h"
#include "gui/main/patch_bay_link.h"
#include "gui/main/patch_editing.h"
#include "gui/main/patch_menus.h"
#include "gui/patchbay/editing/bay_editor.h"
#include "gui/patchbay/patch_bay.h"
#include "gui/screens/screen_desk.h"
#include "midi/midi_effects.h"

TZNGUI_MainMenu::TZNGUI_MainMenu(kd::MasterCallback& master, kd::CoreCallback& core)
    : master_(master), core_callback_(core) {
  const kd::MasterCallback::ServedBy serving_master(master_, this);
  const kd::CoreCallback::ServedBy serving_core(core_callback_, this);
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
  // Undo and Redo stay the patch's there.
  modules_tree_->window_key = [this](const QKeyEvent& key) {
    const QKeySequence pressed(key.keyCombination());
    return std::ranges::any_of(std::array{"mit_EDIT_UNDO", "mit_EDIT_REDO"}, [&](const char* item) {
      const QKeySequence shortcut = (*items_)[item].shortcut();
      return !shortcut.isEmpty() && pressed.matches(shortcut) == QKeySequence::ExactMatch;
    });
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
  ServeStreamSwitches();
  ServePatchRequests();
  patch_menus_ = std::make_unique<PatchMenus>(*this);
  popups_ = std::make_unique<ModulePopups>(*this);
  popups_->synopsis = [this](TZN_ModuleList& list, TModule& module) { SynopsisCinematic(list, &module); };
  connect(&(*items_)["mit_LIVE_NOTES_OFF_INT"], &QAction::triggered, this,
          kd::forms::Guarded([this] { popups_->InternalMIDIPanic(); }));
  connect(&(*items_)["mit_LIVE_NOTES_OFF_EXT"], &QAction::triggered, this,
          kd::forms::Guarded([this] { popups_->ExternalMIDIPanic(); }));
}

TZNGUI_MainMenu::~TZNGUI_MainMenu() {
  // Also when the dialogs were never released (a failed start): nothing of the window stays registered
  // beyond it.
  ForgetFloatingWindows(false);
  SetMidiEffectEditor(nullptr);
  if (live_console_) WithdrawServedBy(live_console_.get());
  WithdrawServedBy(this);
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
  if (log_window_) TDELWIN::SetWindowCallback(FW_ERROR_LOG, {});
}

void TZNGUI_MainMenu::WithdrawServedBy(const void* owner) {
  master_.WithdrawServedBy(owner);
  core_callback_.WithdrawServedBy(owner);
}

TZNGUI_PatchBayGL& TZNGUI_MainMenu::PatchBay() const { return patch_bay_frame_->Bay(); }

void TZNGUI_MainMenu::SetStatusText(const QString& text) { status_text_->setText(text); }

QString TZNGUI_MainMenu::StatusText() const { return status_text_->text(); }

void TZNGUI_MainMenu::FormCloseQuery(bool& can_close) {
  if (core_ && core_->Document()) {
    if (mode_ != GM_PATCH) EnterPatchMode();
    if (!AskToSaveBeforeClosing()) {
      can_close = false;
      return;
    }
    EndIfAudioThreadHeld();
    CloseDocument();
  }
  livesets_->CloseDocumentSet();
  can_close = true;
  exit_requested_ = true;
}

void TZNGUI_MainMenu::EndIfAudioThreadHeld() {
  TWaveEngine* engine = core_ ? core_->Engine() : nullptr;
  if (!engine || !engine->IsRunning() || core_->StopEngine() != WE_TIME_OUT) return;
  // A plug-in call that nothing could break off: the patch cannot be taken down under the thread that runs
  // it, nor the thread joined. The document is left as it is on disk.
  TDELWIN::LogError("THE AUDIO THREAD DOES NOT STOP: THE PROGRAM ENDS WITHOUT CLOSING THE DOCUMENT");
  StoreWindowPlacement();
  TDELWIN::LogInfo(kd::Config().SaveConfig() == 0 ? "[GUI] [OK] CONFIGURATION SAVED"
                                                  : "[GUI] [ERROR] CONFIGURATION NOT SAVED");
  TDELWIN::StopLogs();
  std::_Exit(0);
}

bool TZNGUI_MainMenu::CloseBlocked() const {
  return closing_ || mode_ == GM_MODAL || mode_ == GM_SETTINGS || Busy() ||
         QApplication::activeModalWidget() != nullptr || kd::forms::PopupMenuRunning() ||
         kd::forms::ModalRunning();
}

void TZNGUI_MainMenu::RequestClose() {
  if (exit_requested_) return;  // the ordered exit is under way
  if (!CloseBlocked()) {
    close();
    return;
  }
  if (close_requested_) return;
  TDELWIN::LogInfo("[GUI] CLOSE REQUESTED, WAITING FOR THE RUNNING STEP");
  close_requested_ = true;
  if (!close_retry_) {
    // The step may be any of the nested loops (a form, a file dialog, loading, closing): the request is
    // looked at again from whichever runs until none does.
    close_retry_ = new QTimer(this);
    close_retry_->setInterval(100);
    connect(close_retry_, &QTimer::timeout, this, [this] {
      if (CloseBlocked()) return;
      close_retry_->stop();
      close_requested_ = false;
      if (!exit_requested_) close();
    });
  }
  close_retry_->start();
}

void TZNGUI_MainMenu::closeEvent(QCloseEvent* event) {
  if (mode_ == GM_MODAL || mode_ == GM_SETTINGS || Busy() || closing_) {
    // A dialog or a busy step is running: closing now would pull the window from under it.
    event->ignore();
    return;
  }
  bool can_close = false;
  {
    // Also when the query throws: a later close must not find it still running.
    const QScopedValueRollback<bool> closing(closing_, true);
    FormCloseQuery(can_close);
  }
  if (can_close) {
    // This close answers any request still waiting.
    close_requested_ = false;
    if (close_retry_) close_retry_->stop();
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

void TZNGUI_MainMenu::ShowModulesTree(bool shown) {
  // The tree keeps the width the user gave it, also from one run to the next.
  if (!shown) StoreModulesTreeWidth();
  const bool was_shown = !modules_tree_->isHidden();
  modules_tree_->setVisible(shown);
  if (!shown || was_shown) return;
  auto* splitter = static_cast<QSplitter*>(centralWidget());
  const int width = static_cast<int>(kd::Config().Get(kd::config::GUI_ModulesTreeWidth));
  splitter->setSizes({width, std::max(1, splitter->width() - splitter->handleWidth() - width)});
}

void TZNGUI_MainMenu::StoreModulesTreeWidth() {
  if (!modules_tree_->isHidden())
    kd::Config().Set(kd::config::GUI_ModulesTreeWidth,
                     static_cast<uint32_t>(std::max(1, modules_tree_->width())));
}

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

// The modules leave their chains, what fed them joined to what they fed; with Ctrl or Shift held as the
// command is chosen they are only unplugged.
void TZNGUI_MainMenu::DisconnectSelectedBoxes() {
  const bool unplug_only =
      (QGuiApplication::queryKeyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
  bay_editor_->DisconnectSelection(unplug_only);
}
