// The live file's free-text comments, shown and edited in a memo; read-only for a tutorial. The comments
// change only when the dialog ends with "Done". GUI thread only.
#pragma once

#include "gui/forms/form.h"

class QPlainTextEdit;
class QPushButton;
class TZN_Document;

class TZNGUI_DocumentComments : public kd::forms::Form {
 public:
  static constexpr int kClientWidth = 536;
  static constexpr int kClientHeight = 516;

  explicit TZNGUI_DocumentComments(TZN_Document& document);
  // After "Done" the memo's whole text becomes the document's comments.
  ~TZNGUI_DocumentComments() override;

  QPlainTextEdit* Comments;
  QPushButton* btn_OK;

 protected:
  bool PreviewKey(QKeyEvent& key) override;
  void Shown() override;

 private:
  TZN_Document& document_;
};

// The comments dialog run modally inside the caller's modal mode, with its log line.
void DocumentCommentsCinematic(TZN_Document& document, kd::forms::AppModalMode* mode);
