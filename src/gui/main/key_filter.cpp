#include "gui/main/key_filter.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "base/config.h"
#include "base/core_requests.h"
#include "base/guard.h"
#include "base/log.h"
#include "base/master_requests.h"
#include "core/zarnow.h"
#include "framework/control_port.h"
#include "gui/dialogs/keyboard/kbd_mapper_window.h"
#include "gui/dialogs/keyboard/quick_key_map_dialog.h"
#include "gui/forms/guarded_slot.h"
#include "gui/main/hover_menu.h"
#include "gui/main/main_window.h"
#include "gui/panels/vst/editor_window.h"
#include "gui/screens/dispatch_screen.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "midi/keyboard/virtual_keys.h"

// Defined at the end of the file, after the X11 headers, whose macros would clash with Qt's names.
static void AskTheServerForDetectableAutoRepeat();

namespace {

constexpr uint32_t kNativeKeyCodeOffset = 8;  // X11 key codes are the kernel's codes plus 8

// The underlined letters of File, Edit, View, Mode, Dispatch, Live, Config and Help.
bool IsMenuLetter(int key) {
  switch (key) {
    case Qt::Key_F:
    case Qt::Key_E:
    case Qt::Key_V:
    case Qt::Key_M:
    case Qt::Key_D:
    case Qt::Key_L:
    case Qt::Key_C:
    case Qt::Key_H:
      return true;
    default:
      return false;
  }
}

// A field the user types into keeps its keys. A read-only text, such as the log window that comes up by
// itself with the focus, takes none: the keyboard plays on.
bool TakesText(const QWidget* widget) {
  if (!widget) return false;
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool TriggerMatching(const QList<QAction*>& actions, const QKeySequence& sequence) {
  for (QAction* action : actions) {
    if (QMenu* menu = action->menu()) {
      if (TriggerMatching(menu->actions(), sequence)) return true;
      continue;
    }
    if (!action->isEnabled()) continue;
    for (const QKeySequence& shortcut : action->shortcuts()) {
      if (shortcut.matches(sequence) == QKeySequence::ExactMatch) {
        action->trigger();
        return true;
      }
    }
  }
  return false;
}

}  // namespace

TZNGUI_KeyFilter::TZNGUI_KeyFilter(TZNGUI_MainMenu& window) : QObject(&window), window_(window) {
  const kd::MasterCallback::ServedBy serving_master(window_.Master(), this);
  const kd::CoreCallback::ServedBy serving_core(window_.CoreCallback(), this);
  AskTheServerForDetectableAutoRepeat();
  qApp->installEventFilter(this);
  TZarnow* core = window_.Core();
  if (!core) return;
  TZN_KBDMapper& mapper = core->KBDMapper();
  try {
    mapper_window_ = std::make_unique<TZNGUI_KBDMapper>(mapper, window_.CoreCallback());
  } catch (const std::exception&) {
    TDELWIN::LogUXError("KBDM CREATE GUI");
    throw std::runtime_error("KBDM dialog creation failed");
  }
  mapper.AttachView(mapper_window_.get());
  mapper_window_->SetOwnerCallback(
      [this](uint32_t id, bool visible) { window_.OnFloatingWindowVisibilityChange(id, visible); },
      FW_KBD_MAPPER);
  MenuItems& items = window_.Items();
  QAction& view = items["mit_VIEW_KBDM"];
  kd::Config().StoreFloatingWindow(FW_KBD_MAPPER, mapper_window_.get(), &view,
                                   [this](bool visible) { ShowMapperWindow(visible); });
  view.setEnabled(true);
  QAction& configure = items["mit_CONFIG_KBD"];
  configure.setEnabled(true);
  connect(&configure, &QAction::triggered, this, kd::forms::Guarded([this] { KbdMapperConfigCinematic(); }));
  // A focus key focuses its module program-wide; the mapper follows every focus change.
  window_.Master().Serve(kd::MCB_FOCUS_MODULE_GUI, [this](TModule* module) {
    TZarnow* core = window_.Core();
    if (!core) return;
    TZNGUI_ScreenDesk* desk = window_.ScreenDesk();
    if (module && desk) {
      desk->FocusModule(*module);
      if (kd::Config().Get(kd::config::GUI_ScrFollowControlFocus)) desk->Screens().SwitchToGUIScreen(*module);
    } else if (module) {
      window_.CoreCallback()(kd::CCB_FOCUS_MODULE, *module, nullptr);
    } else if (desk) {
      desk->ReleaseFocusedModule();
    } else if (TZN_Document* document = core->Document()) {
      document->focused = nullptr;
      window_.FollowFocusInVirtualKeyboard(nullptr);
    }
    if (module) {
      core->KBDMapper().SetFocusModule(module);
    } else {
      core->KBDMapper().ClearFocus();
    }
  });
  kd::CoreCallback& callback = window_.CoreCallback();
  callback.Serve(kd::CCB_QUICK_KBD_MAP,
                 [this](TModule& module) { QuickKbdMapCinematic(nullptr, &module, 0); });
  callback.Serve(kd::CCB_QUICK_KBD_MAP_PORT,
                 [this](TMod_CPORT& port, uint32_t type) { QuickKbdMapCinematic(&port, nullptr, type); });
}

TZNGUI_KeyFilter::~TZNGUI_KeyFilter() {
  qApp->removeEventFilter(this);
  window_.Master().WithdrawServedBy(this);
  window_.CoreCallback().WithdrawServedBy(this);
  if (TZarnow* core = window_.Core();
      core && mapper_window_ && core->KBDMapper().View() == mapper_window_.get()) {
    core->KBDMapper().AttachView(nullptr);
  }
  for (FLOATING_WINDOW& record : kd::Config().FloatingWindows()) {
    if (mapper_window_ && record.Window == mapper_window_.get()) record.Forget();
  }
}

void TZNGUI_KeyFilter::ShowMapperWindow(bool visible) {
  TZarnow* core = window_.Core();
  if (!core) return;
  TZN_KBDMapper& mapper = core->KBDMapper();
  if (visible && mapper.State() == KBDM_NOT_CALIBRATED) {
    KbdMapperConfigCinematic();
    return;
  }
  const bool shown = mapper.State() == KBDM_READY_SHOWN || mapper.State() == KBDM_CALIBRATING;
  if (visible != shown) mapper.ToggleGUI();
}

void TZNGUI_KeyFilter::KbdMapperConfigCinematic() {
  TZarnow* core = window_.Core();
  if (!core) return;
  const GuiMode previous = window_.EnterAppModalMode(GM_MODAL);
  TDELWIN::LogInfo("[GUI] KBDM CONFIG CINEMATIC");
  struct Leave {
    TZNGUI_MainMenu& window;
    GuiMode previous;
    ~Leave() { window.LeaveAppModalMode(previous); }
  } leave{window_, previous};
  // The keys pressed for the calibration reach the mapper through the hook.
  if (core->KBDMapper().ConfigureKeyboard() == KDR_CALIBRATE) window_.InstallKeyboardHook();
}

void TZNGUI_KeyFilter::QuickKbdMapCinematic(TMod_CPORT* port, TModule* module, uint32_t type) {
  TZarnow* core = window_.Core();
  if (!core || (!port && !module)) return;
  TZN_KBDMapper& mapper = core->KBDMapper();
  if (mapper.State() == KBDM_NOT_CALIBRATED) {
    KbdMapperConfigCinematic();
    return;
  }
  if (mapper_window_ && !mapper_window_->Ready()) {
    window_.Ask(
        MBF_OK | MBF_ICON_INFORMATION,
        "You are already editing a keyboard mapping. Please complete or cancel edition first then retry.",
        "Already editing");
    return;
  }
  if (mapper_window_) mapper_window_->ShowSelectedKey();
  // Taken before the modal mode removes the hook: a mapping started on the screens keeps it afterwards.
  const bool hooked = window_.KeyboardHookInstalled();
  const GuiMode previous = window_.EnterAppModalMode(GM_MODAL);
  TDELWIN::LogInfo("[GUI] QUICK KBD MAP CINEMATIC");
  // Keys reach the mapper while the dialog runs, so that it can learn one.
  window_.InstallKeyboardHook();
  try {
    std::unique_ptr<TZNGUI_QuickKBDmapDlg> dialog =
        port ? std::make_unique<TZNGUI_QuickKBDmapDlg>(mapper, window_.CoreCallback(), port, type)
             : std::make_unique<TZNGUI_QuickKBDmapDlg>(mapper, window_.CoreCallback(), module);
    kd::forms::CenterOnPointerScreen(*dialog);
    dialog->ShowModal();
  } catch (const std::exception& error) {
    kd::LogFailure("QUICK KBD MAP", error);
  }
  window_.LeaveAppModalMode(previous);
  if (!hooked) window_.RemoveKeyboardHook();
}

std::optional<KEY_EVENT> TZNGUI_KeyFilter::KeyEventOf(const QKeyEvent& key) {
  const bool released = key.type() == QEvent::KeyRelease;
  if (released && key.isAutoRepeat()) return std::nullopt;
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  KEY_EVENT event;
  event.Repeat = key.isAutoRepeat();
  event.Released = released;
  event.Alt = modifiers & Qt::AltModifier;
  event.Ctrl = modifiers & Qt::ControlModifier;
  event.Shift = modifiers & Qt::ShiftModifier;
  event.ScanCode =
      key.nativeScanCode() >= kNativeKeyCodeOffset ? key.nativeScanCode() - kNativeKeyCodeOffset : 0;
  event.VirtualKey = kd::keys::VirtualKeyOfScanCode(event.ScanCode);
  return event;
}

bool TZNGUI_KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ApplicationDeactivate) {
    down_.reset();
    if (TZarnow* core = window_.Core()) core->KBDMapper().ReleaseHeldKeys();
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // A key reaches its window first and is then sent on to the widget with the focus: it is taken once,
  // at the window.
  if (!watched->isWindowType()) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  // In patch mode the hook is only back for a calibration started there: its keys go to the mapper.
  TZarnow* core = window_.Core();
  const bool calibrating = core && core->KBDMapper().State() == KBDM_CALIBRATING;
  if (!window_.KeyboardHookInstalled() || EditorPopupShown() ||
      (window_.Mode() == GM_PATCH && !calibrating)) {
    if (type == QEvent::KeyRelease) EndHeldKey(*key);
    return false;
  }
  return HandleKey(watched, *key);
}

