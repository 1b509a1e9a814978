// The credits and legal notice of the Help menu: a white, read-only, scrollable text framed by the product's
// name, version, edition and legal notice. A click on the form or the text closes it; the scroll bar does
// not. GUI thread only.
#pragma once

#include "gui/forms/form.h"

class QLabel;
class QPlainTextEdit;

class TZNGUI_CreditsDialog : public kd::forms::Form {
 public:
  explicit TZNGUI_CreditsDialog(QWidget* parent = nullptr);

  static const char* CreditsText();

  QPlainTextEdit* TextMemo() const { return Memo; }
  QLabel* VersionLabel() const { return lbl_VERSION; }
  QLabel* EditionLabel() const { return lbl_EDITION; }
  QLabel* ProductLabel() const { return lbl_PRODUCT; }

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QLabel* lbl_VERSION;
  QLabel* lbl_EDITION;
  QPlainTextEdit* Memo = nullptr;
  QLabel* lbl_PRODUCT;
  QLabel* lbl_LEGAL;
};
