// The program's own message box: questions and notices in the program's look, with a fixed set of button
// combinations, single-key answers and an optional "Don't tell me again" check box. GUI thread only.
#pragma once

#include <QFrame>
#include <array>
#include <cstdint>
#include <string>

#include "base/request_types.h"
#include "gui/forms/form.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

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
  std::array<int32_t, 3> results_{MBA_YES, MBA_NO, MBA_CANCEL};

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
