/*
 * Loads a document's comments into a memo and writes them back when the dialog object is destroyed
 * after "Done". The focus decides who gets Return and Escape: the memo while it is being edited,
 * otherwise the form.
 */
#include "gui/dialogs/document_comments.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/log.h"
#include "core/document.h"
#include "gui/dialogs/splash.h"
#include "gui/skin/fonts.h"

TZNGUI_DocumentComments::TZNGUI_DocumentComments(TZN_Document& document)
    : Form(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      document_(document) {
  setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  setFixedSize(kClientWidth, kClientHeight);
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Comments"));

  Comments = new QPlainTextEdit(this);
  Comments->setGeometry(8, 9, 522, 478);
  Comments->setFont(kd::skin::PixelFont(kd::skin::kMono, 13));
  Comments->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: silver; }"));
  Comments->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Comments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Comments->setPlainText(QString::fromStdString(document.info.comments));
  Comments->setReadOnly(document.tutorial);

  auto* bevel = new QFrame(this);
  bevel->setGeometry(8, 490, 523, 24);
  bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  btn_OK = new QPushButton(QStringLiteral("Done"), this);
  btn_OK->setGeometry(207, 492, 125, 20);
  btn_OK->setAutoDefault(false);
  btn_OK->setDefault(true);
  setTabOrder(btn_OK, Comments);
  connect(btn_OK, &QPushButton::clicked, this, [this] { EndModal(kd::forms::kModalOk); });
}

// The write happens here and not in the button's handler, so the document has to outlive the
// dialog. The memo can still be read, since Qt deletes child widgets later, in the base class
// destructor.
TZNGUI_DocumentComments::~TZNGUI_DocumentComments() {
  if (Result() == kd::forms::kModalOk) document_.info.comments = Comments->toPlainText().toStdString();
}

// The memo takes its own keys (Return starts a line); the form sees only those it leaves.
void TZNGUI_DocumentComments::Shown() {
  Comments->removeEventFilter(this);
  // Starting on the button lets Return finish at once; the user has to enter the memo before
  // Return makes a new line.
  btn_OK->setFocus(Qt::OtherFocusReason);
}

bool TZNGUI_DocumentComments::PreviewKey(QKeyEvent& key) {
  // While the memo has the focus, Return and Escape are the memo's.
  const bool editing = focusWidget() == Comments;
  return editing &&
         (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Escape);
}

void DocumentCommentsCinematic(TZN_Document& document, kd::forms::AppModalMode* mode) {
  // Declared before the dialog and so destroyed after it: the comments are written back while the
  // modal mode still holds.
  const kd::forms::ModalModeScope scope(mode);
  TDELWIN::LogInfo("[GUI] DOCUMENT COMMENTS CINEMATIC");
  TZNGUI_DocumentComments dialog(document);
  kd::forms::CenterOnPointerScreen(dialog);
  dialog.ShowModal();
}