void TZNGUI_KeyFilter::EndHeldKey(const QKeyEvent& key) {
  const std::optional<KEY_EVENT> made = KeyEventOf(key);
  if (!made || !made->Released) return;
  const uint32_t scan = made->ScanCode;
  if (scan == 0 || scan >= down_.size() || !down_[scan]) return;
  down_[scan] = false;
  if (TZarnow* core = window_.Core()) core->KBDMapper().ProcessKey(*made);
}

bool TZNGUI_KeyFilter::RunMenuShortcut(const QKeyEvent& key) {
  const QKeySequence sequence(key.keyCombination());
  // Every item is one of the window's actions; an item out of reach has no shortcut.
  return TriggerMatching(window_.actions(), sequence);
}

bool TZNGUI_KeyFilter::HandleKey(QObject*, const QKeyEvent& key) {
  std::optional<KEY_EVENT> made = KeyEventOf(key);
  if (!made) return true;  // an auto-repeat's release: nobody sees it
  // With detectable auto-repeat the server sends a held key's repeats as presses alone.
  if (const uint32_t scan = made->ScanCode; scan != 0 && scan < down_.size()) {
    if (!made->Released && down_[scan]) made->Repeat = true;
    down_[scan] = !made->Released;
  }
  const KEY_EVENT& event = *made;

  bool handled = window_.Mode() == GM_EDIT && event.FreshPress() && RunMenuShortcut(key);
  if (!handled && event.Alt && event.FreshPress() && IsMenuLetter(key.key()) && window_.Mode() == GM_EDIT &&
      window_.MenuWindow()) {
    // The menu window comes down and its bar opens the menu of the letter.
    window_.OpenMenuWindow(true);
    window_.MenuWindow()->OpenMenuOfLetter(QChar(key.key()));
    return true;
  }
  // The space bar's presses, repeats and releases reach the transport input through its own filter.
  bool screen_key = false;
  if (!handled && !TakesText(QApplication::focusWidget())) {
    TZarnow* core = window_.Core();
    const int mapper = core ? core->KBDMapper().ProcessKey(event) : 1;
    if (mapper != 0 && window_.ScreenDesk()) {
      const SCREEN_HOT_KEY hot{event.Repeat, event.Released, event.Alt, event.Ctrl, event.Shift, key.key()};
      const bool taken = window_.ScreenDesk()->Screens().HandleScreenHotKey(hot) == 0;
      // The screens' own filter would see the F-key again; it is taken here once.
      screen_key = taken || (event.Released && key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F8);
      if (!taken && event.FreshPress() && event.VirtualKey == kd::keys::VK_ESCAPE && GUIDispatchState != 0) {
        window_.ScreenDesk()->Screens().CancelGUIDispatch();
        GUIDispatchState = 0;
      }
    }
  }
  if (event.FreshPress() && event.VirtualKey == kd::keys::VK_F4) return true;
  if (screen_key) return true;
  // A menu shortcut's key goes on to the focused widget only when the chain is not broken.
  return kd::Config().Get(kd::config::GUI_BreakKBDHookChain) && handled;
}

#include <X11/XKBlib.h>

// A held key then repeats as presses without releases, so that no repeat can be taken for a release when
// the second half of the release-and-press pair has not arrived yet.
static void AskTheServerForDetectableAutoRepeat() {
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* display = x11->display()) XkbSetDetectableAutoRepeat(display, True, nullptr);
  }
}
