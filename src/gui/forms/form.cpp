#include "gui/forms/form.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>

#include "gui/screens/desktop_window.h"
#include "gui/screens/monitors.h"

namespace kd::forms {

namespace {

bool program_ending = false;
int popup_menu_runs = 0;
int modal_runs = 0;
AppModalMode* application_mode = nullptr;
int modes_held = 0;  // scopes holding a mode, on the stack

// Counts a modal run for as long as its caller waits on it, whichever way it returns.
struct ModalRunCount {
  ModalRunCount() { ++modal_runs; }
  ~ModalRunCount() { --modal_runs; }
  ModalRunCount(const ModalRunCount&) = delete;
  ModalRunCount& operator=(const ModalRunCount&) = delete;
};

// The mode a modal run holds: the program's, unless it is on already or a caller holds a mode of its own
// (a cinematic, a message box's). Keys typed into the run's window would otherwise reach the keyboard hook
// (a mapped key, the screens' keys, a menu's letter behind), and the menus and floating windows stay open.
AppModalMode* ModeOfARun() {
  if (!application_mode || modes_held > 0 || application_mode->IsOn()) return nullptr;
  return application_mode;
}

}  // namespace

InReachWhileModal::InReachWhileModal(QWidget& window)
    : window_(&window), own_(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
  window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window.installEventFilter(this);
}

InReachWhileModal::~InReachWhileModal() {
  if (!window_) return;
  window_->removeEventFilter(this);
  if (!own_) window_->setWindowFlag(Qt::WindowStaysOnTopHint, false);
}

bool InReachWhileModal::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::WindowStateChange && window_->isMinimized()) {
    // Once the window manager has finished minimising it, the window comes back as it was.
    QTimer::singleShot(0, window_, [window = window_] {
      if (!window || !window->isVisible() || !window->isMinimized()) return;
      window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
      window->show();
      window->raise();
      window->activateWindow();
    });
  }
  return false;
}

Form::Form(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

Form::~Form() {
  if (loop_) loop_->exit(0);
}

ModalResult Form::ShowModal() {
  if (loop_) return kModalNone;
  if (program_ending) return result_ = kModalCancel;
  result_ = kModalNone;
  const ModalModeScope mode(ModeOfARun());
  setWindowModality(Qt::ApplicationModal);
  const InReachWhileModal in_reach(*this);
  const ModalRunCount counted;
  QEventLoop loop;
  loop_ = &loop;
  const QPointer<Form> alive(this);
  show();
  activateWindow();
  // The loop ends only through EndModal (or the form's destruction): hiding the form does not end it. Its
  // exit code carries the result, so that a form destroyed while it ran still answers (kModalNone).
  const int code = result_ == kModalNone ? loop.exec(QEventLoop::DialogExec) : static_cast<int>(result_);
  if (!alive) return static_cast<ModalResult>(code);
  loop_ = nullptr;
  closing_by_program_ = true;
  hide();
  closing_by_program_ = false;
  setWindowModality(Qt::NonModal);
  return result_;
}

void Form::EndModal(ModalResult result) {
  if (result == kModalNone) return;
  result_ = result;
  if (loop_) {
    loop_->exit(static_cast<int>(result));
  } else {
    closing_by_program_ = true;
    hide();
    closing_by_program_ = false;
  }
}

bool Form::PreviewKey(QKeyEvent&) { return false; }

void Form::ReturnPressed() {
  // The default button answers Return; a form without one lets the button that has the focus answer it, as
  // it answers the space bar.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible() && button->isEnabled()) {
      button->click();
      return;
    }
  }
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
      focused && focused->isVisible() && focused->isEnabled())
    focused->click();
}

void Form::EscapePressed() { EndModal(kModalCancel); }

void Form::CloseRequested() { EscapePressed(); }

bool Form::HandleKey(QKeyEvent& key) {
  if (PreviewKey(key)) return true;
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (key.modifiers() & ~Qt::KeypadModifier) return false;
      ReturnPressed();
      return true;
    case Qt::Key_Escape:
      EscapePressed();
      return true;
    default:
      return false;
  }
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && HandleKey(*static_cast<QKeyEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Form::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(*event)) QWidget::keyPressEvent(event);
}

