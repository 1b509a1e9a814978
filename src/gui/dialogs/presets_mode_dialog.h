// The dialog in which the user chooses the presets mode of a new plug-in module: parameter values and
// program number, partial chunks or full chunks, each with its description. It can only be confirmed.
// GUI thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>

#include "gui/forms/form.h"

class TModule_VST;

class TZNGUI_PresetsModeSelectionDlg : public kd::forms::Form {
 public:
  explicit TZNGUI_PresetsModeSelectionDlg(TModule_VST* module = nullptr);

  // 0 parameter values, 1 partial chunks, 2 full chunks.
  uint32_t GetSelectedMode() const;

  void rb_MODE_1Click();
  void rb_MODE_2Click();
  void rb_MODE_3Click();

  QLabel* lbl_SELECT;
  QFrame* bvl_PREVIEW;
  QFrame* pan_BGND;
  QRadioButton* rb_MODE_1;
  QRadioButton* rb_MODE_2;
  QRadioButton* rb_MODE_3;
  QPlainTextEdit* memo_DESC;
  QLabel* lbl_WARNING;
  QFrame* bvl_BTNBORDER;
  QPushButton* btn_OK;

 protected:
  void ReturnPressed() override;
  void EscapePressed() override {}
  void CloseRequested() override;

 private:
  void Describe(uint32_t mode);
};
