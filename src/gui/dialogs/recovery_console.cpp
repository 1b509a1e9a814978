/*
 * Builds the form shown after an unexpected error and runs its two side actions. The constructor
 * fills the widgets from the services it is handed and wires the buttons. Saving and mailing call
 * back through `services_`, report into their own labels and leave the form open, while Terminate
 * and Continue end it with a result code that is compared afterwards. The crash name comes from
 * one function for both the button caption and the path written, so the two agree.
 */
#include "gui/dialogs/recovery_console.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>

#include "base/log.h"
#include "gui/forms/form_style.h"
#include "gui/skin/fonts.h"

// Only the last component of the path is kept: "/home/a/song.kdl" gives "_crash_song.kdl", and an
// empty path gives "_crash_Untitled.kdl". A path that ends in a separator has no file name and
// gives just "_crash_".
std::string CrashFileName(const std::string& document_path) {
  const std::string name = document_path.empty() ? std::string("Untitled.kdl")
                                                 : std::filesystem::path(document_path).filename().string();
  return "_crash_" + name;
}

// The parameter is moved into `services_` before the body runs, so the body must read the member
// and not `services`.
TDELWARN::TDELWARN(std::string what, Services services)
    : Form(nullptr, Qt::Dialog), services_(std::move(services)) {
  setWindowTitle(QStringLiteral("Korvanda - Unexpected error"));

  QLabel* title = kd::forms::PlainLabel(QStringLiteral("An unexpected error occurred."), this);
  title->setFont(kd::skin::PixelFont(kd::skin::kSans, 15, true));
  QLabel* detail = kd::forms::PlainLabel(QString::fromStdString(what), this);
  detail->setWordWrap(true);
  QLabel* advice = kd::forms::PlainLabel(
      QStringLiteral("You can save the live file under another name, send an error report, then terminate "
                     "the program or try to continue."),
      this);
  advice->setWordWrap(true);

  auto* document_group = new QGroupBox(QStringLiteral("Live file"), this);
  const QString crash_name = QString::fromStdString(CrashFileName(services_.document_path));
  btn_SAVE =
      new QPushButton(QStringLiteral("&Save as ") + kd::forms::LiteralAmpersands(crash_name), document_group);
  // This is the guard for SaveDocument, which calls `services_.save` without testing it; an empty
  // std::function would throw there. The mail button below is guarded in the same way.
  btn_SAVE->setEnabled(services_.has_document && services_.save != nullptr);
  lbl_STATUS = kd::forms::PlainLabel(
      services_.has_document ? QString() : QStringLiteral("No live file is open."), document_group);
  auto* document_layout = new QHBoxLayout(document_group);
  document_layout->addWidget(btn_SAVE);
  document_layout->addWidget(lbl_STATUS, 1);

  auto* report_group = new QGroupBox(QStringLiteral("Configuration and report"), this);
  cb_KEEP_CONFIG =
      new QCheckBox(QStringLiteral("&Keep the current configuration (save it at exit)"), report_group);
  cb_KEEP_CONFIG->setChecked(true);
  btn_MAIL = new QPushButton(QStringLiteral("&Mail an error report..."), report_group);
  btn_MAIL->setEnabled(services_.mail != nullptr);
  lbl_REPORT = kd::forms::PlainLabel(QString(), report_group);
  lbl_REPORT->setWordWrap(true);
  auto* mail_layout = new QHBoxLayout;
  mail_layout->addWidget(btn_MAIL, 0, Qt::AlignTop);
  mail_layout->addWidget(lbl_REPORT, 1);
  auto* report_layout = new QVBoxLayout(report_group);
  report_layout->addWidget(cb_KEEP_CONFIG);
  report_layout->addLayout(mail_layout);

  btn_TERMINATE = new QPushButton(QStringLiteral("&Terminate"), this);
  btn_CONTINUE = new QPushButton(QStringLiteral("&Continue"), this);
  // The default button gives the same answer as Escape, so ending the program takes a deliberate
  // choice of Terminate.
  btn_CONTINUE->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_TERMINATE);
  buttons->addWidget(btn_CONTINUE);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(detail);
  layout->addWidget(advice);
  layout->addWidget(document_group);
  layout->addWidget(report_group);
  layout->addLayout(buttons);
  setMinimumWidth(480);

  connect(btn_SAVE, &QPushButton::clicked, this, [this] { SaveDocument(); });
  connect(btn_MAIL, &QPushButton::clicked, this, [this] { MailReport(); });
  connect(btn_TERMINATE, &QPushButton::clicked, this, [this] { EndModal(kTerminate); });
  connect(btn_CONTINUE, &QPushButton::clicked, this, [this] { EndModal(kContinue); });
}

bool TDELWARN::KeepConfiguration() const { return cb_KEEP_CONFIG->isChecked(); }

void TDELWARN::EscapePressed() { EndModal(kContinue); }

void TDELWARN::SaveDocument() {
  std::filesystem::path folder = std::filesystem::path(services_.document_path).parent_path();
  // A live file that was never saved goes to the working folder, which may have gone since the start.
  std::error_code no_folder;
  // The overload with an error code does not throw. When it fails, the folder stays empty and the
  // path shrinks to the bare crash name, which is why the save below is skipped whenever
  // `no_folder` is set.
  if (folder.empty()) folder = std::filesystem::current_path(no_folder);
  const std::string path = (folder / CrashFileName(services_.document_path)).string();
  const bool saved = !no_folder && services_.save(path);
  if (saved) {
    TDELWIN::LogInfo("[OK] CRASH COPY SAVED: " + path);
    lbl_STATUS->setText(QStringLiteral("Saved as ") + QString::fromStdString(path));
  } else {
    TDELWIN::LogError("COULD NOT SAVE CRASH COPY: " + path +
                      (no_folder ? " (no working folder: " + no_folder.message() + ")" : std::string()));
    lbl_STATUS->setText(QStringLiteral("The live file could not be saved."));
  }
}

// An empty string from the service means success. The caption is set on both outcomes, so a
// failure after an earlier success takes "Error report sent" back, and a success clears the old
// failure text. The button stays enabled for another try.
void TDELWARN::MailReport() {
  const std::string failure = services_.mail();
  btn_MAIL->setText(failure.empty() ? QStringLiteral("Error report sent")
                                    : QStringLiteral("&Mail an error report..."));
  lbl_REPORT->setText(QString::fromStdString(failure));
}
