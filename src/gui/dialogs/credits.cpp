/*
 * Shows a fixed text in a read-only memo, with small grey labels above and below it, and closes on
 * a click or a key. The constructor places everything by pixel position and puts an event filter
 * on the memo's viewport. Clicks on the text therefore arrive in eventFilter and clicks on the
 * bare form in mousePressEvent, and both end the dialog with the OK result. Keys come in through
 * PreviewKey, where Escape is the one way shown here to end with Cancel.
 */
#include "gui/dialogs/credits.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "gui/dialogs/splash.h"
#include "gui/forms/form_style.h"
#include "gui/skin/fonts.h"

namespace {

// The fixed positions in the constructor depend on this size. The memo spans y 25 to 515, and the
// bottom labels 521 to 535 of 541. On the right, both labels end at x 732, which leaves a margin
// of 10.
constexpr int kClientWidth = 742;
constexpr int kClientHeight = 541;

// The palette is copied, changed and set back, because a widget hands out its palette as a
// constant reference.
QLabel* GreyLabel(QWidget* parent, const QString& text) {
  QLabel* label = kd::forms::PlainLabel(text, parent);
  label->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 11));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0xB6, 0xB6, 0xB6));
  label->setPalette(palette);
  return label;
}

}  // namespace

// Adjacent literals join into one string, so a line of the shown text ends just where a "\n"
// stands; several long sentences run over two or three literals without one. The memo does not
// wrap, which makes these the sole line breaks. The string has static storage, so callers must not
// free it.
const char* TZNGUI_CreditsDialog::CreditsText() {
  return "[ Credits ]\n"
         "\n"
         "Concept / architecture / design \n"
         "- The Korvanda developers\n"
         "\n"
         "Core and modules development\n"
         "- The Korvanda developers\n"
         "\n"
         "GUI design and infography\n"
         "- The Korvanda developers\n"
         "\n"
         "[ Legal information ]\n"
         "\n"
         "ASIO, the ASIO logo, VST and the VST logo are registered trademarks of Steinberg Soft- und "
         "Hardware "
         "GmbH.\n"
         "OpenGL is a registered trademark of Silicon Graphics, Inc.\n"
         "Windows 2000, Windows XP, Windows Vista, Windows 7 and DirectX are registered trademarks of "
         "Microsoft Corporation.\n"
         "Linux is a registered trademark of Linus Torvalds.\n"
         "Korvanda and Ostrel are trademarks of Ostrel. Korvanda is (c) Ostrel, all rights reserved.\n"
         "All other trademarks mentioned in this application or its documentation are the property of their "
         "respective owners.\n"
         "\n"
         "[ Acknowledgments, please scroll down ]\n"
         "\n"
         "KD uses the light-weight TinyXML library for all its XML operations. \n"
         "  TinyXML is by Lee Thomason and its contributors (zlib licence).\n"
         "KD uses the Qt toolkit for its windows, dialogs and network access. \n"
         "  Qt is by The Qt Company and the Qt Project (LGPL 3).\n"
         "KD uses the SQLite engine for some of its database operations. \n"
         "  SQLite is by D. Richard Hipp and its contributors (public domain).\n"
         "KD uses JACK and PulseAudio for its audio devices, and RtMidi for its MIDI devices. \n"
         "  JACK is by Paul Davis and its contributors (LGPL), PulseAudio by its contributors (LGPL),\n"
         "  RtMidi by Gary P. Scavone (MIT licence).\n"
         "KD uses libsndfile to read sample files. \n"
         "  libsndfile is by Erik de Castro Lopo and its contributors (LGPL).\n"
         "KD uses libsodium to check signatures and zlib for its checksums. \n"
         "  libsodium is by Frank Denis (ISC licence), zlib by Jean-loup Gailly and Mark Adler (zlib "
         "licence).\n"
         "KD draws its text with the DejaVu fonts. \n"
         "  The DejaVu fonts are by the DejaVu authors, after Bitstream Vera (free licence).\n"
         "\n"
         "Huge amounts of tea and various herbs were consumed to create this software.\n"
         "\n"
         "We would also like to thank the following people for their help and support, in no special order:\n"
         "\n"
         "- Our families\n"
         "- The authors of the free software above\n"
         "- Our mighty beta testers\n"
         "\n"
         "\n"
         "                  ...and of course you!\n";
}

TZNGUI_CreditsDialog::TZNGUI_CreditsDialog(QWidget* parent) : Form(parent, Qt::Dialog) {
  setWindowTitle(QString::fromUtf8(kProductName) + QStringLiteral(" - Credits and legal notice"));
  setFixedSize(kClientWidth, kClientHeight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  // One palette serves two widgets: Window paints the form, while Base and Text paint the memo's
  // page and its letters.
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  setPalette(palette);

  lbl_VERSION = GreyLabel(this, QStringLiteral("Version ") + QString::fromUtf8(kProgramVersion));
  lbl_VERSION->setGeometry(10, 6, 200, 14);
  lbl_EDITION = GreyLabel(this, QString::fromUtf8(kProgramEdition));
  lbl_EDITION->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_EDITION->setGeometry(kClientWidth - 10 - 80, 7, 80, 14);

  Memo = new QPlainTextEdit(this);
  Memo->setGeometry(10, 25, 725, 490);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setFont(kd::skin::PixelFont(kd::skin::kSansCondensed, 12));
  Memo->setPalette(palette);
  // The viewport covers the text area and carries its own cursor, so setting the arrow on the memo
  // itself would not replace the text cursor.
  Memo->viewport()->setCursor(Qt::ArrowCursor);
  Memo->setPlainText(QString::fromUtf8(CreditsText()));
  // Mouse events over the text go to the viewport and not to the memo, so the filter has to sit
  // there. The scroll bar is a separate widget and stays usable.
  Memo->viewport()->installEventFilter(this);

  lbl_PRODUCT = GreyLabel(this, QString::fromUtf8(kProductName));
  lbl_PRODUCT->setGeometry(10, 521, 200, 14);
  lbl_LEGAL = GreyLabel(this, QString::fromUtf8(kLegalNotice));
  lbl_LEGAL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lbl_LEGAL->setGeometry(482, 521, 250, 14);
  // With the focus here, keys such as Page Down scroll the text as soon as the dialog opens.
  Memo->setFocus();
}

// Key_Enter is the one on the numeric keypad, so both Enter keys close the dialog. Keys not
// handled here go on to the base class.
bool TZNGUI_CreditsDialog::PreviewKey(QKeyEvent& key) {
  if (key.key() == Qt::Key_Escape) {
    EndModal(kd::forms::kModalCancel);
    return true;
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    EndModal(kd::forms::kModalOk);
    return true;
  }
  return Form::PreviewKey(key);
}

// The test of Memo covers events that arrive before the constructor has created it. Returning true
// keeps the press from the viewport, so a click closes the dialog without starting a selection;
// wheel and other events pass on, which keeps scrolling alive.
bool TZNGUI_CreditsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (Memo && watched == Memo->viewport() && event->type() == QEvent::MouseButtonPress) {
    EndModal(kd::forms::kModalOk);
    return true;
  }
  return Form::eventFilter(watched, event);
}

// Accepting the event stops it from travelling on to the parent widget. The button is not checked,
// so a right click closes the dialog too.
void TZNGUI_CreditsDialog::mousePressEvent(QMouseEvent* event) {
  event->accept();
  EndModal(kd::forms::kModalOk);
}
