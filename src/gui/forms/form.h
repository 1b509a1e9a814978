// The base of the program's dialogs. A form is a top-level window that runs modally in a loop of its own, so
// that it may hide and show itself while it runs (hiding a QDialog would end its exec()), and that ends with
// an unsigned result: the usual codes below, or any other number a form defines (ZN_NONE + n).
//
//   TZNGUI_ItemRenameDlg dialog(name, kind);
//   kd::forms::CenterOnPointerScreen(dialog);
//   if (dialog.ShowModal() == kd::forms::kModalOk) ...
//
// Keys: the form sees every key typed in it before the control that has the focus (a key preview); Return and
// Escape then follow the form's rules (by default: Return presses the default button, else the one that has
// the focus; Escape cancels).
// Tab moves on from a memo as from any other control, and stops at the chosen one of a group of radio
// buttons. Closing the window from its title bar or the window manager acts as Escape. Labels show plain text
// only. GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

class QDialog;
class QFileDialog;
class QEventLoop;
class QKeyEvent;
class QScreen;

class QAction;
class QMenu;

namespace kd::forms {

using ModalResult = uint32_t;
inline constexpr ModalResult kModalNone = 0;  // still running
inline constexpr ModalResult kModalOk = 1;
inline constexpr ModalResult kModalCancel = 2;
inline constexpr ModalResult kModalAbort = 3;
inline constexpr ModalResult kModalRetry = 4;
inline constexpr ModalResult kModalIgnore = 5;
inline constexpr ModalResult kModalYes = 6;
inline constexpr ModalResult kModalNo = 7;

class Form : public QWidget {
 public:
  explicit Form(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Dialog);
  ~Form() override;

  // Shows the form application-modal and runs until EndModal; returns the result. The form stays hidden
  // afterwards. A form already running answers kModalNone at once. Run while the program's modal mode is
  // off and no caller holds a mode of its own, it holds the program's mode for its run.
  ModalResult ShowModal();
  // Ends the modal run with a result (kModalNone is ignored). Outside a modal run it only hides the form.
  void EndModal(ModalResult result);
  bool IsRunningModal() const { return loop_ != nullptr && result_ == kModalNone; }
  ModalResult Result() const { return result_; }

 protected:
  // A key typed anywhere in the form, before its control sees it. Return true when the form took it.
  virtual bool PreviewKey(QKeyEvent& key);
  // Return and Escape, when the preview left them: by default Return clicks the default button, else the
  // focused one (if any), and Escape ends with kModalCancel.
  virtual void ReturnPressed();
  virtual void EscapePressed();
  // The window manager or the title bar's close: by default the same as Escape. A form may refuse.
  virtual void CloseRequested();
  // Called each time the form is shown, after it is laid out.
  virtual void Shown() {}

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  // Sees the keys of a new control first, and keeps its labels to plain text.
  void Adopt(QObject* object);
  bool HandleKey(QKeyEvent& key);

  QEventLoop* loop_ = nullptr;
  ModalResult result_ = kModalNone;
  bool closing_by_program_ = false;
};

// While it runs, a modal window stays where it can be answered: above the windows that stay on top, and
// never left minimised (a window manager may offer to minimise a window that asks for no such button, and
// the program could then be touched nowhere). The window's own on-top flag comes back when this goes.
class InReachWhileModal final : public QObject {
 public:
  explicit InReachWhileModal(QWidget& window);
  ~InReachWhileModal() override;
  InReachWhileModal(const InReachWhileModal&) = delete;
  InReachWhileModal& operator=(const InReachWhileModal&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  bool own_;
};

// The rectangle of the screen under the mouse pointer (the primary screen when the pointer is on none).
QRect PointerScreenGeometry();
// Places a window at the centre of a monitor: left = monitor left + width / 2 - window width / 2, the same
// for the top, each half truncated toward zero. Sizes are the window's outer size when it has a frame.
void CenterOnMonitor(QWidget& window, const QRect& monitor);
// Centres the window on the configured monitor under the pointer (the first one when the pointer is on none).
void CenterOnPointerScreen(QWidget& window);
// Keeps a window that changes its size on the monitor that holds its top-left corner: grown past an edge, it
// moves back inside; wider or taller than the monitor, it starts at the monitor's left or top edge.
void KeepOnMonitorWhenResized(QWidget& window);

// What the main window does around every modal interaction: hide floating windows, remove the keyboard hook,
// disable the menu and the patch bay; and undo it afterwards.
class AppModalMode {
 public:
  virtual ~AppModalMode() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  // Whether the mode is on already, entered by another way than this interface (a cinematic of the window's
  // own); a modal run then leaves it as it is.
  virtual bool IsOn() const { return false; }
};

// Holds the application-modal mode for a scope (null: no mode). While a scope with a mode is held, the modal
// runs inside it take no mode of their own.
class ModalModeScope {
 public:
  explicit ModalModeScope(AppModalMode* mode);
  ~ModalModeScope();
  ModalModeScope(const ModalModeScope&) = delete;
  ModalModeScope& operator=(const ModalModeScope&) = delete;

 private:
  AppModalMode* mode_;
};

// The program's own mode, for windows that cannot reach the main window (a widget's dialog); null when none
// is set.
void SetApplicationModalMode(AppModalMode* mode);
AppModalMode* ApplicationModalMode();

// The modal cinematic: enter the application-modal mode, centre the form on the pointer's screen, run it,
// leave the mode (also when the form throws). Without a mode (null) it only centres and runs.
ModalResult RunCinematic(Form& form, AppModalMode* mode);

// Runs a Qt dialog (a file dialog, the module picker) as forms run: above the windows that stay on top (the
// keyboard mapper's, the recorder's), where it can be answered, and in the program's modal mode when it is
// off. Returns the dialog's exec() result.
int ExecOnTop(QDialog& dialog);
// The same for a dialog that hides itself while it waits for another window (a picker) and shows itself
// again: hiding does not end its run, only done() does (Ok, Cancel, Escape, the title bar's close).
int ExecOnTopThroughHiding(QDialog& dialog);

// A file dialog's list wide enough for what it shows: the sizes, types and dates whole, the names taking the
// rest, and the places beside it whole. ExecOnTop does it for the file dialogs it runs.
void FitFileDialog(QFileDialog& dialog);

// The program's end asked from outside (the end signal): nobody is there to answer. Every modal run ends at
// once as cancelled (forms, Qt dialogs, menus), a window shown modally without a run closes, and from now on
// a form or dialog that would run answers kModalCancel (a dialog: rejected) without showing.
void EndModalRunsForProgramEnd();
bool ProgramEnding();

// Runs a popup menu in a loop of its own, as QMenu::exec does, and keeps count of such runs: whoever opened
// it (a control's mouse handler) is still on the stack until it returns, so the program's end waits for it.
// Nothing runs once the program is ending. Returns the action chosen, if any.
QAction* RunPopupMenu(QMenu& menu, QPoint at);
bool PopupMenuRunning();

// Whether a form's or dialog's modal run (ShowModal, ExecOnTop, ExecOnTopThroughHiding) is still on the
// stack: its loop has not returned yet, even once the dialog is hidden or rejected. Whoever opened it (a
// panel's mouse or key handler) goes on in its panel and module when it returns, so nothing may close or
// switch the document until then.
bool ModalRunning();

// Asks for a folder in a dialog run by ExecOnTop, so that it shows above the settings dialog that asks for
// it. Nothing when the user cancels.
std::optional<std::string> AskForFolder(const QString& caption);

}  // namespace kd::forms
