// The program's own message box: questions and notices in the program's look, with a fixed set of button
// combinations, single-key answers and an optional "Don't tell me again" check box. GUI thread only.
#pragma once

#include <QFrame>
#include <array>
#include <cstdint>
#include <string>

#include "gui/forms/form.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Flags of a message box request: one button set, one icon and one default button, or'ed together.
inline constexpr uint32_t MBF_OK = 0x01;
inline constexpr uint32_t MBF_OK_CANCEL = 0x02;
inline constexpr uint32_t MBF_YES_NO = 0x04;
inline constexpr uint32_t MBF_YES_NO_CANCEL = 0x08;
inline constexpr uint32_t MBF_ICON_INFORMATION = 0x10;
inline constexpr uint32_t MBF_ICON_QUESTION = 0x20;
inline constexpr uint32_t MBF_ICON_WARNING = 0x40;
inline constexpr uint32_t MBF_ICON_ERROR = 0x80;
inline constexpr uint32_t MBF_DEFAULT_1 = 0x100;
inline constexpr uint32_t MBF_DEFAULT_2 = 0x200;
inline constexpr uint32_t MBF_DEFAULT_3 = 0x400;

// The answers written into the request.
inline constexpr int32_t MB_RESULT_OK = 0;
inline constexpr int32_t MB_RESULT_CANCEL = 1;
inline constexpr int32_t MB_RESULT_YES = 2;
inline constexpr int32_t MB_RESULT_NO = 3;

// A request, owned and filled by the caller; the box writes the answer back into it.
// Pending: moves to base/ with the core callback's CCB_MESSAGE_BOX and CCB_NOTIFY requests, which carry it.
struct MESSAGE_BOX_PARAMS {
  int32_t result = MB_RESULT_OK;  // the answer; left as preset when the box closes otherwise
  uint32_t flags = MBF_OK;
  std::string text;          // UTF-8; each line break starts a new line
  std::string caption;       // the window's title
  bool dont_bother = false;  // in: show the check box; out: whether the user ticked it
};

// The answer the box would give if its default button were taken, from the flags alone.
int32_t GetMessageBoxDefaultResult(uint32_t flags);

class TZNGUI_MessageBox : public kd::forms::Form {
 public:
  // Builds and lays out the box for a request; the request must outlive the box.
  explicit TZNGUI_MessageBox(MESSAGE_BOX_PARAMS& request);

  // The designed client area, and the height the box may grow to.
  static constexpr int kClientWidth = 397;
  static constexpr int kClientHeight = 62;
  static constexpr int kMaximumHeight = 540;

  bool DontBotherChecked() const;
  int DefaultIndex() const { return default_index_; }
  QPushButton* Button(int index) const { return buttons_[static_cast<size_t>(index)]; }
  QCheckBox* DontBotherBox() const { return cb_DONT_BOTHER; }
  QLabel* IconImage() const { return Icon; }
  QPlainTextEdit* TextMemo() const { return Text; }
  // The number of lines the text takes at the memo's width, wrapped lines included.
  int TextLineCount() const;

  // Places a form at the centre of a monitor.
  static void CenterOnMonitor(QWidget& form, const QRect& monitor) {
    kd::forms::CenterOnMonitor(form, monitor);
  }

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void EscapePressed() override;  // also what closing the window does
  void Shown() override;

 private:
  void Press(int index);  // the button's click: writes its result code and closes the box
  void LayOut();

  MESSAGE_BOX_PARAMS& request_;
  int default_index_ = 0;
  std::array<int32_t, 3> results_{MB_RESULT_YES, MB_RESULT_NO, MB_RESULT_CANCEL};

  QLabel* Icon;
  QPlainTextEdit* Text;
  QFrame* bvl_BTNBORDER;
  QCheckBox* cb_DONT_BOTHER;
  QPushButton* btn_1;
  QPushButton* btn_2;
  QPushButton* btn_3;
  std::array<QPushButton*, 3> buttons_;
};

// How the main window shows a box: enters the mode the main window keeps during a box (no keyboard hook,
// menu and patch bay disabled), centres the box on the screen under the pointer, runs it, copies the check
// box's state into the request and leaves the mode. A failure is logged and leaves the preset answer.
void RunMessageBox(MESSAGE_BOX_PARAMS& request, kd::forms::AppModalMode* mode);
