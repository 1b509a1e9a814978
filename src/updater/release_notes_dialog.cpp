/*
 * Shows a text read-only in a window of fixed size, with one button that accepts the dialog. The
 * constructor builds everything, and the dialog owns the widgets as their parent.
 */
#include "updater/release_notes_dialog.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

TOSTGUI_ReleaseNotesDlg::TOSTGUI_ReleaseNotesDlg(const QString& notes, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Release notes"));
  setFixedSize(398, 373);

  Content = new QPlainTextEdit(this);
  Content->setGeometry(2, 2, 393, 342);
  Content->setReadOnly(true);
  Content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(11);
  Content->setFont(font);
  // Stored notes may end their lines with CR LF; each break makes one line.
  QString text = notes;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Content->setPlainText(text);

  auto* bottom = new QFrame(this);
  bottom->setGeometry(4, 347, 392, 24);
  bottom->setFrameShape(QFrame::StyledPanel);
  // Created after the frame because later siblings lie on top: the button spans 349 to 369, inside
  // the frame's strip from 347 to 371.
  auto* btn_OK = new QPushButton(QStringLiteral("Done"), this);
  btn_OK->setGeometry(135, 349, 125, 20);
  btn_OK->setDefault(true);
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  btn_OK->setFocus();
}

// Gives the text as shown, after the line breaks were converted: notes of "a\r\nb" come back as
// "a\nb".
QString TOSTGUI_ReleaseNotesDlg::Text() const { return Content->toPlainText(); }