void Form::closeEvent(QCloseEvent* event) {
  if (closing_by_program_ || !isVisible()) {
    event->accept();
    return;
  }
  // The form decides: only EndModal hides it.
  event->ignore();
  CloseRequested();
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // An empty caption stays empty: the platform would show the program's name in its place.
  if (isWindow() && windowTitle().isEmpty()) screens::ShowEmptyTitle(*this);
  Adopt(this);
  // The keyboard is how a form is answered on stage: the button that Return presses shows its focus from the
  // start, not only after the first Tab.
  setAttribute(Qt::WA_KeyboardFocusChange, true);
  Shown();
}

void Form::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->added()) Adopt(event->child());
}

namespace {

// Of a group of radio buttons only the chosen one is a Tab stop, so that Tab and the form's first focus land
// on the choice made and the arrows move between the choices; a group with nothing chosen keeps them all.
constexpr const char* kChoiceWatched = "kd-choice-watched";

void KeepChoiceTabStops(QWidget& parent) {
  const QList<QRadioButton*> radios = parent.findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  const bool chosen = std::any_of(radios.begin(), radios.end(), [](const QRadioButton* radio) {
    return radio->autoExclusive() && radio->isChecked();
  });
  for (QRadioButton* radio : radios) {
    if (radio->autoExclusive())
      radio->setFocusPolicy(!chosen || radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace

void Form::Adopt(QObject* object) {
  if (object != this && object->isWidgetType()) {
    object->removeEventFilter(this);
    object->installEventFilter(this);
    // Texts in the program's windows are data (names, paths): never markup.
    if (auto* label = qobject_cast<QLabel*>(object)) label->setTextFormat(Qt::PlainText);
    // Tab moves on from a memo as from any other control, so that a dialog is left from the keyboard.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(object)) memo->setTabChangesFocus(true);
    if (auto* radio = qobject_cast<QRadioButton*>(object);
        radio && radio->parentWidget() && !radio->property(kChoiceWatched).toBool()) {
      radio->setProperty(kChoiceWatched, true);
      connect(radio, &QAbstractButton::toggled, radio, [radio] {
        if (QWidget* parent = radio->parentWidget()) KeepChoiceTabStops(*parent);
      });
      KeepChoiceTabStops(*radio->parentWidget());
    }
  }
  for (QObject* child : object->children()) Adopt(child);
}

QRect PointerScreenGeometry() {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

void CenterOnMonitor(QWidget& window, const QRect& monitor) {
  // Integer division truncates toward zero, as the placing rule asks.
  const QSize outer = window.isVisible() ? window.frameGeometry().size() : window.size();
  window.move(monitor.left() + monitor.width() / 2 - outer.width() / 2,
              monitor.top() + monitor.height() / 2 - outer.height() / 2);
}

namespace {

class MonitorKeeper : public QObject {
 public:
  static constexpr const char* kName = "monitor keeper";
  explicit MonitorKeeper(QWidget& window) : QObject(&window), window_(window) { setObjectName(kName); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Resize && window_.isVisible()) Keep();
    return false;
  }

 private:
  void Keep() {
    const QRect frame = window_.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen) screen = window_.screen();
    if (!screen) return;
    const QRect monitor = screen->geometry();
    const auto within = [](int start, int length, int first, int size) {
      return std::max(first, std::min(start, first + size - length));
    };
    const QPoint at(within(frame.left(), frame.width(), monitor.left(), monitor.width()),
                    within(frame.top(), frame.height(), monitor.top(), monitor.height()));
    if (at != frame.topLeft()) window_.move(at);
  }

  QWidget& window_;
};

}  // namespace

void KeepOnMonitorWhenResized(QWidget& window) {
  if (window.findChild<QObject*>(MonitorKeeper::kName, Qt::FindDirectChildrenOnly)) return;
  window.installEventFilter(new MonitorKeeper(window));
}

void CenterOnPointerScreen(QWidget& window) {
  // The configured monitor under the pointer once the monitors are known; the desktop's before that.
  if (kd::screens::Monitors().monitors[0].width != 0) {
    CenterOnMonitor(window, kd::screens::MonitorRect(kd::screens::GetMonitorAtCursor()));
  } else {
    CenterOnMonitor(window, PointerScreenGeometry());
  }
}

void SetApplicationModalMode(AppModalMode* mode) { application_mode = mode; }
AppModalMode* ApplicationModalMode() { return application_mode; }

ModalModeScope::ModalModeScope(AppModalMode* mode) : mode_(mode) {
  if (!mode_) return;
  mode_->Enter();
  ++modes_held;
}

ModalModeScope::~ModalModeScope() {
  if (!mode_) return;
  mode_->Leave();
  --modes_held;
}

ModalResult RunCinematic(Form& form, AppModalMode* mode) {
  const ModalModeScope scope(mode);
  CenterOnPointerScreen(form);
  return form.ShowModal();
}

void FitFileDialog(QFileDialog& dialog) {
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  if (auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"))) {
    const int scroll_bar = places->verticalScrollBar()->sizeHint().width();
    places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() + scroll_bar);
  }
}

namespace {

// Marks a dialog whose run goes on while it is hidden, so that the program's end finds it.
constexpr const char* kRunningThroughHiding = "kdRunningThroughHiding";

// A completion list opened by typing in one of the dialog's fields is a window of its own: Return takes the
// typed name and ends the dialog without closing it, and it would stay over whatever comes next.
void HideCompletionLists(QDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (QAbstractItemView* list = completer->popup(); list && list->isVisible()) list->hide();
  }
}

}  // namespace

int ExecOnTop(QDialog& dialog) {
  if (program_ending) return QDialog::Rejected;
  if (auto* files = qobject_cast<QFileDialog*>(&dialog)) FitFileDialog(*files);
  const ModalModeScope mode(ModeOfARun());
  const InReachWhileModal in_reach(dialog);
  const ModalRunCount counted;
  const int result = dialog.exec();
  HideCompletionLists(dialog);
  return result;
}

int ExecOnTopThroughHiding(QDialog& dialog) {
  if (program_ending) return QDialog::Rejected;
  // exec() ends its run as soon as the dialog is hidden, and leaves it to come back shown, application-modal
  // and no longer waited for: the dialog's own loop ends only when the dialog is done.
  const ModalModeScope mode(ModeOfARun());
  const InReachWhileModal in_reach(dialog);
  const ModalRunCount counted;
  const Qt::WindowModality modality = dialog.windowModality();
  QEventLoop loop;
  const QMetaObject::Connection ended =
      QObject::connect(&dialog, &QDialog::finished, &loop, [&loop](int result) { loop.exit(result); });
  const QPointer<QDialog> alive(&dialog);
  dialog.setResult(0);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  dialog.activateWindow();
  dialog.setProperty(kRunningThroughHiding, true);
  const int result = loop.exec(QEventLoop::DialogExec);
  if (!alive) return QDialog::Rejected;
  dialog.setProperty(kRunningThroughHiding, false);
  QObject::disconnect(ended);
  dialog.hide();
  dialog.setWindowModality(modality);
  HideCompletionLists(dialog);
  return result;
}

void EndModalRunsForProgramEnd() {
  program_ending = true;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* form = dynamic_cast<Form*>(window); form && form->IsRunningModal()) {
      form->EndModal(kModalCancel);
    } else if (auto* dialog = qobject_cast<QDialog*>(window);
               dialog && (dialog->isVisible() || dialog->property(kRunningThroughHiding).toBool())) {
      dialog->reject();
    } else if (auto* menu = qobject_cast<QMenu*>(window); menu && menu->isVisible()) {
      menu->close();
    } else if (window->isVisible() && window->isModal()) {
      // A window shown modally without a run of its own (a plug-in's editor): it closes as its user closes
      // it, which gives back what it took.
      window->close();
    }
  }
}

