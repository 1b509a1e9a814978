// The recovery console: what the user sees after an error reached the program's event loop. It says what
// happened and offers to save the live file under a crash name, to keep or drop the configuration, to mail
// an error report, and to terminate or continue. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "gui/forms/form.h"

class QCheckBox;
class QLabel;
class QPushButton;

// The crash copy's file name: "_crash_" + the live file's name ("Untitled.kdl" when it has none).
std::string CrashFileName(const std::string& document_path);

class TDELWARN : public kd::forms::Form {
 public:
  struct Services {
    std::string document_path;                     // empty: the live file was never saved
    bool has_document = false;                     // whether a live file is open
    std::function<bool(const std::string&)> save;  // writes the live file to a path; true when written
    // Mails the logs and the crash configuration: empty when the mail went, else what the user is told.
    std::function<std::string()> mail;
  };

  TDELWARN(std::string what, Services services);

  // The user's choice, once the form has ended.
  bool Continue() const { return Result() == kContinue; }
  bool KeepConfiguration() const;

  static constexpr kd::forms::ModalResult kTerminate = kd::forms::kModalAbort;
  static constexpr kd::forms::ModalResult kContinue = kd::forms::kModalRetry;

  QPushButton* SaveButton() const { return btn_SAVE; }
  QPushButton* MailButton() const { return btn_MAIL; }
  QCheckBox* KeepConfigBox() const { return cb_KEEP_CONFIG; }
  QLabel* StatusLabel() const { return lbl_STATUS; }
  QLabel* ReportLabel() const { return lbl_REPORT; }

 protected:
  void EscapePressed() override;

 private:
  void SaveDocument();
  void MailReport();

  Services services_;
  QLabel* lbl_STATUS;
  QPushButton* btn_SAVE;
  QPushButton* btn_MAIL;
  QLabel* lbl_REPORT;
  QCheckBox* cb_KEEP_CONFIG;
  QPushButton* btn_TERMINATE;
  QPushButton* btn_CONTINUE;
};