bool ProgramEnding() { return program_ending; }

namespace {

// The window system may focus the window clicked to open a menu only while the menu runs (when the menu could
// not take the keyboard in time). The application leaves its active window as it was while a menu is up and
// looks no more once the menu is gone: the focused window then takes the keys, but none of its fields takes
// the focus on a click. It is made the active window once the last menu has closed.
void ActivateFocusedWindow() {
  if (QApplication::activePopupWidget()) return;
  QWindow* focused = QGuiApplication::focusWindow();
  if (!focused) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != focused) continue;
    if (top->isVisible() && top != QApplication::activeWindow()) QApplication::setActiveWindow(top);
    return;
  }
}

}  // namespace

QAction* RunPopupMenu(QMenu& menu, QPoint at) {
  if (program_ending) return nullptr;
  ++popup_menu_runs;
  const struct Ended {
    ~Ended() { --popup_menu_runs; }
  } ended;
  QAction* chosen = menu.exec(at);
  ActivateFocusedWindow();
  return chosen;
}

bool PopupMenuRunning() { return popup_menu_runs > 0; }

bool ModalRunning() { return modal_runs > 0; }

std::optional<std::string> AskForFolder(const QString& caption) {
  QFileDialog dialog(nullptr, caption);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (ExecOnTop(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace kd::forms
